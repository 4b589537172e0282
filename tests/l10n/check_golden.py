#!/usr/bin/env python3
"""Every golden row of a language, a text or call result its table's rules
quote, against the generated catalogue as catalogue_dump gives it:

    check_golden.py --dump PROGRAM [--rules DIR] [LOCALE...]

<rules>/<locale>/golden.json holds rows {key, args, expected}; a text
argument not given shows as {name}. Prints `<locale>: <key> <args>: gives …,
expected …` per difference and exits 1 when there is any."""

import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dump", required=True)
    parser.add_argument("--rules", default=HERE)
    parser.add_argument("locales", nargs="*")
    options = parser.parse_args()
    locales = options.locales or sorted(
        name for name in os.listdir(options.rules) if os.path.exists(os.path.join(options.rules, name, "golden.json")))
    faults = []
    for locale in locales:
        with open(os.path.join(options.rules, locale, "golden.json"), encoding="utf-8") as source:
            rows = json.load(source)
        for row in rows:
            command = [options.dump, "--locale", locale, "--key", row["key"], "--args", *map(str, row["args"])]
            result = subprocess.run(command, capture_output=True, text=True)
            got = json.loads(result.stdout) if result.returncode == 0 else result.stderr.strip()
            if got != row["expected"]:
                faults.append(f"{locale}: {row['key']} {row['args']}: gives {got!r}, expected {row['expected']!r}")
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
