#!/usr/bin/python3
"""Reads the project rail through the accessibility bus: `tiles` prints one
line per project tile from the bottom of the rail up, its name, its
description and the names of the marks inside it ("Pinned", the host line),
tab-separated; `center NAME` prints the screen position of the middle of the
shown widget of that name; `names` prints every name shown.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11y_probe  # noqa: E402
from a11y_probe import Atspi, GLib  # noqa: E402

AVAILABILITY = {"Connected", "Connecting", "Recently online", "Unreachable", "Status unknown"}


def everything():
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        yield from a11y_probe.nodes(desktop.get_child_at_index(index))


def screen_box(node):
    box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    return box.x, box.y, box.width, box.height


def tiles():
    found = []
    for node in everything():
        try:
            if node.get_role() != Atspi.Role.LIST_ITEM or node.get_description() not in AVAILABILITY:
                continue
            marks = [inner.get_name() for inner in list(a11y_probe.nodes(node))[1:]]
            found.append((screen_box(node)[1], node.get_name(), node.get_description(), [m for m in marks if m]))
        except GLib.Error:
            continue
    # The rail is reversed: its first tile is the lowest.
    for _, name, description, marks in sorted(found, key=lambda tile: -tile[0]):
        print(f"{name}\t{description}\t{'|'.join(marks)}")
    return 0


def center(name):
    for node in everything():
        try:
            if node.get_name() != name or not node.get_state_set().contains(Atspi.StateType.SHOWING):
                continue
            x, y, width, height = screen_box(node)
            if width > 0 and height > 0:
                print(f"{x + width // 2} {y + height // 2}")
                return 0
        except GLib.Error:
            continue
    return 1


def names():
    for node in everything():
        try:
            if node.get_name() and node.get_state_set().contains(Atspi.StateType.SHOWING):
                print(node.get_name())
        except GLib.Error:
            continue
    return 0


def main():
    args = sys.argv[1:]
    Atspi.init()
    if args == ["tiles"]:
        return tiles()
    if len(args) == 2 and args[0] == "center":
        return center(args[1])
    if args == ["names"]:
        return names()
    print("usage: project_rail_probe.py tiles | center NAME | names", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
