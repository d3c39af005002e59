"""Prints the line in which ruv says what its last action did, as a screen reader reads it
(AT-SPI): the text of the label whose name begins with 直前の操作. Run with the system's python3
(it needs pyatspi)."""
from ruv_atspi import controls, ruv_application

PREFIX = "直前の操作: "


def main():
    for node in controls(ruv_application()):
        if node.getRoleName() == "label" and node.name.startswith(PREFIX):
            print(node.name[len(PREFIX):])
            return
    print("")


main()
