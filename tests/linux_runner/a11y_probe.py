#!/usr/bin/python3
"""Reads the program's widgets through the accessibility bus, as a screen
reader would: `wait-text TEXT TIMEOUT_MS` succeeds once a widget shows TEXT;
`wait-dialog TITLE TIMEOUT_MS [LEFT WIDTH]` once a dialog of that name is
shown inside a window (with those window-relative extents when given) and
prints its window and its extents; `focus-in-dialog TITLE` succeeds when the
focused widget lies inside that dialog; `wait-registry TIMEOUT_MS` succeeds
once the accessibility registry answers on its bus; `wait-painted TEXT
TIMEOUT_MS SHOT [light|dark]` once a shown widget named or reading TEXT (or,
without one, holding TEXT) is painted on the screen (see `painted`), and `wait-painted-id ID TIMEOUT_MS
SHOT [light|dark]` the same for a widget of that accessible id; both save
the screen to SHOT when it never is. `shot FILE` saves the screen.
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


def screen_pixels():
    """The whole screen as the X server shows it (not as the program meant
    to paint it): a pixbuf."""
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    root = Gdk.get_default_root_window()
    return Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())


def luminance(colour):
    red, green, blue = colour
    return (0.2126 * red + 0.7152 * green + 0.0722 * blue) / 255


# Text painted on a surface: antialiased glyphs bring more colours than a
# flat fill or a border, and their ink stands apart from the surface.
MIN_COLOURS = 4
MIN_INK_PIXELS = 8
INK_CONTRAST = 0.25


def painted(pixbuf, box, scheme="any"):
    """(whether the screen region holds painted content, what it holds): more
    than a few colours and ink pixels apart from the region's most common
    colour, its surface; `scheme` asks the surface to be light or dark."""
    x, y, width, height = box
    x0, y0 = max(x, 0), max(y, 0)
    x1, y1 = min(x + width, pixbuf.get_width()), min(y + height, pixbuf.get_height())
    if x1 - x0 < 2 or y1 - y0 < 2:
        return False, f"no area on the screen at {box}"
    data, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    counts = {}
    for row in range(y0, y1):
        start = row * stride
        line = data[start + x0 * channels:start + x1 * channels]
        for column in range(0, len(line), channels):
            colour = (line[column], line[column + 1], line[column + 2])
            counts[colour] = counts.get(colour, 0) + 1
    surface = max(counts, key=counts.get)
    surface_light = luminance(surface)
    ink = sum(count for colour, count in counts.items() if abs(luminance(colour) - surface_light) >= INK_CONTRAST)
    described = (f"{len(counts)} colours, {ink} ink pixels on #%02x%02x%02x in {x1 - x0}x{y1 - y0} at {x0},{y0}"
                 % surface)
    scheme_holds = scheme == "any" or (scheme == "dark") == (surface_light < 0.5)
    if not scheme_holds:
        described += f", not a {scheme} surface"
    return len(counts) >= MIN_COLOURS and ink >= MIN_INK_PIXELS and scheme_holds, described


def screen_extents(node):
    box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
    return box.x, box.y, box.width, box.height


def matching_nodes(matches):
    desktop = Atspi.get_desktop(0)
    for app_index in range(desktop.get_child_count()):
        for node in nodes(desktop.get_child_at_index(app_index)):
            try:
                states = node.get_state_set()
                if not states.contains(Atspi.StateType.SHOWING) or not matches(node):
                    continue
                yield node
            except gi.repository.GLib.Error:
                continue


def node_text(node):
    name = node.get_name() or ""
    if "Text" in node.get_interfaces():
        return name, Atspi.Text.get_text(node, 0, -1) or ""
    return name, ""


def reading(wanted):
    """A matcher for `wait_painted`: nodes named or reading exactly WANTED,
    or, when none does, those whose name or text holds it (a card named by
    its title and its status)."""
    def exact(node):
        return wanted in node_text(node)

    def holding(node):
        return any(wanted in text for text in node_text(node))

    exact.fallback = holding
    return exact


def wait_painted(matches, what, timeout_ms, shot, scheme):
    """Succeeds once any shown node `matches` accepts is painted: a text
    named but not drawn is what a user cannot see."""
    deadline = time.monotonic() + timeout_ms / 1000
    state = {}
    last = f"no shown widget is {what}"
    while True:
        pixels = screen_pixels()
        seen = []
        found = list(matching_nodes(matches))
        if not found and hasattr(matches, "fallback"):
            found = list(matching_nodes(matches.fallback))
        for node in found:
            try:
                ok, described = painted(pixels, screen_extents(node), scheme)
            except gi.repository.GLib.Error:
                continue
            if ok:
                print(f"painted {what}: {described}")
                return 0
            seen.append(described)
        if seen:
            last = "; ".join(seen)
        if time.monotonic() >= deadline:
            break
        time.sleep(0.2)
    pixels.savev(shot, "png", [], [])
    print(f"{what} is not painted: {last} (screen saved to {shot})", file=sys.stderr)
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
    if len(args) in (4, 5) and args[0] in ("wait-painted", "wait-painted-id"):
        wanted, scheme = args[1], args[4] if len(args) == 5 else "any"
        if args[0] == "wait-painted":
            return wait_painted(reading(wanted), repr(wanted), int(args[2]), args[3], scheme)
        return wait_painted(lambda node: node.get_accessible_id() == wanted, f"the widget {wanted!r}",
                            int(args[2]), args[3], scheme)
    if len(args) == 2 and args[0] == "shot":
        screen_pixels().savev(args[1], "png", [], [])
        return 0
    if len(args) != 3 or args[0] != "wait-text":
        print("usage: a11y_probe.py wait-text TEXT TIMEOUT_MS | wait-dialog TITLE TIMEOUT_MS [LEFT WIDTH]"
              " | focus-in-dialog TITLE | wait-registry TIMEOUT_MS"
              " | wait-painted TEXT TIMEOUT_MS SHOT [light|dark] | wait-painted-id ID TIMEOUT_MS SHOT [light|dark]"
              " | shot FILE", file=sys.stderr)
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
