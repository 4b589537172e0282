#!/usr/bin/python3
"""Reads the main window through the accessibility bus, as a screen reader
would:
`panes` prints the rail, the list and the divider as "NAME WIDTH" lines;
`rows` prints the session list's rows from the bottom up, one accessible
name a line, and `placed-rows` the same with each row's bottom edge before
its name; `focused` prints the role and name of the widget holding the
keyboard focus, tab-separated, and fails when none does; `press NAME` runs
the first action of the shown button of that name, as a screen reader's
user would, and fails when none is shown; `breadcrumb` prints
each shown app bar title and breadcrumb text once, in tree order; `tree`
prints every shown node with its role and window extents, for a failing
run's log. `text-with NEEDLE` prints the whole text of the first shown text
holding NEEDLE; `char-at NEEDLE PART` the screen point just inside
PART's first character there, and `chars-at NEEDLE PART` that point in
every shown text holding both, one a line; `attributes-at NEEDLE PART` the
attributes of the run PART starts in, one "name=value" a line;
`selection-in NEEDLE` the text selected there; `clipboard` the text on the
clipboard; `extents-of-button NAME` the window extents of the shown button of
that name drawn last; `holder-of NAME` the description and window extents
of the nearest named widget holding the first shown node of that name.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11y_probe  # noqa: E402
from a11y_probe import Atspi, GLib  # noqa: E402

WINDOW_TITLE = "Vessa Link"
# The divider's accessible name in both of its states.
DIVIDER_NAMES = {"Drag to resize panes. Select to open layout settings.", "Drag to resize panes"}
ROW_ROLES = {Atspi.Role.PUSH_BUTTON, Atspi.Role.SEPARATOR}


def main_window():
    desktop = Atspi.get_desktop(0)
    for app_index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(app_index)
        if app is None:
            continue
        for window_index in range(app.get_child_count()):
            window = app.get_child_at_index(window_index)
            try:
                if window is not None and window.get_name() == WINDOW_TITLE:
                    return window
            except GLib.Error:
                continue
    return None


def extents(node):
    box = Atspi.Component.get_extents(node, Atspi.CoordType.WINDOW)
    return box.x, box.y, box.width, box.height


def showing(node):
    states = node.get_state_set()
    return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)


def shown_nodes():
    window = main_window()
    if window is None:
        return
    for node in a11y_probe.nodes(window):
        try:
            if showing(node):
                yield node
        except GLib.Error:
            continue


def divider():
    for node in shown_nodes():
        try:
            if node.get_name() in DIVIDER_NAMES:
                return node
        except GLib.Error:
            continue
    return None


def rail_right_edge():
    """The rail's right edge: that of the list of project tiles holding the
    tile named "General"."""
    window = main_window()
    if window is None:
        return None
    best = None
    for node in a11y_probe.nodes(window):
        try:
            if node.get_role() != Atspi.Role.LIST or not showing(node):
                continue
            if not any(inner.get_name() == "General" for inner in a11y_probe.nodes(node)):
                continue
            x, _, width, _ = extents(node)
            if best is None or x + width > best:
                best = x + width
        except GLib.Error:
            continue
    return best


def panes():
    grip = divider()
    rail_end = rail_right_edge()
    if grip is None or rail_end is None:
        return 1
    x, _, width, _ = extents(grip)
    print(f"rail {rail_end}")
    print(f"list {x - rail_end}")
    print(f"divider {width}")
    return 0


def rows(placed=False):
    """Buttons and separators left of the divider and right of the rail,
    within its height (not the operation bar below), from the bottom of the
    window up. A refresh that failed under load shows its notice with Retry
    over the list; that notice is no row."""
    grip = divider()
    rail_end = rail_right_edge()
    if grip is None or rail_end is None:
        return 1
    list_end, list_top, _, list_height = extents(grip)
    found = []
    for node in shown_nodes():
        try:
            if node.get_role() not in ROW_ROLES or not node.get_name():
                continue
            if node.get_name() == "Retry":
                continue
            x, y, width, height = extents(node)
            if width <= 0 or height <= 0 or x < rail_end or x + width > list_end:
                continue
            if y < list_top or y + height > list_top + list_height:
                continue
            found.append((y + height, node.get_name()))
        except GLib.Error:
            continue
    for bottom, name in sorted(found, key=lambda row: -row[0]):
        print(f"{bottom}\t{name}" if placed else name)
    return 0


def stale_link_focus(node):
    """A label's link keeps its focused state after the keyboard has left
    the label (GTK's label links): only a link of a focused label counts."""
    if node.get_role() != Atspi.Role.LINK:
        return False
    parent = node.get_parent()
    return parent is None or not parent.get_state_set().contains(Atspi.StateType.FOCUSED)


def focused():
    for node in shown_nodes():
        try:
            if node.get_state_set().contains(Atspi.StateType.FOCUSED) and not stale_link_focus(node):
                print(f"{node.get_role_name()}\t{node.get_name()}")
                return 0
        except GLib.Error:
            continue
    return 1


def press(name):
    for node in shown_nodes():
        try:
            if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == name:
                return 0 if Atspi.Action.do_action(node, 0) else 1
        except GLib.Error:
            continue
    return 1


def focus(name):
    """Gives the keyboard focus to the shown push button of that name."""
    for node in shown_nodes():
        try:
            if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == name:
                return 0 if Atspi.Component.grab_focus(node) else 1
        except GLib.Error:
            continue
    return 1


def breadcrumb():
    """The app bar's own name and any shown text that reads as a breadcrumb,
    so a bar whose text is hidden but still named is caught."""
    seen = []
    for node in shown_nodes():
        try:
            role, name = node.get_role(), node.get_name() or ""
            if role == Atspi.Role.HEADER and name:
                found = name
            elif role == Atspi.Role.LABEL and (name.startswith(WINDOW_TITLE + " >") or name.startswith("> ")):
                found = name
            else:
                continue
            if found not in seen:
                seen.append(found)
        except GLib.Error:
            continue
    for name in seen:
        print(name)
    return 0


def tree():
    window = main_window()
    if window is None:
        print("no window", file=sys.stderr)
        return 1
    for node in a11y_probe.nodes(window):
        try:
            if not showing(node):
                continue
            x, y, width, height = extents(node)
            print(f"{node.get_role_name()}\t{node.get_name()!r}\t{x} {y} {width} {height}")
        except GLib.Error:
            continue
    return 0


def texts_holding(needle):
    for node in shown_nodes() or []:
        try:
            text_interface = node.get_text_iface()
            if text_interface is None:
                continue
            text = Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
            if needle in text:
                yield node, text
        except GLib.Error:
            continue


def text_holding(needle):
    return next(texts_holding(needle), (None, None))


def text_with(needle):
    node, text = text_holding(needle)
    if node is None:
        print(f"no shown text holds {needle!r}", file=sys.stderr)
        return 1
    print(text)
    return 0


def extents_of(needle):
    node, _ = text_holding(needle)
    if node is None:
        print(f"no shown text holds {needle!r}", file=sys.stderr)
        return 1
    x, y, width, height = extents(node)
    print(f"{x} {y} {width} {height}")
    return 0


def extents_of_id(accessible_id):
    """Every shown node with this accessible id, one per line."""
    found = 0
    for node in shown_nodes() or []:
        try:
            if node.get_accessible_id() != accessible_id:
                continue
            x, y, width, height = extents(node)
        except GLib.Error:
            continue
        print(f"{x} {y} {width} {height}")
        found += 1
    if found == 0:
        print(f"no shown node has the id {accessible_id!r}", file=sys.stderr)
        return 1
    return 0


def extents_of_button(name):
    """The window extents of the shown push or toggle button of that name
    drawn last: a dialog's over the pane behind it."""
    found = None
    for node in shown_nodes() or []:
        try:
            if node.get_role() not in (Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON) or node.get_name() != name:
                continue
            found = extents(node)
        except GLib.Error:
            continue
    if found is None:
        print(f"no shown button is named {name!r}", file=sys.stderr)
        return 1
    print("%d %d %d %d" % tuple(found))
    return 0


def states_of(name):
    """The role and the checked, selected and enabled states of the shown
    node of that name, a control before a label, one word each: "radio
    button checked enabled"."""
    wanted = (("checked", Atspi.StateType.CHECKED), ("selected", Atspi.StateType.SELECTED),
              ("pressed", Atspi.StateType.PRESSED), ("enabled", Atspi.StateType.ENABLED))
    # A row's title label often carries its control's name; the control
    # is what holds the state.
    named = [node for node in shown_nodes() or [] if node.get_name() == name]
    named.sort(key=lambda node: node.get_role() == Atspi.Role.LABEL)
    for node in named:
        try:
            states = node.get_state_set()
            words = [node.get_role_name()] + [word for word, state in wanted if states.contains(state)]
        except GLib.Error:
            continue
        print(" ".join(words))
        return 0
    print(f"no shown node is named {name!r}", file=sys.stderr)
    return 1


def text_of_id(accessible_id):
    """The text of the first shown node with this accessible id."""
    for node in shown_nodes() or []:
        try:
            if node.get_accessible_id() != accessible_id or node.get_text_iface() is None:
                continue
            print(Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)))
            return 0
        except GLib.Error:
            continue
    print(f"no shown text has the id {accessible_id!r}", file=sys.stderr)
    return 1


def description_of_id(accessible_id):
    """The description of the first shown node with this accessible id."""
    for node in shown_nodes() or []:
        try:
            if node.get_accessible_id() != accessible_id:
                continue
            print(node.get_description() or "")
            return 0
        except GLib.Error:
            continue
    print(f"no shown node has the id {accessible_id!r}", file=sys.stderr)
    return 1


def holder_of(name):
    """The description and place of the nearest named widget holding the
    first shown node of this name (a tile and its host line, say)."""
    for node in shown_nodes() or []:
        try:
            if node.get_name() != name:
                continue
            holder = node.get_parent()
            while holder is not None and not holder.get_name():
                holder = holder.get_parent()
            if holder is None:
                continue
            x, y, width, height = extents(holder)
            print(f"{holder.get_description() or ''}\t{x} {y} {width} {height}")
            return 0
        except GLib.Error:
            continue
    print(f"no shown node named {name!r}", file=sys.stderr)
    return 1


def count_text(whole):
    """How many shown texts read exactly this."""
    print(sum(1 for _, text in texts_holding(whole) if text == whole))
    return 0


def part_offset(needle, part):
    node, text = text_holding(needle)
    if node is None or part not in text:
        print(f"no shown text holds {needle!r} and {part!r}", file=sys.stderr)
        return None, None
    return node, text.index(part)


def print_char_point(node, offset):
    box = Atspi.Text.get_character_extents(node, offset, Atspi.CoordType.SCREEN)
    # Just inside the left edge: the nearest place is before the character.
    print(f"{box.x + 1} {box.y + box.height // 2}")


def char_at(needle, part):
    node, offset = part_offset(needle, part)
    if node is None:
        return 1
    print_char_point(node, offset)
    return 0


def chars_at(needle, part):
    """A text shown twice (a reply a transcript holds twice) may have one
    copy in view and one below it: every copy is told."""
    found = 0
    for node, text in texts_holding(needle):
        if part not in text:
            continue
        try:
            print_char_point(node, text.index(part))
            found += 1
        except GLib.Error:
            continue
    if not found:
        print(f"no shown text holds {needle!r} and {part!r}", file=sys.stderr)
        return 1
    return 0


def range_box(needle, part):
    """Where on the screen `part` of the first copy of `needle` in a shown
    text is drawn: x y width height."""
    node, text = text_holding(needle)
    if node is None or part not in needle:
        print(f"no shown text holds {needle!r} with {part!r}", file=sys.stderr)
        return 1
    offset = text.index(needle) + needle.index(part)
    box = Atspi.Text.get_range_extents(node, offset, offset + len(part), Atspi.CoordType.SCREEN)
    print(f"{box.x} {box.y} {box.width} {box.height}")
    return 0


def first_box(matches, missing):
    """Where on the screen the first shown node that matches lies."""
    for node in shown_nodes() or []:
        try:
            if not matches(node):
                continue
            box = Atspi.Component.get_extents(node, Atspi.CoordType.SCREEN)
        except GLib.Error:
            continue
        print(f"{box.x} {box.y} {box.width} {box.height}")
        return 0
    print(missing, file=sys.stderr)
    return 1


def role_box(role_name):
    """Where on the screen the first shown node of this role lies."""
    return first_box(lambda node: node.get_role_name() == role_name, f"no shown {role_name}")


def named_box(name):
    """Where on the screen the first shown node of this name lies."""
    return first_box(lambda node: node.get_name() == name, f"no shown node named {name!r}")


def role_text(role_name):
    """The text of the first shown node of this role."""
    for node in shown_nodes() or []:
        try:
            if node.get_role_name() != role_name or node.get_text_iface() is None:
                continue
            print(Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node)))
            return 0
        except GLib.Error:
            continue
    return 1


def relative_luminance(colour):
    def channel(value):
        value /= 255
        return value / 12.92 if value <= 0.03928 else ((value + 0.055) / 1.055) ** 2.4
    red, green, blue = (channel(value) for value in colour)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def screen_colours(x, y, width, height):
    """How often each colour is drawn in the screen's rectangle."""
    pixbuf = a11y_probe.screen_pixels()
    data, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    counts = {}
    for row in range(max(y, 0), min(y + height, pixbuf.get_height())):
        start = row * stride
        line = data[start + max(x, 0) * channels:start + min(x + width, pixbuf.get_width()) * channels]
        for column in range(0, len(line), channels):
            colour = (line[column], line[column + 1], line[column + 2])
            counts[colour] = counts.get(colour, 0) + 1
    return counts


def pixels_in(x, y, width, height):
    """The rectangle's distinct colours, its most common one (the surface),
    the colour standing out most against it (the ink) and their contrast
    ratio."""
    counts = screen_colours(x, y, width, height)
    if not counts:
        print("no pixels there", file=sys.stderr)
        return 1
    surface = max(counts, key=counts.get)
    lighter = relative_luminance(surface)
    ratio = lambda c: (max(lighter, relative_luminance(c)) + 0.05) / (min(lighter, relative_luminance(c)) + 0.05)
    ink = max(counts, key=ratio)
    print(f"colours {len(counts)}")
    print("surface %02x%02x%02x" % surface)
    print("ink %02x%02x%02x" % ink)
    print(f"contrast {ratio(ink):.2f}")
    return 0


def holds_colour(x, y, width, height, wanted, tolerance):
    """Whether the rectangle draws a colour within `tolerance` (per channel)
    of RRGGBB; prints the nearest one."""
    target = tuple(int(wanted[i:i + 2], 16) for i in (0, 2, 4))
    counts = screen_colours(x, y, width, height)
    nearest = min(counts, key=lambda c: max(abs(a - b) for a, b in zip(c, target)), default=None)
    if nearest is None:
        return 1
    print("%02x%02x%02x" % nearest)
    return 0 if max(abs(a - b) for a, b in zip(nearest, target)) <= tolerance else 1


def attributes_at(needle, part):
    node, offset = part_offset(needle, part)
    if node is None:
        return 1
    attributes, _, _ = Atspi.Text.get_attribute_run(node, offset, False)
    for name, value in sorted(attributes.items()):
        print(f"{name}={value}")
    return 0


def selection_in(needle):
    node, text = text_holding(needle)
    if node is None:
        return 1
    if Atspi.Text.get_n_selections(node) < 1:
        return 1
    part = Atspi.Text.get_selection(node, 0)
    sys.stdout.write(text[part.start_offset:part.end_offset])
    return 0


def clipboard(which="clipboard"):
    import gi
    gi.require_version("Gtk", "3.0")
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk, Gtk
    Gtk.init_check(sys.argv)
    atom = Gdk.SELECTION_PRIMARY if which == "primary" else Gdk.SELECTION_CLIPBOARD
    text = Gtk.Clipboard.get(atom).wait_for_text()
    if text is None:
        return 1
    sys.stdout.write(text)
    return 0


def main():
    args = sys.argv[1:]
    Atspi.init()
    commands = {"panes": panes, "rows": rows, "placed-rows": lambda: rows(placed=True), "focused": focused,
                "breadcrumb": breadcrumb, "tree": tree}
    if len(args) == 2 and args[0] == "press":
        return press(args[1])
    if len(args) == 2 and args[0] == "focus":
        return focus(args[1])
    if len(args) == 2 and args[0] == "text-with":
        return text_with(args[1])
    if len(args) == 2 and args[0] == "extents-of":
        return extents_of(args[1])
    if len(args) == 2 and args[0] == "extents-of-id":
        return extents_of_id(args[1])
    if len(args) == 2 and args[0] == "extents-of-button":
        return extents_of_button(args[1])
    if len(args) == 2 and args[0] == "states-of":
        return states_of(args[1])
    if len(args) == 2 and args[0] == "text-of-id":
        return text_of_id(args[1])
    if len(args) == 2 and args[0] == "description-of-id":
        return description_of_id(args[1])
    if len(args) == 2 and args[0] == "holder-of":
        return holder_of(args[1])
    if len(args) == 2 and args[0] == "count-text":
        return count_text(args[1])
    if len(args) == 3 and args[0] == "char-at":
        return char_at(args[1], args[2])
    if len(args) == 3 and args[0] == "chars-at":
        return chars_at(args[1], args[2])
    if len(args) == 3 and args[0] == "range-box":
        return range_box(args[1], args[2])
    if len(args) == 2 and args[0] == "named-box":
        return named_box(args[1])
    if len(args) == 2 and args[0] == "role-text":
        return role_text(args[1])
    if len(args) == 2 and args[0] == "role-box":
        return role_box(args[1])
    if len(args) == 5 and args[0] == "pixels-in":
        return pixels_in(*(int(value) for value in args[1:]))
    if len(args) == 7 and args[0] == "holds-colour":
        return holds_colour(*(int(value) for value in args[1:5]), args[5], int(args[6]))
    if len(args) == 3 and args[0] == "attributes-at":
        return attributes_at(args[1], args[2])
    if len(args) == 2 and args[0] == "selection-in":
        return selection_in(args[1])
    if args == ["clipboard"]:
        return clipboard()
    if args == ["clipboard", "primary"]:
        return clipboard("primary")
    if len(args) != 1 or args[0] not in commands:
        print("usage: main_window_probe.py panes | rows | placed-rows | focused | press NAME | focus NAME | breadcrumb | tree"
              " | text-with NEEDLE | extents-of NEEDLE | extents-of-id ID | extents-of-button NAME | text-of-id ID | states-of NAME | description-of-id ID | count-text TEXT | char-at NEEDLE PART | chars-at NEEDLE PART"
              " | range-box NEEDLE PART | role-box ROLE | named-box NAME | role-text ROLE | pixels-in X Y W H | holds-colour X Y W H RRGGBB TOLERANCE"
              " | attributes-at NEEDLE PART | selection-in NEEDLE | clipboard", file=sys.stderr)
        return 2
    return commands[args[0]]()


if __name__ == "__main__":
    sys.exit(main())
