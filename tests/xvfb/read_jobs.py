"""Prints what each job below ruv's panes says, a line each, as a screen reader reads it (AT-SPI):
the labels whose name holds a job's from and to ("… → …"). Run with the system's python3 (it
needs pyatspi)."""
from ruv_atspi import controls, ruv_application


def main():
    for node in controls(ruv_application()):
        if node.getRoleName() == "label" and " → " in node.name:
            print(node.name.replace("\n", " / "))


main()
