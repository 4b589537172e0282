#!/usr/bin/python3
"""Reads the program's widgets through the accessibility bus, as a screen
reader would: `wait-text TEXT TIMEOUT_MS` succeeds once a widget shows TEXT.
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# Deep enough for the view tree, bounded so a cycle cannot hang the probe.
MAX_DEPTH = 40


def texts(node, depth=0):
    if node is None or depth > MAX_DEPTH:
        return
    try:
        name = node.get_name()
        if name:
            yield name
        if node.get_role() in (Atspi.Role.LABEL, Atspi.Role.TEXT) and "Text" in node.get_interfaces():
            yield Atspi.Text.get_text(node, 0, -1)
        for index in range(node.get_child_count()):
            yield from texts(node.get_child_at_index(index), depth + 1)
    except gi.repository.GLib.Error:
        return


def shown(wanted):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        if any(text == wanted for text in texts(desktop.get_child_at_index(index))):
            return True
    return False


def main():
    if len(sys.argv) != 4 or sys.argv[1] != "wait-text":
        print("usage: a11y_probe.py wait-text TEXT TIMEOUT_MS", file=sys.stderr)
        return 2
    Atspi.init()
    deadline = time.monotonic() + int(sys.argv[3]) / 1000
    while time.monotonic() < deadline:
        if shown(sys.argv[2]):
            return 0
        time.sleep(0.2)
    return 1


if __name__ == "__main__":
    sys.exit(main())
