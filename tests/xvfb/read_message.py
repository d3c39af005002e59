"""Prints the text of the message box ruv shows, as a screen reader reads it (AT-SPI): each
label of its alert or dialog, one a line. Run with the system's python3 (it needs pyatspi)."""
from ruv_atspi import controls, ruv_application


def main():
    for node in controls(ruv_application()):
        if node.getRoleName() in ("alert", "dialog"):
            for label in controls(node):
                if label.getRoleName() == "label" and label.name:
                    print(label.name)
            return


main()
