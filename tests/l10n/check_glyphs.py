#!/usr/bin/python3
"""Every text of a table, laid out with Pango in the theme's UI font and its
fallbacks, has a glyph for every character with the fonts installed here:

    check_glyphs.py --families FAMILIES [--messages DIR] [LOCALE...]

Default: English and every complete table. Prints `<locale>: <key>: glyphs:
…` per fault and exits 1 when there is any; 77 without Pango's bindings."""

import argparse
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_tables import MESSAGES, complete_tables, load, template, words_of  # noqa: E402

try:
    import gi
    gi.require_version("Pango", "1.0")
    gi.require_version("PangoCairo", "1.0")
    from gi.repository import Pango, PangoCairo
except (ImportError, ValueError):
    print("SKIP: Pango's python bindings are not installed", file=sys.stderr)
    sys.exit(77)


def texts_of(locale, messages_dir):
    if locale == "en":
        return {key: template(value) for key, value in load(os.path.join(messages_dir, "en.json"))["messages"].items()}
    return load(os.path.join(messages_dir, locale + ".json")).get("messages", {})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--families", required=True)
    parser.add_argument("--messages", default=MESSAGES)
    parser.add_argument("locales", nargs="*")
    options = parser.parse_args()
    layout = Pango.Layout.new(PangoCairo.FontMap.get_default().create_context())
    layout.set_font_description(Pango.FontDescription.from_string(options.families + " 14"))
    faults = []
    for locale in options.locales or ["en"] + complete_tables(options.messages):
        for key, text in texts_of(locale, options.messages).items():
            shown = " ".join(words_of(text)) + " " + "".join(c for c in text if not c.isalnum() and c not in "{}")
            layout.set_text(shown, -1)
            unknown = layout.get_unknown_glyphs_count()
            if unknown:
                faults.append(f"{locale}: {key}: glyphs: {unknown} characters without a glyph in {text!r}")
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
