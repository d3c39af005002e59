"""Prints the rows of the list that a screen reader calls $1, one a line, as it reads them
(AT-SPI). Run with the system's python3 (it needs pyatspi)."""
import sys

from ruv_atspi import controls, ruv_application


def main():
    for node in controls(ruv_application()):
        if node.getRoleName() == "list" and node.name == sys.argv[1]:
            for row in node:
                if row is not None:
                    print(row.name)
            return
    sys.exit(f"FAIL: no list named {sys.argv[1]}")


main()
