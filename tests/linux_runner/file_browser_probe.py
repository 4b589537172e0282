#!/usr/bin/python3
"""Reads the file browser of the main window through the accessibility bus,
as a screen reader would. A file row is a named list item without children (a
row button, whose label speaks through its name):
`rows` prints the shown rows of the file list from the top down, "X Y W H"
(window extents) and the name tab-separated, with the list's "Load older
items" button or "Loading older items…" label in its place; `sheet` prints
the window extents of the panel holding the file list; `row NAME` the
extents of that shown row; `extent` prints how far the list scrolls and its height; `all-rows` scrolls the list from the bottom
to the top by its scroll bar's value, most of a page at a time, and prints
every row name it passed, sorted, then "Load older items" when the list's
load-more row was at its top. On a saved screen (screen coordinates): `colours SHOT X Y W H`
prints the rectangle's distinct colours, its most common one (its surface)
and how many pixels are darker than the surface; `ring SHOT X Y W H PAD` the
most common colour of the band PAD pixels wide around the rectangle;
`back-to FRAME SHEET NOW X Y W H` how far NOW lies from FRAME and from
SHEET over the rectangle (mean channel difference, in hundredths).
`chat-area NEEDLE` prints the extents of the chat's part above its composer:
the child of the chat screen (the nearest node holding both the composer
field and the reply holding NEEDLE) that holds the reply.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import a11y_probe  # noqa: E402
import main_window_probe  # noqa: E402
from a11y_probe import Atspi, GLib  # noqa: E402

MORE_TEXTS = ("Load older items", "Loading older items…")


def children(node):
    try:
        return [node.get_child_at_index(i) for i in range(node.get_child_count())]
    except GLib.Error:
        return []


def text_of(node):
    try:
        if "Text" in node.get_interfaces():
            return Atspi.Text.get_text(node, 0, -1) or ""
    except GLib.Error:
        pass
    return ""


def is_file_row(node):
    """A named list item without children: a row button, whose label
    speaks through its name (the rail's tiles hold their labels, the
    session list's rows are unnamed)."""
    try:
        return node.get_role() == Atspi.Role.LIST_ITEM and bool(node.get_name()) and node.get_child_count() == 0
    except GLib.Error:
        return False


def file_list():
    """The shown list holding file rows."""
    for node in main_window_probe.shown_nodes():
        try:
            if node.get_role() != Atspi.Role.LIST:
                continue
            # Its rows lie on the list's canvas, a child of the list.
            if any(is_file_row(row) for child in children(node) for row in children(child)):
                return node
        except GLib.Error:
            continue
    return None


def shown(node):
    try:
        return main_window_probe.showing(node)
    except GLib.Error:
        return False


def placed_rows(listing):
    """(y, x, w, h, name) of the list's shown rows and its load-more row."""
    list_box = main_window_probe.extents(listing)
    found = []
    for node in a11y_probe.nodes(listing):
        try:
            if not shown(node):
                continue
            name = None
            if is_file_row(node):
                name = node.get_name()
            elif node.get_role() in (Atspi.Role.PUSH_BUTTON, Atspi.Role.LABEL) and (
                    node.get_name() in MORE_TEXTS or text_of(node) in MORE_TEXTS):
                name = node.get_name() if node.get_name() in MORE_TEXTS else text_of(node)
            if name is None:
                continue
            x, y, width, height = main_window_probe.extents(node)
            # Built beyond the list's edges: not on screen.
            if height <= 0 or y + height <= list_box[1] or y >= list_box[1] + list_box[3]:
                continue
            found.append((y, x, width, height, name))
        except GLib.Error:
            continue
    found.sort()
    return found


def rows():
    listing = file_list()
    if listing is None:
        print("no file list is shown", file=sys.stderr)
        return 1
    for y, x, width, height, name in placed_rows(listing):
        print(f"{x} {y} {width} {height}\t{name}")
    return 0


def sheet():
    """The first panel around the file list: the dock's panel."""
    listing = file_list()
    if listing is None:
        print("no file list is shown", file=sys.stderr)
        return 1
    node = listing.get_parent()
    while node is not None:
        try:
            if node.get_role() == Atspi.Role.PANEL:
                print("%d %d %d %d" % main_window_probe.extents(node))
                return 0
            node = node.get_parent()
        except GLib.Error:
            break
    print("no panel holds the file list", file=sys.stderr)
    return 1


def row(name):
    listing = file_list()
    if listing is None:
        return 1
    for node in a11y_probe.nodes(listing):
        try:
            if is_file_row(node) and node.get_name() == name and shown(node):
                print("%d %d %d %d" % main_window_probe.extents(node))
                return 0
        except GLib.Error:
            continue
    print(f"no shown row {name!r}", file=sys.stderr)
    return 1


def scroll_bar(listing):
    for node in a11y_probe.nodes(listing):
        try:
            if node.get_role() == Atspi.Role.SCROLL_BAR and "Value" in node.get_interfaces():
                return node
        except GLib.Error:
            continue
    return None


def built_names(listing):
    """The names of the rows the list has built (those about the view) and
    whether its load-more row is among them. Rows it keeps hidden for
    reuse are not shown."""
    names, more = set(), False
    for canvas in children(listing):
        for node in children(canvas):
            try:
                if not shown(node):
                    continue
                if is_file_row(node):
                    names.add(node.get_name())
                elif node.get_role() == Atspi.Role.LIST_ITEM:
                    more = more or any(inner.get_name() in MORE_TEXTS or text_of(inner) in MORE_TEXTS
                                       for inner in a11y_probe.nodes(node))
            except GLib.Error:
                continue
    return names, more


def extent():
    """How far the list scrolls and how tall it is, in pixels."""
    listing = file_list()
    bar = scroll_bar(listing) if listing is not None else None
    if bar is None:
        print("no scrolling file list is shown", file=sys.stderr)
        return 1
    print("%d %d" % (Atspi.Value.get_maximum_value(bar) - Atspi.Value.get_minimum_value(bar),
                     main_window_probe.extents(listing)[3]))
    return 0


def all_rows():
    listing = file_list()
    if listing is None:
        print("no file list is shown", file=sys.stderr)
        return 1
    # The list points rows that left at rows coming in: read every name
    # and state afresh, not as this process first saw them.
    listing.get_application().set_cache_mask(Atspi.Cache.NONE)
    bar = scroll_bar(listing)
    names, more = built_names(listing)
    if bar is not None:
        page = max(1.0, main_window_probe.extents(listing)[3] * 0.8)
        # A reversed list is at its bottom at the top of the bar's range.
        value = Atspi.Value.get_maximum_value(bar)
        while True:
            Atspi.Value.set_current_value(bar, value)
            # Read at once and once more after the list's next frames: the
            # load-more row, once built at the top, starts loading the older
            # part by itself.
            seen, more = built_names(listing)
            names |= seen
            if not more:
                time.sleep(0.05)
                seen, more = built_names(listing)
                names |= seen
            low = Atspi.Value.get_minimum_value(bar)
            # The load-more row ends the list: the rows above it come later.
            if value <= low or more:
                break
            value = max(low, value - page)
    for name in sorted(names):
        print(name)
    # Seen at the top, where the list ends.
    if more:
        print(MORE_TEXTS[0])
    return 0


def counted(pixbuf, boxes):
    data, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    counts = {}
    for x, y, width, height in boxes:
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + width, pixbuf.get_width()), min(y + height, pixbuf.get_height())
        for row in range(y0, y1):
            line = data[row * stride + x0 * channels:row * stride + x1 * channels]
            for column in range(0, len(line), channels):
                colour = (line[column], line[column + 1], line[column + 2])
                counts[colour] = counts.get(colour, 0) + 1
    return counts


def load(shot):
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    return GdkPixbuf.Pixbuf.new_from_file(shot)


def colours(shot, x, y, width, height):
    counts = counted(load(shot), [(x, y, width, height)])
    if not counts:
        print("no pixels there", file=sys.stderr)
        return 1
    surface = max(counts, key=counts.get)
    light = a11y_probe.luminance(surface)
    darker = sum(count for colour, count in counts.items() if a11y_probe.luminance(colour) < light - 0.25)
    print(f"colours {len(counts)}")
    print("surface %02x%02x%02x" % surface)
    print(f"darker {darker}")
    return 0


def ring(shot, x, y, width, height, pad):
    band = [(x - pad, y - pad, width + 2 * pad, pad), (x - pad, y + height, width + 2 * pad, pad),
            (x - pad, y, pad, height), (x + width, y, pad, height)]
    counts = counted(load(shot), band)
    if not counts:
        print("no pixels there", file=sys.stderr)
        return 1
    print("%02x%02x%02x" % max(counts, key=counts.get))
    return 0


def ancestors(node):
    chain = []
    while node is not None:
        chain.append(node)
        try:
            node = node.get_parent()
        except GLib.Error:
            break
    return chain


def chat_area(needle):
    """The chat's part of the screen above its composer: the child of the
    chat screen (the nearest node holding both the composer field and the
    reply holding NEEDLE) that holds the reply."""
    field = reply = None
    for node in main_window_probe.shown_nodes():
        try:
            if field is None and node.get_accessible_id() == "chat-composer-field":
                field = node
            elif reply is None and needle in text_of(node):
                reply = node
        except GLib.Error:
            continue
    if field is None or reply is None:
        print("no composer field or no reply shown", file=sys.stderr)
        return 1
    above_field = ancestors(field)
    chain = ancestors(reply)
    for index, node in enumerate(chain):
        if node in above_field and index > 0:
            print("%d %d %d %d" % main_window_probe.extents(chain[index - 1]))
            return 0
    return 1


def back_to(frame, sheet, now, x, y, width, height):
    """How far NOW lies from FRAME and from SHEET over the rectangle: the
    mean difference of their channels, in hundredths."""
    shots = [load(frame), load(sheet), load(now)]
    stride, channels = shots[0].get_rowstride(), shots[0].get_n_channels()
    data = [shot.get_pixels() for shot in shots]
    from_frame = from_sheet = total = 0
    for row in range(max(y, 0), min(y + height, shots[0].get_height())):
        start = row * stride
        x0, x1 = start + max(x, 0) * channels, start + min(x + width, shots[0].get_width()) * channels
        before, covered, after = (pixels[x0:x1] for pixels in data)
        for column in range(0, len(before)):
            if column % channels == 3:
                continue
            from_frame += abs(after[column] - before[column])
            from_sheet += abs(after[column] - covered[column])
            total += 1
    print(f"{100 * from_frame // max(total, 1)} {100 * from_sheet // max(total, 1)}")
    return 0


def main():
    args = sys.argv[1:]
    if len(args) == 8 and args[0] == "back-to":
        return back_to(args[1], args[2], args[3], *(int(value) for value in args[4:]))
    if len(args) == 6 and args[0] == "colours":
        return colours(args[1], *(int(value) for value in args[2:]))
    if len(args) == 7 and args[0] == "ring":
        return ring(args[1], *(int(value) for value in args[2:]))
    Atspi.init()
    if args == ["rows"]:
        return rows()
    if args == ["sheet"]:
        return sheet()
    if args == ["extent"]:
        return extent()
    if args == ["all-rows"]:
        return all_rows()
    if len(args) == 2 and args[0] == "chat-area":
        return chat_area(args[1])
    if len(args) == 2 and args[0] == "row":
        return row(args[1])
    print("usage: file_browser_probe.py rows | sheet | row NAME | extent | all-rows"
          " | chat-area NEEDLE | colours SHOT X Y W H | ring SHOT X Y W H PAD | back-to FRAME SHEET NOW X Y W H", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
