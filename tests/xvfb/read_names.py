"""Reads ruv's controls as a screen reader does (AT-SPI) and checks that each is announced by
its Japanese name, not by its value. Run with the system's python3 (it needs pyatspi)."""
import sys

from ruv_atspi import controls, ruv_application

# What each control is read as: its role and its Japanese name. A combo box's name is its value
# on Linux, so the name stands in its description there.
EXPECTED = [("combo box", side + "のドライブ") for side in "左右"] + \
    [("combo box", side + "のパターン") for side in "左右"] + \
    [("list", side + what) for side in "左右" for what in ("のディレクトリ一覧", "のファイル一覧")] + \
    [("text", side + "のパス") for side in "左右"] + \
    [("push button", name) for name in ("左から右へコピー", "右から左へコピー", "左のファイル削除",
                                        "右のファイル削除", "左のファイル確認", "右のファイル確認",
                                        "終了")] + \
    [("label", "プレビュー"), ("menu item", "ファイル(F)"), ("menu item", "終了(Q)")]


def main():
    app = ruv_application()
    # A button with a tooltip has it as its description, and its name stays its caption.
    seen = set()
    for node in controls(app):
        seen |= {(node.getRoleName(), node.name), (node.getRoleName(), node.description)}
    missing = [f"{role} {name}" for role, name in EXPECTED if (role, name) not in seen]
    if missing:
        sys.exit("FAIL: not read by their Japanese names: " + ", ".join(missing))
    print(f"PASS: all {len(EXPECTED)} controls are read by their Japanese names")

    # What a control does and its key, and a file's size and time, are read with the name.
    described = {}
    for node in controls(app):
        described.setdefault(node.name, node.description)
    copy = described.get("左から右へコピー", "")
    if "(F5)" not in copy:
        sys.exit("FAIL: the copy button does not tell its key: " + repr(copy))
    current = described.get("a.txt", "")
    if "バイト" not in current or "更新日時" not in current:
        sys.exit("FAIL: the current file is read without its size and time: " + repr(current))
    print("PASS: the copy button's key and the current file's size and time are read")


main()
