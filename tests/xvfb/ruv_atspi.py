"""What the scripts that read ruv as a screen reader does (AT-SPI) share: ruv's application on
the accessibility bus, and every node below it."""
import sys

import pyatspi


def ruv_application():
    """ruv on the accessibility bus; ends the script with a failure where it is not there."""
    apps = [app for app in pyatspi.Registry.getDesktop(0) if app is not None and app.name == "ruv"]
    if not apps:
        sys.exit("FAIL: ruv is not on the accessibility bus")
    return apps[0]


def controls(node, depth=0):
    """`node` and everything below it, to a depth that ruv's window never passes."""
    if node is None or depth > 12:
        return
    yield node
    for child in node:
        yield from controls(child, depth + 1)
