#!/usr/bin/python3
"""Reads the headless desktop this run's program shows in its display window,
to hold the window's picture against the desktop itself.

Usage:
  display_screen_probe.py headless
      the headless X display of this run's program (its authority file lies
      in this user's runtime folder), once there is one
  display_screen_probe.py compare <window png> <x> <y> <w> <h> <display> <out png>
      the picture in the box of the window's image (window coordinates)
      against a grab of the display, letterboxed into the box as the window
      draws it; prints "mean <difference> close <share>", saves the grab
  display_screen_probe.py xterm-point <x> <y> <w> <h> <display>
      the middle of the display's xterm, as a point of the window inside
      the box and as the display's pixel that point stands for:
      "<window x> <window y> <display x> <display y>"
  display_screen_probe.py pointer <display>
      where the display's pointer is: "<x> <y>"
  display_screen_probe.py size <display>
      the display's size in pixels: "<width> <height>"
"""
import os
import subprocess
import sys
import time

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The wire viewer's readers of the headless desktop.
from display_probe_viewer import fail, grab, headless_display, pointer, run, xterm_geometry  # noqa: E402


def display_size(display):
    out = run(["xdpyinfo", "-display", display], text=True).stdout
    for line in out.splitlines():
        if "dimensions:" in line:
            width, height = line.split()[1].split("x")
            return int(width), int(height)
    fail("xdpyinfo gives no size for " + display)


def content_box(x, y, w, h, width, height):
    """The picture of a width x height desktop letterboxed into the box."""
    scale = min(w / width, h / height)
    shown_w, shown_h = width * scale, height * scale
    return x + (w - shown_w) / 2, y + (h - shown_h) / 2, scale


def compare(png, x, y, w, h, display, out):
    window = GdkPixbuf.Pixbuf.new_from_file(png)
    width, height, pixel = grab(display, os.path.dirname(out))
    left, top, scale = content_box(x, y, w, h, width, height)
    channels, stride, pixels = window.get_n_channels(), window.get_rowstride(), window.get_pixels()
    total, close, count = 0, 0, 0
    # Away from the picture's edges, where scaling blends in the bars.
    for wy in range(int(top) + 4, int(top + height * scale) - 4, 3):
        for wx in range(int(left) + 4, int(left + width * scale) - 4, 3):
            hx = min(width - 1, int((wx + 0.5 - left) / scale))
            hy = min(height - 1, int((wy + 0.5 - top) / scale))
            offset = wy * stride + wx * channels
            shown = pixels[offset:offset + 3]
            difference = max(abs(a - b) for a, b in zip(shown, pixel(hx, hy)))
            total += difference
            close += difference <= 64
            count += 1
    if count == 0:
        fail("the box %d,%d %dx%d holds no picture" % (x, y, w, h))
    rows = bytearray()
    for gy in range(height):
        for gx in range(width):
            rows.extend(pixel(gx, gy))
    GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(rows)), GdkPixbuf.Colorspace.RGB, False, 8, width, height,
                                    width * 3).savev(out, "png", [], [])
    print("mean %.1f close %.3f" % (total / count, close / count))


def xterm_point(x, y, w, h, display):
    left_x, top_y, width_x, height_y = xterm_geometry(display)
    width, height = display_size(display)
    left, top, scale = content_box(x, y, w, h, width, height)
    target_x = left_x + width_x // 2
    target_y = top_y + height_y // 2
    window_x = int(round(left + target_x * scale))
    window_y = int(round(top + target_y * scale))
    # The display's pixel under the middle of the window pixel clicked.
    print("%d %d %.1f %.1f" % (window_x, window_y, (window_x + 0.5 - left) / scale, (window_y + 0.5 - top) / scale))


def main():
    args = sys.argv[1:]
    if args[:1] == ["headless"]:
        for _ in range(200):
            found = headless_display()
            if found:
                print(found)
                return
            time.sleep(0.1)
        fail("no headless X server with its own authority file is running")
    elif len(args) == 8 and args[0] == "compare":
        compare(args[1], *map(int, args[2:6]), args[6], args[7])
    elif len(args) == 6 and args[0] == "xterm-point":
        xterm_point(*map(int, args[1:5]), args[5])
    elif len(args) == 2 and args[0] == "pointer":
        print("%d %d" % pointer(args[1]))
    elif len(args) == 2 and args[0] == "size":
        print("%d %d" % display_size(args[1]))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    try:
        main()
    except subprocess.CalledProcessError as error:
        fail("%s failed: %s" % (" ".join(error.cmd[:3]), error.stderr[-400:] if error.stderr else ""))
