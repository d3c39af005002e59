"""Prints the line in which ruv says what its last action did, as a screen reader reads it
(AT-SPI): the text of the label whose name begins with 直前の操作. Run with the system's python3
(it needs pyatspi)."""
import sys

import pyatspi

PREFIX = "直前の操作: "


def controls(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for child in node:
        yield from controls(child, depth + 1)


def main():
    apps = [app for app in pyatspi.Registry.getDesktop(0) if app is not None and app.name == "ruv"]
    if not apps:
        sys.exit("FAIL: ruv is not on the accessibility bus")
    for node in controls(apps[0]):
        if node.getRoleName() == "label" and node.name.startswith(PREFIX):
            print(node.name[len(PREFIX):])
            return
    print("")


main()
