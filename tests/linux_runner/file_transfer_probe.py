#!/usr/bin/python3
"""Reads what the file browser's transfers show: `watch TITLE TIMEOUT_MS
SHOT` finds the window's transfer bars, prints "ready", waits for a bar's
title to read TITLE, prints the window extents of the bar's icon, title,
figures and Cancel ("box icon X Y W H" and so on), then each new
text of its figures ("figures 3.5 MB / 24 MB") until the title goes, and
saves the screen to SHOT once the figures count a quarter of the total; `size NAME` prints what the
shown file row of that name says besides its name (its accessible
description, e.g. "24 MB"); on a saved screen (screen coordinates), `line
SHOT X Y W H IX IY IW IH` prints the row of the box painted most in the ink
of the icon box (the colour standing out most from the icon's surface) and
how many of its pixels are, within a small tolerance: the transfer bar's
progress line is drawn in its icon's colour.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import file_browser_probe  # noqa: E402
import main_window_probe  # noqa: E402
from a11y_probe import Atspi, GLib  # noqa: E402

# Per channel: antialiasing at the line's ends blends it with the track.
TOLERANCE = 24


def size(name):
    listing = file_browser_probe.file_list()
    if listing is None:
        print("no file list is shown", file=sys.stderr)
        return 1
    for node in main_window_probe.a11y_probe.nodes(listing):
        try:
            if file_browser_probe.is_file_row(node) and node.get_name() == name and file_browser_probe.shown(node):
                print(node.get_description() or "")
                return 0
        except GLib.Error:
            continue
    print(f"no shown row {name!r}", file=sys.stderr)
    return 1


# A transfer bar's row: its icon, title, figures and Cancel.
BAR_ROLES = [Atspi.Role.ICON, Atspi.Role.LABEL, Atspi.Role.LABEL, Atspi.Role.PUSH_BUTTON]
# Between two reads: each one is a call the program answers on the main
# loop the transfer itself runs on, so reading all the time would slow it.
POLL_SECONDS = 0.1


def bar_rows():
    """Every transfer bar's row in the window, shown or not."""
    found = []
    for node in main_window_probe.a11y_probe.nodes(main_window_probe.main_window()):
        try:
            if node.get_child_count() != len(BAR_ROLES):
                continue
            parts = [node.get_child_at_index(index) for index in range(len(BAR_ROLES))]
            if [part.get_role() for part in parts] == BAR_ROLES:
                found.append((node, parts))
        except GLib.Error:
            continue
    return found


UNITS = {"B": 1, "KB": 1 << 10, "MB": 1 << 20, "GB": 1 << 30}


def quarter_done(figures):
    """Whether figures such as "6.2 MB / 24 MB" count a quarter or more."""
    try:
        done, total = ([float(value.replace(",", "")) * UNITS[unit] for value, unit in [part.split()]]
                       for part in figures.split(" / "))
    except (KeyError, ValueError):
        return False
    return done[0] * 4 >= total[0] > 0


def text_of(node):
    # To its end as it is now: a count read first may be the text's before.
    return Atspi.Text.get_text(node, 0, -1)


def watch(title, timeout_ms, shot):
    rows = bar_rows()
    if not rows:
        print("no transfer bar in the window", file=sys.stderr)
        return 1
    print("ready", flush=True)
    deadline = time.monotonic() + timeout_ms / 1000
    active, last, saved = None, None, False
    while time.monotonic() < deadline:
        time.sleep(POLL_SECONDS)
        try:
            if active is None:
                for row, parts in rows:
                    row.clear_cache()
                    if text_of(parts[1]) == title and main_window_probe.showing(row):
                        active = (row, parts)
                        for name, part in zip(("icon", "title", "figures", "cancel"), parts):
                            print("box", name, *main_window_probe.extents(part), flush=True)
                        break
                if active is None:
                    continue
            row, parts = active
            row.clear_cache()
            if text_of(parts[1]) != title or not main_window_probe.showing(row):
                return 0
            now = text_of(parts[2])
        except GLib.Error:
            return 0 if active else 1
        if now and now != last:
            print("figures", now, flush=True)
            last = now
            if not saved and quarter_done(now):
                main_window_probe.a11y_probe.screen_pixels().savev(shot, "png", [], [])
                saved = True
    print(f"{title!r} {'still shows' if active else 'did not show'} after {timeout_ms} ms", file=sys.stderr)
    return 1


def line(shot, box, icon_box):
    pixbuf = file_browser_probe.load(shot)
    icon = file_browser_probe.counted(pixbuf, [icon_box])
    if not icon:
        print("no pixels at the icon", file=sys.stderr)
        return 1
    surface = max(icon, key=icon.get)
    apart = lambda colour: sum(abs(a - b) for a, b in zip(colour, surface))
    ink = max(icon, key=apart)
    x, y, width, height = box
    best = (y, 0)
    for row in range(y, y + height):
        counts = file_browser_probe.counted(pixbuf, [(x, row, width, 1)])
        near = sum(count for colour, count in counts.items()
                   if max(abs(a - b) for a, b in zip(colour, ink)) <= TOLERANCE)
        if near > best[1]:
            best = (row, near)
    print(f"{best[0]} {best[1]}")
    return 0


def main():
    args = sys.argv[1:]
    if len(args) == 10 and args[0] == "line":
        values = [int(value) for value in args[2:]]
        return line(args[1], tuple(values[:4]), tuple(values[4:]))
    if len(args) == 4 and args[0] == "watch":
        Atspi.init()
        return watch(args[1], int(args[2]), args[3])
    if len(args) == 2 and args[0] == "size":
        Atspi.init()
        return size(args[1])
    print("usage: file_transfer_probe.py watch TITLE TIMEOUT_MS SHOT | size NAME | line SHOT X Y W H IX IY IW IH", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
