#!/usr/bin/env python3
"""Finds interface texts written into the sources instead of the message
catalogue.

Reads the non-test C++ sources of the view, state and display-runner layers
as text and lists every string literal that reads as words a user would see,
unless it is one of the texts that stay English (fixed_english_texts.json) or
one a user never sees (literals_not_shown.json). A row matches by text and
file, so lines may move. Prints file:line and text of each other one and
exits 1.

  check_literals.py [--root CHECKOUT] [--fixed FILE] [--not-shown FILE] [--list]

--list prints every text the scan takes as shown, listed or not, and exits 0.
"""

import argparse
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FOLDERS = ("app/ui", "app/state", "linux_runner")

# Calls whose texts go to logs, task names or timers, never to a view.
QUIET_CALLS = {
    "logFailure", "logLine", "logWarning", "logInfo", "logDebug", "logError", "logNote",
    "g_warning", "g_message", "g_debug", "g_info", "g_critical", "g_error", "g_printerr", "g_print",
    "g_log", "g_warn_if_reached", "g_return_val_if_fail", "fprintf", "printf", "perror",
    "spawn", "spawnDetached", "withTimeout", "runBounded",
    "g_type_register_static", "g_type_register_static_simple", "g_signal_new", "g_signal_connect",
    "g_object_set", "g_object_get", "g_object_new", "g_param_spec_string", "gst_element_factory_make",
    "gst_parse_launch", "gst_bin_get_by_name", "gst_caps_from_string", "gst_structure_get_int",
    "add_css_class", "add_class", "remove_class", "get_style_context", "load_from_data",
    "g_dgettext", "insert_action_group", "add_action",
    "set_icon_name", "property_icon_name", "set_css_name", "set_data", "get_data",
    "runInBackground", "setupActionFailure", "ObjectBase", "create_pango_layout", "ca_gtk_play_for_widget",
    "formatted", "notifyPortal", "put", "JsonObjectReader", "reader", "requireLaunchUuid",
    # Comparisons with vocabulary a host or a program reports.
    "starts_with", "ends_with", "find", "rfind", "contains", "any", "compare",
    # Errors of malformed input or misuse: their texts are for logs and reports.
    "ArgumentError", "FormatError", "InvalidDataError", "CancelledError", "NotImplementedError",
}

# Not calls, though a parenthesis follows them.
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "catch", "co_return", "co_await", "decltype"}

# Setters whose argument a user sees as it stands.
TEXT_SETTERS = {
    "set_label", "set_text", "set_tooltip_text", "set_title", "set_markup", "set_placeholder_text",
    "set_tooltip_markup", "set_subtitle", "set_accessible_name", "set_accessible_description",
    "atk_object_set_name", "atk_object_set_description",
    "Label", "Button", "MenuItem", "CheckButton", "ToggleButton", "RadioButton", "Frame", "Expander",
}

FONT_FAMILIES = {"Sans", "Serif", "Monospace", "JetBrains Mono", "Noto Sans", "Noto Color Emoji", "Inter",
                 "DejaVu Sans", "DejaVu Sans Mono", "Noto Sans Mono", "Cantarell", "Roboto", "Roboto Mono"}

LITERAL = re.compile(r'(?:\b(?:u8|u|U|L))?(?:R"([^(\s]*)\((.*?)\)\1"|"((?:[^"\\\n]|\\.)*)")', re.S)
IDENT_BEFORE_PAREN = re.compile(r"([A-Za-z_][A-Za-z_0-9]*)\s*(?:<[^<>()]*>)?\s*$")


def unescape(body):
    def one(match):
        text = match.group(0)
        simple = {"n": "\n", "t": "\t", "\\": "\\", '"': '"', "'": "'", "0": "\0", "r": "\r", "a": "\a"}
        kind = text[1]
        if kind in simple and len(text) == 2:
            return simple[kind]
        if kind == "u":
            return chr(int(text[2:6], 16))
        if kind == "U":
            return chr(int(text[2:10], 16))
        if kind == "x":
            return bytes([int(text[2:], 16)]).decode("latin-1")
        return text[1:]
    raw = re.sub(r"\\(u[0-9a-fA-F]{4}|U[0-9a-fA-F]{8}|x[0-9a-fA-F]{1,2}|.)", one, body)
    # \xNN escapes spell UTF-8 bytes one at a time.
    try:
        return raw.encode("latin-1").decode("utf-8") if any(0x80 <= ord(c) < 0x100 for c in raw) else raw
    except (UnicodeEncodeError, UnicodeDecodeError):
        return raw


def blank_comments(source):
    """The source with comments and character literals turned into spaces,
    string literals kept, so offsets and lines stay."""
    out = []
    i = 0
    n = len(source)
    while i < n:
        c = source[i]
        if source.startswith("//", i):
            end = source.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", source[i:end]))
            i = end
        elif c == "R" and source.startswith('R"', i) and (i == 0 or not (source[i - 1].isalnum() or source[i - 1] == "_")
                                                        or source[i - 2:i] in ("u8",) or source[i - 1] in "uUL"):
            match = re.compile(r'R"([^(\s]*)\(').match(source, i)
            if not match:
                out.append(c)
                i += 1
                continue
            end = source.find(")" + match.group(1) + '"', match.end())
            end = n if end < 0 else end + len(match.group(1)) + 2
            out.append(source[i:end])
            i = end
        elif c == '"':
            j = i + 1
            while j < n and source[j] != '"' and source[j] != "\n":
                j += 2 if source[j] == "\\" else 1
            out.append(source[i:j + 1])
            i = j + 1
        elif c == "'" and not (i > 0 and source[i - 1].isalnum()):
            j = i + 1
            while j < n and source[j] != "'" and source[j] != "\n":
                j += 2 if source[j] == "\\" else 1
            out.append(" " * (j + 1 - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def enclosing_calls(code, offset):
    """Names of the calls whose parentheses hold `offset`, innermost first,
    looking back no further than the statement."""
    names = []
    depth = 0
    i = offset - 1
    while i >= 0:
        c = code[i]
        if c in ")]}":
            depth += 1
        elif c in "([" or (c == "{" and depth > 0):
            if depth == 0:
                if c == "(":
                    match = IDENT_BEFORE_PAREN.search(code, max(0, i - 80), i)
                    name = match.group(1) if match else ""
                    if name not in KEYWORDS:
                        names.append(name)
            else:
                depth -= 1
        elif c in ";{" and depth == 0:
            if c == "{" and i > 0:
                # A braced initializer inside a call: keep looking outwards.
                k = i - 1
                while k >= 0 and code[k] in " \t\n":
                    k -= 1
                if k >= 0 and (code[k] in "(,=" or code[k].isalnum() or code[k] in ">_"):
                    i -= 1
                    continue
            break
        i -= 1
    return names


def looks_like_code(text):
    stripped = text.strip()
    if not re.search(r"[A-Za-z]", text):
        return True
    if text in FONT_FAMILIES or text.startswith(("Vessa", "Gtk", "Gdk")) and re.fullmatch(r"[A-Za-z0-9]+", text):
        return True
    if re.fullmatch(r"[a-z0-9_.:/\-+#=@%,*?\[\]]+", text):
        return True  # identifiers, keys, paths, mime types
    if re.fullmatch(r"[a-z]+(?:[A-Z0-9][a-z0-9]*)+", stripped):
        return True  # camelCase ids
    if re.fullmatch(r"[A-Z0-9_]+|\w+_\w*", stripped):
        return True  # constants, environment and key names
    if re.search(r"[a-z-]+:\s*[^;]*;|;\s*[a-z-]+:\s|^\s*[.#@][\w-]+\s*\{", text):
        return True  # CSS
    if "monospace" in text or ("Mono" in text and "," in text):
        return True  # font family lists
    if re.fullmatch(r"[A-Z][a-z0-9]+(?:[A-Z][a-z0-9]+)+", stripped):
        return True  # type and method names
    if re.fullmatch(r"[A-Z]\w*\.\w+|[A-Z]\w*\(|[A-Z]\w*\([a-z]+: ", stripped):
        return True  # debug dumps of values
    if re.search(r"\$\(|\$\{|\$[A-Za-z_]|\b(?:printf|exec|cd|test|mkdir|rm|cat|grep|sed|tmux|ssh|sh|echo|export)\b.*[|;&>]|2>&1|/dev/null|\|\||&&", text):
        return True  # shell
    if " ! " in text or re.search(r"\b\w+=\S+ !|\bname=\w+", text):
        return True  # GStreamer pipelines
    if re.match(r"\s*(SELECT|INSERT|UPDATE|DELETE|CREATE|DROP|ALTER|PRAGMA|WITH|BEGIN|COMMIT)\b", text):
        return True
    if re.match(r"\s*<[A-Za-z/!?]", text):
        return True  # HTML and Pango markup templates
    if re.fullmatch(r"%[-+ #0-9.]*[a-zA-Z]+.*", stripped) and " " not in stripped:
        return True
    return False


def accessible_name(code, offset):
    """Whether the set_name call holding `offset` names an accessible object
    or a file filter, not a widget for the style sheet."""
    call = code.rfind("set_name", 0, offset)
    return re.search(r"(accessible\(\)|[Ff]ilter)\s*->\s*$", code[max(0, call - 40):call]) is not None


def reads_as_words(text, joined):
    stripped = text.strip()
    if re.match(r"[^A-Za-z0-9]*[A-Z]", stripped):
        return True
    if joined and re.search(r"^ +[a-z]{2,}|[a-z]{2,} +$", text):
        return True  # a word put before or after a value
    return bool(re.search(r"[A-Za-z]{2,}[,.;:]? [A-Za-z]", text))


def scan_file(path, relative, every):
    with open(path, encoding="utf-8", errors="replace") as source:
        original = source.read()
    code = blank_comments(original)
    found = []
    literals = list(LITERAL.finditer(code))
    index = 0
    while index < len(literals):
        first = literals[index]
        start = first.start()
        parts = [first]
        # Adjacent literals are one text.
        while index + 1 < len(literals) and code[parts[-1].end():literals[index + 1].start()].strip() == "":
            index += 1
            parts.append(literals[index])
        index += 1
        prefix = code[max(0, start - 2):start]
        if prefix.endswith("'") or code[max(0, start - 8):start].rstrip().endswith("#include"):
            continue
        line_start = code.rfind("\n", 0, start) + 1
        line_text = code[line_start:code.find("\n", start)]
        if line_text.lstrip().startswith(("#include", "#pragma", "#error", "#warning", "static_assert", "extern \"C\"")):
            continue
        text = "".join(unescape(part.group(3)) if part.group(3) is not None else part.group(2) for part in parts)
        every.add((text, relative))
        calls = enclosing_calls(code, start)
        named = [name for name in calls if name]
        shown = bool(named) and (named[0] in TEXT_SETTERS or named[0] == "set_name" and accessible_name(code, start))
        if looks_like_code(text):
            continue
        if any(name in QUIET_CALLS or name.startswith("log") for name in calls):
            continue
        before = code[max(0, start - 60):start]
        after = code[parts[-1].end():parts[-1].end() + 4]
        if re.search(r"[=!]=\s*$", before) or re.match(r"\s*[=!]=", after):
            continue  # compared, not shown
        declared = re.search(r"(\w+)\s*(?:\[\])?\s*=\s*$", before)
        if declared and re.search(r"Area|Log", declared.group(1)):
            continue  # log area names
        if re.search(r"operator\s*<<", code[max(0, code.rfind("\n}", 0, start)):start]):
            continue  # debug printers
        joined = re.search(r"\+\s*$", before) is not None or re.match(r"\s*\+", after) is not None
        if not shown and not reads_as_words(text, joined):
            continue
        found.append((relative, code.count("\n", 0, start) + 1, text))
    return found


def scan(root):
    """The texts taken as shown, as (file, line, text), and every literal
    text of the sources as (text, file)."""
    found = []
    every = set()
    for folder in FOLDERS:
        base = os.path.join(root, folder)
        for directory, subfolders, files in os.walk(base):
            subfolders[:] = sorted(name for name in subfolders if name not in ("tests", "test"))
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")) or name.endswith(("_test.cpp", "_test.h")):
                    continue
                path = os.path.join(directory, name)
                found.extend(scan_file(path, os.path.relpath(path, root).replace(os.sep, "/"), every))
    return found, every


def rows_of(path):
    with open(path, encoding="utf-8") as source:
        rows = json.load(source)
    for number, row in enumerate(rows):
        missing = [field for field in ("text", "file", "view", "reason") if not str(row.get(field, "")).strip()]
        if missing:
            raise SystemExit(f"{path}: row {number + 1} lacks {', '.join(missing)}")
    return {(row["text"], row["file"]) for row in rows}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.normpath(os.path.join(HERE, "..", "..")))
    parser.add_argument("--fixed", default=os.path.join(HERE, "fixed_english_texts.json"))
    parser.add_argument("--not-shown", default=os.path.join(HERE, "literals_not_shown.json"))
    parser.add_argument("--list", action="store_true")
    args = parser.parse_args()

    found, every = scan(args.root)
    if args.list:
        for file, line, text in found:
            print(f"{file}:{line}: {json.dumps(text, ensure_ascii=False)}")
        return 0
    listed = rows_of(args.fixed) | rows_of(args.not_shown)
    unlisted = [(file, line, text) for file, line, text in found if (text, file) not in listed]
    for file, line, text in unlisted:
        print(f"{file}:{line}: text outside the catalogue: {json.dumps(text, ensure_ascii=False)}")
    # A row whose text left its file would let the text come back unseen elsewhere in it.
    for text, file in sorted(listed - every, key=lambda row: (row[1], row[0])):
        print(f"{file}: listed text no longer in the source: {json.dumps(text, ensure_ascii=False)}")
    return 1 if unlisted or listed - every else 0


if __name__ == "__main__":
    sys.exit(main())
