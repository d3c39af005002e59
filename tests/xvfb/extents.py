"""Prints where the control that a screen reader calls $1 stands on the screen, as "X Y WIDTH
HEIGHT" in the screen's pixels (AT-SPI). Run with the system's python3 (it needs pyatspi)."""
import sys

import pyatspi

from ruv_atspi import controls, ruv_application


def main():
    for node in controls(ruv_application()):
        if node.name == sys.argv[1]:
            box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print(box.x, box.y, box.width, box.height)
            return
    sys.exit(f"FAIL: no control named {sys.argv[1]}")


main()
