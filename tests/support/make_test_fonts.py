"""Writes small font files that tests describe, with fontTools.

Usage: make_test_fonts.py LIST.json OUTPUT_DIR

LIST.json holds a list of fonts; each is an object with:
  file          the file name to write (required)
  family        the family name written as id 1 on the Windows and
                Macintosh platforms (default "Test Mono"); ignored when
                "names" is given
  names         explicit name records: [platform, encoding, language,
                name id, text]; the text is a string, or {"hex": "..."} for
                raw bytes as they stand in the table (an odd length, say)
  weight        usWeightClass; null leaves the OS/2 table out (default 400)
  fsSelection   the OS/2 fsSelection bits (default 0x40, regular)
  os2Length     cut the OS/2 table to this many bytes
  macStyle      the head table's macStyle bits (default 0)
  unitsPerEm    default 1000
  advance       the advance of every glyph (default 600)
  advances      {"m": 700, ...}: advances of single characters
  collection    true: a TrueType collection holding the font twice
"""

import io
import json
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.DefaultTable import DefaultTable
from fontTools.ttLib.ttCollection import TTCollection


def box_glyph(width, units_per_em):
    # A box inside the advance, so a drawn cell shows where the glyph is.
    pen = TTGlyphPen(None)
    inset = max(1, width // 10)
    top = units_per_em * 7 // 10
    pen.moveTo((inset, 0))
    pen.lineTo((inset, top))
    pen.lineTo((width - inset, top))
    pen.lineTo((width - inset, 0))
    pen.closePath()
    return pen.glyph()


def name_string(text):
    if isinstance(text, dict):
        return bytes.fromhex(text["hex"])
    return text


def build(described):
    units_per_em = described.get("unitsPerEm", 1000)
    advance = described.get("advance", 600)
    advances = described.get("advances", {})
    codes = list(range(0x20, 0x7F))
    glyph_names = [".notdef"] + ["c%02X" % code for code in codes]
    builder = FontBuilder(units_per_em, isTTF=True)
    builder.setupGlyphOrder(glyph_names)
    builder.setupCharacterMap({code: "c%02X" % code for code in codes})
    glyphs = {".notdef": box_glyph(advance, units_per_em)}
    metrics = {".notdef": (advance, 0)}
    for code in codes:
        width = advances.get(chr(code), advance)
        name = "c%02X" % code
        glyphs[name] = TTGlyphPen(None).glyph() if code == 0x20 else box_glyph(width, units_per_em)
        metrics[name] = (width, 0)
    builder.setupGlyf(glyphs)
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=units_per_em * 8 // 10, descent=-(units_per_em * 2 // 10))
    family = described.get("family", "Test Mono")
    builder.setupNameTable({"familyName": family, "styleName": "Regular"})
    weight = described.get("weight", 400)
    if weight is not None:
        builder.setupOS2(usWeightClass=weight, fsSelection=described.get("fsSelection", 0x40),
                         sTypoAscender=units_per_em * 8 // 10, sTypoDescender=-(units_per_em * 2 // 10),
                         usWinAscent=units_per_em * 8 // 10, usWinDescent=units_per_em * 2 // 10)
    builder.setupPost()
    builder.font["head"].macStyle = described.get("macStyle", 0)
    font = builder.font
    if "names" in described:
        table = font["name"]
        table.names = []
        for platform, encoding, language, name_id, text in described["names"]:
            table.setName(name_string(text), name_id, platform, encoding, language)
    # Tables are written once, then the ones a description cuts are replaced by
    # their raw bytes.
    buffer = io.BytesIO()
    font.save(buffer)
    font = TTFont(io.BytesIO(buffer.getvalue()))
    if "os2Length" in described:
        raw = DefaultTable("OS/2")
        raw.data = font.getTableData("OS/2")[: described["os2Length"]]
        font["OS/2"] = raw
    return font


def main():
    with open(sys.argv[1], encoding="utf-8") as listing:
        descriptions = json.load(listing)
    for described in descriptions:
        font = build(described)
        path = sys.argv[2] + "/" + described["file"]
        if described.get("collection"):
            collection = TTCollection()
            collection.fonts = [font, build(described)]
            collection.save(path)
        else:
            font.save(path)


if __name__ == "__main__":
    main()
