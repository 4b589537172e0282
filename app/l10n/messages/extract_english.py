#!/usr/bin/env python3
"""Reads the English message tables (markdown) and writes en.json in this
folder. Run by hand when the English texts change:

    extract_english.py DOCUMENT.md [--out en.json]

The build never runs it; en.json is the source the catalogue is generated
from. The English tests import `read_english` to compare the generated
catalogue with the same tables.
"""

import argparse
import json
import os
import re
import sys

# The file name of the autostart entry that one setup text names.
APPLICATION_ID = "com.vessalink.VessaLink"

# Texts the views show that the tables give no key of their own, with the
# keys chosen for them and their arguments (first and second in the table).
UNKEYED = {
    "Plan": ("chatPlan2", []),
    "Vessa Relay": ("connectionVessaRelay", []),
    "Account": ("shellAccount", []),
    "{first} ({second})": ("chatUsageModelLabel", ["model: String", "detail: String"]),
    "{first}: {second}": ("reachableEndpointRow", ["label: String", "value: String"]),
    "Remove": ("setupRemove", []),
    "Standard": ("profileStandard", []),
    "Undo": ("sessionUndo", []),
    "Hide": ("sessionHide", []),
    "Try again": ("profileTryAgain", []),
    "Sent to {first}": ("chatSent", ["peer: String"]),
    "Disconnected": ("chatDisconnected", []),
    "Skills": ("extensionsSkills", []),
    "Files": ("shellFiles2", []),
    "Copy path": ("shellCopyPath", []),
    "6-digit code": ("hiddenDigitCode", []),
    "Verify": ("hiddenVerify", []),
    "Not now": ("hiddenNotNow", []),
    "Last seen {first}": ("hiddenLastSeen", ["age: String"]),
}

# Plural messages that callers also keep as functions of a count.
CALLABLE = {
    "chatAttachments", "chatEdits", "chatPlans", "chatQuestions", "chatReads", "chatSearches",
    "chatSkills", "chatTodos", "chatWakeups", "chatWebFetches", "chatWebSearches",
}

KEYED_ROW = re.compile(r"^\| `([a-z][A-Za-z0-9]*)` \| (.*) \|$")
TEMPLATE_ROW = re.compile(r"^\| `([a-z][A-Za-z0-9]*)` \| ([^|]*) \| (\".*\") \|$")
UNKEYED_ROW = re.compile(r"^\| (\".*?\") \| [^|]* \| [^|]* \|$")
COMPOSED = re.compile(r'^"(.*)" followed by the application identifier and "(.*)"$')


def unquote(cell):
    match = COMPOSED.match(cell)
    if match:
        return unescape(match.group(1) + APPLICATION_ID + match.group(2))
    if len(cell) < 2 or cell[0] != '"' or cell[-1] != '"':
        raise ValueError("not a quoted text: " + cell)
    return unescape(cell[1:-1])


def unescape(text):
    return text.replace("\\n", "\n")


def parse_arguments(cell):
    arguments = [part.strip() for part in cell.split(",")]
    for argument in arguments:
        if not re.fullmatch(r"[a-z][A-Za-z0-9]*: (int|String)", argument):
            raise ValueError("unreadable argument: " + argument)
    return arguments


def read_english(paths):
    """Returns {key: text} for fixed messages and {key: (arguments, template)}
    for messages with arguments, from the catalogue chapter and the English
    chapters of the given documents."""
    fixed, templates = {}, {}
    for path in paths:
        section = None
        with open(path, encoding="utf-8") as document:
            for line in document:
                line = line.rstrip("\n")
                if line.startswith("# "):
                    title = line.split(":", 1)[-1].strip()
                    if title == "Message catalogue":
                        section = "catalogue"
                    elif title.startswith("English ") and title.endswith(" messages"):
                        section = "english"
                    else:
                        section = None
                    continue
                if section == "catalogue":
                    row = TEMPLATE_ROW.match(line)
                    if row:
                        key, arguments, template = row.groups()
                        templates[key] = (parse_arguments(arguments), unquote(template))
                        continue
                    row = UNKEYED_ROW.match(line)
                    if row and unquote(row.group(1)) in UNKEYED:
                        text = unquote(row.group(1))
                        key, arguments = UNKEYED[text]
                        if arguments:
                            template = text.replace("{first}", "{" + arguments[0].split(":")[0] + "}")
                            if len(arguments) > 1:
                                template = template.replace("{second}", "{" + arguments[1].split(":")[0] + "}")
                            templates[key] = (arguments, template)
                        else:
                            fixed[key] = text
                elif section == "english":
                    row = KEYED_ROW.match(line)
                    if row:
                        fixed[row.group(1)] = unquote(row.group(2))
    overlap = set(fixed) & set(templates)
    if overlap:
        raise ValueError("keys both fixed and with arguments: " + ", ".join(sorted(overlap)))
    return fixed, templates


def to_json(locale, messages):
    """One message a line, so that a change shows as the lines it touches."""
    lines = [json.dumps(key, ensure_ascii=False) + ": " + json.dumps(value, ensure_ascii=False)
             for key, value in messages.items()]
    return '{\n"locale": "%s",\n"messages": {\n%s\n}\n}\n' % (locale, ",\n".join(lines))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("documents", nargs="+")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "en.json"))
    options = parser.parse_args()
    fixed, templates = read_english(options.documents)
    messages = {}
    for key in sorted(set(fixed) | set(templates)):
        if key in fixed:
            messages[key] = fixed[key]
            continue
        arguments, template = templates[key]
        entry = {"template": template, "arguments": arguments}
        if "plural," in template:
            entry["plural"] = True
        if key in CALLABLE:
            entry["callable"] = True
        messages[key] = entry
    with open(options.out, "w", encoding="utf-8") as out:
        out.write(to_json("en", messages))
    print(f"{len(fixed)} fixed messages, {len(templates)} with arguments", file=sys.stderr)


if __name__ == "__main__":
    main()
