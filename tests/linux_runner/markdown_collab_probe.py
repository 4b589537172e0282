#!/usr/bin/python3
"""The live markdown editing check's reads of the window and its screenshots.

  markdown_collab_probe.py watch-start ID PREFIX TIMEOUT_MS
      finds the shown text of that accessible id, prints "watching", then
      succeeds once its text starts with PREFIX within TIMEOUT_MS of that
      line; the clock starts before the caller makes the change it waits for.
  markdown_collab_probe.py caret-marks SHOT X Y W H RRGGBB
      finds a peer's caret in that colour in the screen box: a bar at most
      3 px wide and a tag, a wider block of the colour holding text, resting
      on the bar's top or hanging from its bottom; prints both boxes.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# Antialiased edges and the X server's rounding stay this close to the colour.
TOLERANCE = 10
BAR_MAX_WIDTH = 3
BAR_MIN_ROWS = 8
TAG_MIN_WIDTH = 12
TAG_MIN_ROWS = 6
# The tag's text is drawn in another colour on it, so its rows are only
# partly of the colour.
TAG_MIN_INK = 10


def watch_start(accessible_id, prefix, timeout_ms):
    import main_window_probe
    from a11y_probe import Atspi, GLib

    Atspi.init()
    field = None
    find_until = time.monotonic() + 20
    while field is None and time.monotonic() < find_until:
        for node in main_window_probe.shown_nodes() or []:
            try:
                if node.get_accessible_id() == accessible_id and node.get_text_iface() is not None:
                    field = node
                    break
            except GLib.Error:
                continue
        if field is None:
            time.sleep(0.2)
    if field is None:
        print(f"no shown text has the id {accessible_id!r}", file=sys.stderr)
        return 1
    print("watching", flush=True)
    started = time.monotonic()
    text = ""
    while True:
        try:
            text = Atspi.Text.get_text(field, 0, Atspi.Text.get_character_count(field)) or ""
        except GLib.Error:
            text = ""
        elapsed_ms = (time.monotonic() - started) * 1000
        if text.startswith(prefix):
            print(f"read after {elapsed_ms:.0f} ms")
            return 0
        if elapsed_ms >= timeout_ms:
            print(f"the field starts {text[:60]!r} after {elapsed_ms:.0f} ms", file=sys.stderr)
            return 1
        time.sleep(0.03)


def near(colour, target):
    return max(abs(a - b) for a, b in zip(colour, target)) <= TOLERANCE


def runs(rows):
    """Consecutive row numbers, as (first, last) pairs."""
    found = []
    for row in sorted(rows):
        if found and row == found[-1][1] + 1:
            found[-1][1] = row
        else:
            found.append([row, row])
    return [tuple(run) for run in found]


def caret_marks(shot, x, y, width, height, wanted):
    from file_browser_probe import load

    target = tuple(int(wanted[i:i + 2], 16) for i in (0, 2, 4))
    pixbuf = load(shot)
    data, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    x0, y0 = max(x, 0), max(y, 0)
    x1, y1 = min(x + width, pixbuf.get_width()), min(y + height, pixbuf.get_height())

    def pixel(column, row):
        offset = row * stride + column * channels
        return data[offset], data[offset + 1], data[offset + 2]

    # Each row's pixels of the colour, as its leftmost, its rightmost and how many.
    spans = {}
    for row in range(y0, y1):
        columns = [column for column in range(x0, x1) if near(pixel(column, row), target)]
        if columns:
            spans[row] = (columns[0], columns[-1], len(columns))
    total = sum(count for _, _, count in spans.values())
    if not spans:
        print(f"no pixel of #{wanted} in {x1 - x0}x{y1 - y0} at {x0},{y0}", file=sys.stderr)
        return 1

    narrow = [row for row, (left, right, _) in spans.items() if right - left + 1 <= BAR_MAX_WIDTH]
    wide = [row for row, (left, right, count) in spans.items()
            if right - left + 1 >= TAG_MIN_WIDTH and count * 4 >= right - left + 1]
    bars = [run for run in runs(narrow) if run[1] - run[0] + 1 >= BAR_MIN_ROWS]
    tags = [run for run in runs(wide) if run[1] - run[0] + 1 >= TAG_MIN_ROWS]
    for bar_top, bar_bottom in bars:
        bar_left = min(spans[row][0] for row in range(bar_top, bar_bottom + 1))
        bar_right = max(spans[row][1] for row in range(bar_top, bar_bottom + 1))
        for tag_top, tag_bottom in tags:
            # Resting on the bar's top or hanging from its bottom, a rounded
            # corner's row or two apart at most.
            touches = 0 <= bar_top - tag_bottom <= 3 or 0 <= tag_top - bar_bottom <= 3
            tag_left = min(spans[row][0] for row in range(tag_top, tag_bottom + 1))
            tag_right = max(spans[row][1] for row in range(tag_top, tag_bottom + 1))
            if not touches or abs(tag_left - bar_left) > 4:
                continue
            ink = sum(1 for row in range(tag_top + 2, tag_bottom - 1)
                      for column in range(tag_left + 2, tag_right - 1) if not near(pixel(column, row), target))
            if ink < TAG_MIN_INK:
                continue
            print(f"bar {bar_left} {bar_top} {bar_right - bar_left + 1} {bar_bottom - bar_top + 1}")
            print(f"tag {tag_left} {tag_top} {tag_right - tag_left + 1} {tag_bottom - tag_top + 1} ink {ink}")
            print(f"pixels {total}")
            return 0
    print(f"{total} pixels of #{wanted} but no bar with a tag: bars (rows) {bars}, tags (rows) {tags}",
          file=sys.stderr)
    return 1


def main():
    args = sys.argv[1:]
    if len(args) == 4 and args[0] == "watch-start":
        return watch_start(args[1], args[2], int(args[3]))
    if len(args) == 7 and args[0] == "caret-marks":
        return caret_marks(args[1], *(int(value) for value in args[2:6]), args[6])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
