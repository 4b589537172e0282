#!/usr/bin/env python3
"""The glyph check passes the checked-in tables and names a text with a
character no installed face draws.

    check_glyphs_test.py UI_FONT_FAMILY_PROGRAM"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MESSAGES = os.path.join(HERE, "..", "..", "app", "l10n", "messages")
CHECK = [os.path.join(HERE, "check_glyphs.py")]
SKIP = 77


def run(families, folder):
    return subprocess.run(["/usr/bin/python3", *CHECK, "--families", families, "--messages", folder],
                          capture_output=True, text=True)


def main():
    if not os.path.exists("/usr/bin/python3"):
        sys.exit(SKIP)
    families = subprocess.run([sys.argv[1]], capture_output=True, text=True, check=True).stdout.strip()
    folder = tempfile.mkdtemp()
    try:
        for name in os.listdir(MESSAGES):
            if name.endswith(".json"):
                shutil.copy(os.path.join(MESSAGES, name), folder)
        result = run(families, folder)
        if result.returncode == SKIP:
            print(result.stderr)
            sys.exit(SKIP)
        if result.returncode != 0:
            sys.exit("the checked-in tables fail the glyph check:\n" + result.stdout + result.stderr)
        # A character no face has, in a German text.
        path = os.path.join(folder, "de.json")
        with open(path, encoding="utf-8") as source:
            table = json.load(source)
        table["messages"]["commonCancel"] = "Abbrechen \u0378"
        with open(path, "w", encoding="utf-8") as out:
            json.dump(table, out, ensure_ascii=False)
        result = run(families, folder)
        if result.returncode != 1 or "de: commonCancel: glyphs" not in result.stdout:
            sys.exit("a text without its glyph was not named:\n" + result.stdout + result.stderr)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
