"""Opens ruv's About window from its HELP menu item, as a screen reader's user does (AT-SPI),
and checks that its texts are read: the name, the version and the purpose, each with what it is.
Run with the system's python3 (it needs pyatspi)."""
import sys
import time

from ruv_atspi import controls, ruv_application

EXPECTED = [("ruv", "プログラム名"), ("Ver1.0", "バージョン"),
            ("左右にあるリストボックス間でファイルのコピーを行う為のソフトです。", "説明")]


def labels(app):
    return {(node.name, node.description) for node in controls(app)
            if node.getRoleName() == "label"}


def main():
    app = ruv_application()
    help_items = [node for node in controls(app)
                  if node.getRoleName() == "menu item" and node.name == "HELP"]
    if not help_items:
        sys.exit("FAIL: no HELP menu item")
    help_items[0].queryAction().doAction(0)
    for _ in range(50):
        seen = labels(app)
        if all(pair in seen for pair in EXPECTED):
            print("PASS: the About window's name, version and purpose are read")
            return
        time.sleep(0.1)
    missing = [f"{text} ({what})" for text, what in EXPECTED if (text, what) not in seen]
    sys.exit("FAIL: the About window does not read: " + ", ".join(missing))


main()
