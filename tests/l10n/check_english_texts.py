#!/usr/bin/env python3
"""Compares every English message of the generated catalogue, read through
its accessors, with the English message tables (markdown) in the folder it is given:

    check_english_texts.py --tables DIR --dump PROGRAM

Fixed texts must match exactly; each template is rendered with its text
arguments as `{name}` and its counts set to a range of values, and must read
as the table's template does by English rules. Skips (status 77) when no
folder is named or it holds no tables.
"""

import argparse
import glob
import json
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "l10n", "messages"))
from extract_english import read_english  # noqa: E402

SKIP = 77
COUNTS = [0, 1, 2, 3, 5, 11, 21, 100, 1234, 1234567]


def english(template, values):
    """The template read by English rules, independently of the generator:
    `values` maps each argument name to its text or integer."""
    return render(template, 0, values, closing=False)[0]


def render(template, position, values, closing):
    out = []
    while position < len(template):
        char = template[position]
        if char == "}" and closing:
            return "".join(out), position
        if char != "{":
            out.append(char)
            position += 1
            continue
        match = re.compile(r"\{\s*(\w+)\s*(?:,\s*(number|plural)\s*)?(\}|,)").match(template, position)
        name, kind, end = match.groups()
        position = match.end()
        value = values[name]
        if kind is None:
            out.append(str(value))
        elif kind == "number":
            out.append(f"{value:,}")
        else:
            forms = {}
            while True:
                form = re.compile(r"\s*(\w+)\{").match(template, position)
                if not form:
                    position = template.index("}", position) + 1
                    break
                body_end = closing_brace(template, form.end())
                forms[form.group(1)] = template[form.end():body_end]
                position = body_end + 1
            # English has the category one for exactly 1 and other for the rest.
            chosen = "other"
            for exact, category in ((0, "zero"), (1, "one"), (2, "two")):
                if value == exact and category in forms:
                    chosen = category
            out.append(english(forms[chosen], values))
    return "".join(out), position


def closing_brace(template, position):
    """The position of the brace that closes the form starting at
    `position`."""
    depth = 0
    while True:
        char = template[position]
        if char == "{":
            depth += 1
        elif char == "}":
            if depth == 0:
                return position
            depth -= 1
        position += 1


class Dump:
    def __init__(self, program):
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        encoding="utf-8")

    def keys(self):
        self.process.stdin.write("*\n")
        self.process.stdin.flush()
        keys = []
        while True:
            line = self.process.stdout.readline().rstrip("\n")
            if not line:
                return keys
            keys.append(line)

    def text(self, key, counts=()):
        self.process.stdin.write(" ".join([key] + [str(count) for count in counts]) + "\n")
        self.process.stdin.flush()
        return json.loads(self.process.stdout.readline())

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tables", required=True)
    parser.add_argument("--dump", required=True)
    options = parser.parse_args()
    documents = sorted(glob.glob(os.path.join(options.tables, "*.md"))) if options.tables else []
    if not documents:
        print(f"SKIP: no English tables in {options.tables}", file=sys.stderr)
        return SKIP
    fixed, templates = read_english(documents)
    if not fixed:
        print(f"SKIP: no English tables in {options.tables}", file=sys.stderr)
        return SKIP

    failures = []
    dump = Dump(options.dump)
    generated = set(dump.keys())
    expected = set(fixed) | set(templates)
    for key in sorted(expected - generated):
        failures.append(f"{key}: in the tables, not in the catalogue")
    for key in sorted(generated - expected):
        failures.append(f"{key}: in the catalogue, not in the tables")
    for key, text in sorted(fixed.items()):
        if key in generated and dump.text(key) != text:
            failures.append(f"{key}: {dump.text(key)!r}, the table says {text!r}")
    for key, (arguments, template) in sorted(templates.items()):
        if key not in generated:
            continue
        names = [argument.split(":")[0] for argument in arguments]
        counted = [name for name, argument in zip(names, arguments) if argument.endswith(": int")]
        probes = [[count] * len(counted) for count in COUNTS] + [list(range(1, len(counted) + 1))]
        for probe in probes if counted else [[]]:
            values = {name: "{" + name + "}" for name in names}
            values.update(zip(counted, probe))
            want = english(template, values)
            got = dump.text(key, probe)
            if got != want:
                failures.append(f"{key} {probe}: {got!r}, the table's template reads {want!r}")
                break
    dump.close()
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"{len(fixed)} fixed texts and {len(templates)} templates checked, {len(failures)} differ", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
