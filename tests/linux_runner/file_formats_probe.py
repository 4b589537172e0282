#!/usr/bin/python3
"""Fixtures and pixels of the host summary and markdown edit check.

  file_formats_probe.py fixtures FOLDER       -> writes tools.zip (1,000 members), events.ics,
                                                 app.sqlite (table orders) and song.wav there
  file_formats_probe.py ink SHOT X Y W H      -> "colours N", "ink N": the box's colours and how many
                                                 of its pixels stand out from its surface as text does
                                                 (darker on a light surface, lighter on a dark one)
  file_formats_probe.py ink-centre SHOT X Y W H -> "X Y": the middle of the box's ink, on the screen
"""

import os
import sqlite3
import struct
import sys
import wave
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from file_browser_probe import load  # noqa: E402


def fixtures(folder):
    with zipfile.ZipFile(os.path.join(folder, "tools.zip"), "w", zipfile.ZIP_DEFLATED) as archive:
        for n in range(1000):
            archive.writestr("tools/tool-%04d.txt" % n, "tool %d\n" % n)
    events = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Vessa test//EN"]
    for n, (day, title) in enumerate([("20270104", "Planning"), ("20270111", "Review"), ("20270118", "Release")]):
        events += ["BEGIN:VEVENT", "UID:event-%d@example.org" % n, "DTSTAMP:20261231T120000Z",
                   "DTSTART:%sT090000Z" % day, "DTEND:%sT100000Z" % day, "SUMMARY:%s" % title, "END:VEVENT"]
    events.append("END:VCALENDAR")
    with open(os.path.join(folder, "events.ics"), "w", newline="") as out:
        out.write("\r\n".join(events) + "\r\n")
    database = sqlite3.connect(os.path.join(folder, "app.sqlite"))
    database.execute("create table orders(id integer primary key, item text not null, qty integer)")
    database.executemany("insert into orders(item, qty) values (?, ?)", [("apples", 3), ("pears", 5)])
    database.commit()
    database.close()
    with wave.open(os.path.join(folder, "song.wav"), "wb") as sound:
        sound.setnchannels(1)
        sound.setsampwidth(2)
        sound.setframerate(8000)
        # A square wave of 200 Hz for one second.
        sound.writeframes(b"".join(struct.pack("<h", 8000 if (n // 20) % 2 else -8000) for n in range(8000)))
    return 0


def luminance(colour):
    def channel(value):
        value /= 255
        return value / 12.92 if value <= 0.03928 else ((value + 0.055) / 1.055) ** 2.4
    red, green, blue = (channel(value) for value in colour)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


def ink_pixels(shot, x, y, width, height):
    """The box's colours and its text pixels with their screen places. A
    pixel is text when it contrasts with the surface at 3:1 or more, on the
    side away from the surface (a dark theme's text is lighter)."""
    pixbuf = load(shot)
    data, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    counts, places = {}, []
    x0, y0 = max(x, 0), max(y, 0)
    x1, y1 = min(x + width, pixbuf.get_width()), min(y + height, pixbuf.get_height())
    for row in range(y0, y1):
        for column in range(x0, x1):
            offset = row * stride + column * channels
            colour = (data[offset], data[offset + 1], data[offset + 2])
            counts[colour] = counts.get(colour, 0) + 1
            places.append((column, row, colour))
    if not counts:
        return {}, []
    surface = luminance(max(counts, key=counts.get))
    dark_surface = surface < 0.2
    lum = {colour: luminance(colour) for colour in counts}
    def is_ink(colour):
        other = lum[colour]
        if (other > surface) != dark_surface:
            return False
        return (max(other, surface) + 0.05) / (min(other, surface) + 0.05) >= 3
    return counts, [(px, py) for px, py, colour in places if is_ink(colour)]


def ink(shot, x, y, width, height):
    counts, inked = ink_pixels(shot, x, y, width, height)
    if not counts:
        print("no pixels there", file=sys.stderr)
        return 1
    print(f"colours {len(counts)}")
    print(f"ink {len(inked)}")
    return 0


def ink_centre(shot, x, y, width, height):
    _, inked = ink_pixels(shot, x, y, width, height)
    if not inked:
        print("no ink there", file=sys.stderr)
        return 1
    xs = [px for px, _ in inked]
    ys = [py for _, py in inked]
    print(f"{(min(xs) + max(xs)) // 2} {(min(ys) + max(ys)) // 2}")
    return 0


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "fixtures":
        return fixtures(args[1])
    if len(args) == 6 and args[0] == "ink":
        return ink(args[1], *(int(value) for value in args[2:]))
    if len(args) == 6 and args[0] == "ink-centre":
        return ink_centre(args[1], *(int(value) for value in args[2:]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
