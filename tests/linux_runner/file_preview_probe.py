#!/usr/bin/python3
"""Pixels of the file preview check's screenshots.

  file_preview_probe.py saturated SHOT X Y W H   -> count of coloured pixels
  file_preview_probe.py colour-at SHOT X Y       -> the pixel as RRGGBB
  file_preview_probe.py colours SHOT X Y W H     -> how many colours the box holds
  file_preview_probe.py png PATH RRGGBB W H      -> writes a solid PNG
  file_preview_probe.py pdf PATH RRGGBB          -> writes a 3-page PDF, page 1 with a block of that colour
"""

import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from file_browser_probe import counted, load  # noqa: E402


def saturated(shot, x, y, width, height):
    # A pixel whose channels differ this much is a colour, not a grey of text.
    total = sum(count for (r, g, b), count in counted(load(shot), [(x, y, width, height)]).items()
                if max(r, g, b) - min(r, g, b) > 60)
    print(total)
    return 0


def colour_at(shot, x, y):
    pixbuf = load(shot)
    data, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    offset = y * stride + x * channels
    print("%02x%02x%02x" % (data[offset], data[offset + 1], data[offset + 2]))
    return 0


def colours(shot, x, y, width, height):
    print(len(counted(load(shot), [(x, y, width, height)])))
    return 0


def png(path, colour, width, height):
    rgb = bytes.fromhex(colour)
    rows = b"".join(b"\0" + rgb * width for _ in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
                  + chunk(b"IEND", b""))
    return 0


def pdf(path, colour):
    r, g, b = (channel / 255 for channel in bytes.fromhex(colour))
    streams = [f"{r:.3f} {g:.3f} {b:.3f} rg 100 450 400 250 re f".encode(),
               b"0.2 0.2 0.2 rg 100 400 400 40 re f", b"0.5 0.5 0.5 rg 100 300 400 40 re f"]
    objects = ["<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"]
    for page in range(3):
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents {6 + page} 0 R >>")
    body = [obj.encode() for obj in objects]
    body += [b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream" for stream in streams]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, obj in enumerate(body, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + obj + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(body) + 1)
    out += b"".join(b"%010d 00000 n \n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(body) + 1, xref)
    with open(path, "wb") as target:
        target.write(out)
    return 0


def main():
    args = sys.argv[1:]
    if len(args) == 6 and args[0] == "saturated":
        return saturated(args[1], *(int(value) for value in args[2:]))
    if len(args) == 4 and args[0] == "colour-at":
        return colour_at(args[1], int(args[2]), int(args[3]))
    if len(args) == 6 and args[0] == "colours":
        return colours(args[1], *(int(value) for value in args[2:]))
    if len(args) == 5 and args[0] == "png":
        return png(args[1], args[2], int(args[3]), int(args[4]))
    if len(args) == 3 and args[0] == "pdf":
        return pdf(args[1], args[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
