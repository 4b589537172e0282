#!/usr/bin/env python3
"""The golden rows hold for the generated catalogue, and a row it does not
give is named.

    check_golden_test.py CATALOGUE_DUMP"""

import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(dump, rules):
    return subprocess.run([sys.executable, os.path.join(HERE, "check_golden.py"), "--dump", dump, "--rules", rules],
                          capture_output=True, text=True)


def main():
    dump = sys.argv[1]
    result = run(dump, HERE)
    if result.returncode != 0:
        sys.exit("the golden rows do not hold:\n" + result.stdout + result.stderr)
    folder = tempfile.mkdtemp()
    try:
        os.makedirs(os.path.join(folder, "de"))
        with open(os.path.join(HERE, "de", "golden.json"), encoding="utf-8") as source:
            rows = json.load(source)
        rows[0]["expected"] += "!"
        with open(os.path.join(folder, "de", "golden.json"), "w", encoding="utf-8") as out:
            json.dump(rows, out, ensure_ascii=False)
        result = run(dump, folder)
        if result.returncode != 1 or f"de: {rows[0]['key']}" not in result.stdout:
            sys.exit("a golden row the catalogue does not give was not named:\n" + result.stdout + result.stderr)
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
