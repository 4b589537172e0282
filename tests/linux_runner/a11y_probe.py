#!/usr/bin/python3
"""Reads the program's widgets through the accessibility bus, as a screen
reader would: `wait-text TEXT TIMEOUT_MS` succeeds once a widget shows TEXT;
`wait-dialog TITLE TIMEOUT_MS [LEFT WIDTH]` once a dialog of that name is
shown inside a window (with those window-relative extents when given) and
prints its window and its extents; `focus-in-dialog TITLE` succeeds when the
focused widget lies inside that dialog; `wait-registry TIMEOUT_MS` succeeds
once the accessibility registry answers on its bus.
"""
import os
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

# Deep enough for the view tree, bounded so a cycle cannot hang the probe.
MAX_DEPTH = 80


def nodes(node, depth=0):
    if node is None or depth > MAX_DEPTH:
        return
    try:
        yield node
        for index in range(node.get_child_count()):
            yield from nodes(node.get_child_at_index(index), depth + 1)
    except gi.repository.GLib.Error:
        return


def texts(node):
    for each in nodes(node):
        try:
            name = each.get_name()
            if name:
                yield name
            if each.get_role() in (Atspi.Role.LABEL, Atspi.Role.TEXT) and "Text" in each.get_interfaces():
                yield Atspi.Text.get_text(each, 0, -1)
        except gi.repository.GLib.Error:
            continue


# A registry that answers too late on a loaded machine leaves this process's
# desktop without the applications already running, and it is never fetched
# again: after this long without any application, start over with the time left.
EMPTY_DESKTOP_RESTART_S = 3


def restart_when_desktop_stays_empty(state, deadline, argv_before_timeout, argv_after_timeout=()):
    try:
        empty = Atspi.get_desktop(0).get_child_count() == 0
    except gi.repository.GLib.Error:
        empty = True
    now = time.monotonic()
    if not empty:
        state.pop("empty_since", None)
        return
    state.setdefault("empty_since", now)
    left_ms = int((deadline - now) * 1000)
    if now - state["empty_since"] >= EMPTY_DESKTOP_RESTART_S and left_ms > 1000:
        sys.stdout.flush()
        os.execv(sys.executable, [sys.executable, os.path.abspath(__file__), *argv_before_timeout, str(left_ms),
                                  *argv_after_timeout])


def shown(wanted):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        if any(text == wanted for text in texts(desktop.get_child_at_index(index))):
            return True
    return False


def dialogs(title):
    """(window name, dialog node) for each shown dialog named TITLE."""
    desktop = Atspi.get_desktop(0)
    for app_index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(app_index)
        if app is None:
            continue
        for window_index in range(app.get_child_count()):
            window = app.get_child_at_index(window_index)
            for node in nodes(window):
                try:
                    if node.get_role() == Atspi.Role.DIALOG and node.get_name() == title and node is not window:
                        yield window.get_name(), node
                except gi.repository.GLib.Error:
                    continue


def extents(node):
    box = Atspi.Component.get_extents(node, Atspi.CoordType.WINDOW)
    return box.x, box.y, box.width, box.height


def wait_dialog(title, timeout_ms, left=None, width=None):
    deadline = time.monotonic() + timeout_ms / 1000
    state = {}
    bounds = [] if left is None else [str(left), str(width)]
    while time.monotonic() < deadline:
        restart_when_desktop_stays_empty(state, deadline, ["wait-dialog", title], bounds)
        for window_name, node in dialogs(title):
            x, y, w, h = extents(node)
            if left is None or (x == left and w == width):
                print(f"{window_name}\t{x} {y} {w} {h}")
                return 0
        time.sleep(0.2)
    for window_name, node in dialogs(title):
        print(f"{window_name}\t%d %d %d %d" % extents(node), file=sys.stderr)
    return 1


def focus_in_dialog(title):
    for _, dialog in dialogs(title):
        for node in nodes(dialog):
            try:
                if node.get_state_set().contains(Atspi.StateType.FOCUSED):
                    return 0
            except gi.repository.GLib.Error:
                continue
    return 1


def wait_registry(timeout_ms):
    """Starts the accessibility bus and its registry and waits for an answer
    from the registry's own loop, so a program started next registers at once
    instead of timing out against a registry still coming up."""
    deadline = time.monotonic() + timeout_ms / 1000
    while True:
        left_ms = int((deadline - time.monotonic()) * 1000)
        if left_ms <= 0:
            return 1
        try:
            session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
            address = session.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                        GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, left_ms, None).unpack()[0]
            bus = Gio.DBusConnection.new_for_address_sync(
                address,
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
            bus.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible",
                          "GetChildren", None, None, Gio.DBusCallFlags.NONE,
                          max(1, int((deadline - time.monotonic()) * 1000)), None)
            bus.close_sync(None)
            return 0
        except GLib.Error:
            time.sleep(0.2)


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "wait-registry":
        return wait_registry(int(args[1]))
    Atspi.init()
    if len(args) in (3, 5) and args[0] == "wait-dialog":
        bounds = [int(value) for value in args[3:]] or [None, None]
        return wait_dialog(args[1], int(args[2]), *bounds)
    if len(args) == 2 and args[0] == "focus-in-dialog":
        return focus_in_dialog(args[1])
    if len(args) != 3 or args[0] != "wait-text":
        print("usage: a11y_probe.py wait-text TEXT TIMEOUT_MS | wait-dialog TITLE TIMEOUT_MS [LEFT WIDTH]"
              " | focus-in-dialog TITLE | wait-registry TIMEOUT_MS", file=sys.stderr)
        return 2
    deadline = time.monotonic() + int(args[2]) / 1000
    state = {}
    while time.monotonic() < deadline:
        restart_when_desktop_stays_empty(state, deadline, ["wait-text", args[1]])
        if shown(args[1]):
            return 0
        time.sleep(0.2)
    return 1


if __name__ == "__main__":
    sys.exit(main())
