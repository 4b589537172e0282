#!/usr/bin/env python3
"""Word checks of the complete language tables, read as data (never run):

    check_tables.py [--messages DIR] [--rules DIR] [LOCALE...]

For each complete table (default: every table that is not "*"):
- shape: the English line breaks, the English placeholders in every plural
  form, and the outer space of the fragments views join (none in the
  languages that write no space between words);
- code: every path, command, URL, file name, flag and environment name of
  the English text appears unchanged;
- register and typography: the language's rule table, <rules>/<locale>/lints.json;
- consistency: the same English text has the same translation, unless
  <rules>/<locale>/consistency.json lists the key as worded apart;
- kept English: where <rules>/<locale>/kept_english.json gives the
  language's list (key prefixes and keys), sameAsEnglish is exactly it;
  a key it lists as "respelled" reads as English words but not as the
  English text (a name the language capitalises), so it is worded instead;
- shared: where <rules>/<locale>/shared_with.json names another table and
  keys ({"pt": [...]}), each key reads letter for letter as in that table;
- spelling: every word passes hunspell with the language's Debian
  dictionary, unless <rules>/<locale>/words.txt lists it (names, codes,
  loanwords, compounds the dictionary does not build);
- script, for the languages without a dictionary (Japanese, Korean,
  Chinese): each worded text that is not a name holds a letter of the
  language's script, and its Latin words are listed in words.txt; a Chinese
  table holds no character that OpenCC's conversion to its own script
  changes, but those <rules>/<locale>/script_exceptions.json allows.
A regional table with word rules of its own (zh_Hant) is checked as its
users read it: its own texts over its language's. Prints one line per fault, `<locale>: <key>: <rule>: <detail>`, and exits 1
when there is any.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MESSAGES = os.path.join(HERE, "..", "..", "app", "l10n", "messages")

# The fragments views join to a neighbour without a separator of their own.
JOINED_AFTER = ["shellDevice"]
JOINED_BEFORE = ["commonBySigningAgreeOur", "chatRecap", "sessionComeBackLater", "sessionEditingSavedIdea"]
# Languages that write no space between words join their fragments without one.
NO_SPACES = {"ja", "ko", "zh"}

CODE_PATTERNS = [
    re.compile(r"https?://[^\s)\"”“»]+[^\s).,;:!?\"”“»]"),
    re.compile(r"(?<![\w/])~?/[\w.@-]+(?:/[\w.*@-]+)+/?"),
    re.compile(r"(?<![\w-])--[a-z][\w-]*"),
    re.compile(r"\b[\w-]+\.(?:json|jsonl|sh|toml|md|yaml|yml|conf|plist|desktop|service|txt|zip|pem|pub)\b"),
    re.compile(r"\b[A-Z][A-Z0-9]*_[A-Z0-9_]+\b"),
    re.compile(r"\bsudo [a-z][^.,;:!?\"”“)]*[^.,;:!?\"”“) ]"),
    re.compile(r"\b(?:npm run|npx|brew install|apt(?:-get)? install|pip install) [\w@./-]+"),
]


# The Debian dictionary each language's words are checked with.
DICTIONARIES = {"de": "de_DE", "nl": "nl", "fr": "fr_FR", "it": "it_IT", "es": "es_ES", "pt": "pt_BR",
                "id": "id_ID", "ru": "ru_RU", "tr": "tr_TR"}
WORD = re.compile(r"[^\W\d_]+(?:['’][^\W\d_]+)?")


def words_of(text):
    """The words of a text, without its placeholders, plural syntax and code."""
    text = re.sub(r"\{\s*\w+\s*,\s*plural\s*,", "", text)
    text = re.sub(r"\b(?:zero|one|two|few|many|other)\{", "", text)
    text = re.sub(r"\{\s*\w+\s*(?:,\s*number\s*)?\}", "", text)
    for pattern in CODE_PATTERNS:
        text = pattern.sub("", text)
    return WORD.findall(text.replace("{", " ").replace("}", " "))


# Languages without a hunspell dictionary: each worded text holds a letter
# of the language's own script, and its Latin words are only those
# <rules>/<locale>/words.txt lists (names, codes, loanwords).
SCRIPTS = {"ja": ("kana or kanji", re.compile(r"[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff]")),
           "ko": ("Hangul letter", re.compile(r"[\u1100-\u11ff\u3130-\u318f\uac00-\ud7af]")),
           "zh": ("Han character", re.compile(r"[\u3400-\u4dbf\u4e00-\u9fff]"))}
LATIN_WORD = re.compile(r"[A-Za-z]+(?:['’][A-Za-z]+)?")


def known_words(locale, rules_dir):
    path = os.path.join(rules_dir, locale, "words.txt")
    if not os.path.exists(path):
        return set()
    with open(path, encoding="utf-8") as source:
        return {line.strip() for line in source if line.strip() and not line.startswith("#")}


def check_script(locale, translated, names, rules_dir):
    what, letter = SCRIPTS[locale.split("_")[0]]
    known = known_words(locale, rules_dir)
    faults = []
    for key, text in translated.items():
        found = LATIN_WORD.findall(" ".join(words_of(text)))
        # Names, respelled names ("Esc") and texts of symbols alone ("{label}：{value}") need no letter of it.
        bare = re.sub(r"\{[^{}]*\}", "", text)
        symbols = not re.search(r"[^\W\d_]", bare)
        if key not in names and not symbols and not letter.search(bare):
            faults.append(f"{locale}: {key}: script: a worded text with no {what}")
        latin = {word for word in found if word not in known}
        for word in sorted(latin):
            faults.append(f"{locale}: {key}: script: the Latin word {word!r} is not one the list knows")
    return faults


# The Chinese tables' script: OpenCC's character conversion to the other
# script changes no character of a text, unless
# <rules>/<locale>/script_exceptions.json lists it for that key (a character
# OpenCC maps although it is right where it stands).
CONVERSIONS = {"zh": "t2s.json", "zh_Hans": "t2s.json", "zh_Hant": "s2t.json"}


def check_conversion(locale, translated, rules_dir):
    config = CONVERSIONS.get(locale)
    if config is None:
        return []
    if shutil.which("opencc") is None:
        return [f"{locale}: -: script: opencc is not installed"]
    allowed = load(os.path.join(rules_dir, locale, "script_exceptions.json"), {})
    keys = list(translated)
    lines = "\n".join(translated[key].replace("\n", " ") for key in keys) + "\n"
    result = subprocess.run(["opencc", "-c", config], input=lines, capture_output=True, text=True)
    if result.returncode != 0:
        return [f"{locale}: -: script: opencc -c {config} failed: {result.stderr.strip()}"]
    faults = []
    for key, converted in zip(keys, result.stdout.split("\n")):
        text = translated[key].replace("\n", " ")
        changed = sorted({a for a, b in zip(text, converted) if a != b} - set(allowed.get(key, "")))
        if changed or len(text) != len(converted):
            other = "Traditional" if config == "t2s.json" else "Simplified"
            faults.append(f"{locale}: {key}: script: {''.join(changed) or text!r} is {other}, which OpenCC changes")
    return faults


def check_spelling(locale, translated, rules_dir):
    dictionary = DICTIONARIES.get(locale.split("_")[0])
    if dictionary is None:
        return []
    if shutil.which("hunspell") is None:
        return [f"{locale}: -: spelling: hunspell is not installed"]
    known = known_words(locale, rules_dir)
    words = {key: words_of(text) for key, text in translated.items()}
    listed = "\n".join(word for key in words for word in words[key]) + "\n"
    result = subprocess.run(["hunspell", "-d", dictionary, "-l"], input=listed, capture_output=True, text=True)
    if result.returncode != 0:
        return [f"{locale}: -: spelling: hunspell -d {dictionary} failed: {result.stderr.strip()}"]
    unknown = set(result.stdout.split()) - known
    faults = []
    for key, found in words.items():
        for word in sorted(set(found) & unknown):
            faults.append(f"{locale}: {key}: spelling: {word!r} is not a word the dictionary or the list knows")
    return faults


def load(path, default=None):
    if not os.path.exists(path):
        return default
    with open(path, encoding="utf-8") as source:
        return json.load(source)


def template(value):
    return value["template"] if isinstance(value, dict) else value


def split_plural(text):
    """{category: body} of the first plural construct, or None."""
    match = re.search(r"\{\s*\w+\s*,\s*plural\s*,", text)
    if not match:
        return None
    forms, position = {}, match.end()
    while True:
        form = re.compile(r"\s*(\w+)\s*\{").match(text, position)
        if not form:
            return forms
        depth, index = 1, form.end()
        while depth and index < len(text):
            depth += {"{": 1, "}": -1}.get(text[index], 0)
            index += 1
        forms[form.group(1)] = text[form.end():index - 1]
        position = index


def placeholders(text):
    return set(re.findall(r"\{\s*(\w+)\s*[,}]", text))


def check_shape(key, english, text):
    faults = []
    if english.count("\n") != text.count("\n"):
        faults.append(("shape", f"{english.count(chr(10))} line breaks in English, {text.count(chr(10))} here"))
    english_forms, forms = split_plural(english), split_plural(text)
    if english_forms and forms:
        for category, body in forms.items():
            model = english_forms.get(category, english_forms.get("other", ""))
            # A "one" form may write the digit itself, as English does.
            missing = placeholders(model) - placeholders(body)
            if missing:
                faults.append(("shape", f"the {category} form lacks {sorted(missing)}"))
    return faults


def check_fragments(locale, key, text):
    if locale.split("_")[0] in NO_SPACES:
        if key in JOINED_AFTER and text.startswith(" ") or key in JOINED_BEFORE and text.endswith(" "):
            return [("shape", "a fragment joined to its neighbour carries a space the language does not write")]
        return []
    if key in JOINED_AFTER and not text.startswith(" "):
        return [("shape", "a fragment joined after a name starts with a space")]
    if key in JOINED_BEFORE and not text.endswith(" "):
        return [("shape", "a fragment joined before the next piece ends with a space")]
    return []


def check_code(english, text):
    faults = []
    for pattern in CODE_PATTERNS:
        for code in pattern.findall(english):
            if code not in text:
                faults.append(("code", f"{code!r} is not kept as written"))
    return faults


def last_change(form, other):
    """The last word of form that other words otherwise: the noun a count governs."""
    mine, theirs = re.findall(r"[^\s.,:;?!()·—]+", form), re.findall(r"[^\s.,:;?!()·—]+", other)
    changed = [word for word, their in zip(mine, theirs) if word != their]
    return changed[-1] if changed else None


def agrees(endings, text):
    """Each listed category's noun, the word it words apart from the form it is
    set against, takes that category's ending, so a form filed under the wrong
    category ("5 заметки") is caught."""
    forms = split_plural(text)
    if not forms:
        return True
    for category, rule in endings.items():
        if category not in forms or rule["against"] not in forms:
            return False
        word = last_change(forms[category], forms[rule["against"]])
        if word is None or not re.search(rule["ends"], word):
            return False
    return True


def check_lints(rules, key, english, text):
    faults = []
    for rule in rules:
        if key in rule.get("except", []):
            continue
        if "when_english" in rule and not re.search(rule["when_english"], english):
            continue
        if "forbid" in rule and re.search(rule["forbid"], text):
            faults.append(("lint", rule["name"]))
        if "require" in rule and not re.search(rule["require"], text):
            faults.append(("lint", rule["name"]))
        if "agreement" in rule and not agrees(rule["agreement"], text):
            faults.append(("lint", rule["name"]))
        if "pair" in rule:
            opening, closing = rule["pair"]
            depth = 0
            for char in text:
                depth += 1 if char == opening else -1 if char == closing else 0
                if depth < 0 or depth > 1:
                    break
            if depth != 0:
                faults.append(("lint", rule["name"]))
    return faults


def check_table(locale, messages_dir, rules_dir):
    english = {key: template(value) for key, value in load(os.path.join(messages_dir, "en.json"))["messages"].items()}
    table = load(os.path.join(messages_dir, locale + ".json"))
    translated = table.get("messages", {})
    names_of = [locale]
    if "extends" in table:
        # A regional table is read as its users see it: its own texts over its language's.
        base = load(os.path.join(messages_dir, table["extends"] + ".json"))
        translated = {**base.get("messages", {}), **translated}
        table = {"sameAsEnglish": base.get("sameAsEnglish", []), "messages": translated}
        names_of.append(base["locale"])
    rules = load(os.path.join(rules_dir, locale, "lints.json"), [])
    apart = set(load(os.path.join(rules_dir, locale, "consistency.json"), []))
    faults = []
    for key, text in translated.items():
        source = english[key]
        for rule, detail in (check_shape(key, source, text) + check_fragments(locale, key, text) +
                             check_code(source, text) + check_lints(rules, key, source, text)):
            faults.append(f"{locale}: {key}: {rule}: {detail}")
    by_english = {}
    for key, text in translated.items():
        if key not in apart:
            by_english.setdefault(english[key], {}).setdefault(text, []).append(key)
    faults += check_spelling(locale, translated, rules_dir)
    faults += check_conversion(locale, translated, rules_dir)
    if locale.split("_")[0] in SCRIPTS:
        names = {key for name in names_of for key in load(os.path.join(messages_dir, name + ".names.json"), [])}
        names |= set(load(os.path.join(rules_dir, locale, "kept_english.json"), {}).get("respelled", []))
        faults += check_script(locale, translated, names, rules_dir)
    kept = load(os.path.join(rules_dir, locale, "kept_english.json"))
    if kept is not None:
        listed = {key for group in ("keys", "unkeyed", "joined") for key in kept.get(group, [])}
        listed |= {key for key in english if any(key.startswith(prefix) for prefix in kept.get("prefixes", []))}
        respelled = set(kept.get("respelled", []))
        same = set(table.get("sameAsEnglish", []))
        for key in sorted(respelled & same):
            faults.append(f"{locale}: {key}: kept English: the language spells it apart from the English text")
        for key in sorted(listed - respelled - same):
            faults.append(f"{locale}: {key}: kept English: the language keeps it English")
        for key in sorted(same - listed):
            faults.append(f"{locale}: {key}: kept English: the language translates it")
    for other, keys in load(os.path.join(rules_dir, locale, "shared_with.json"), {}).items():
        theirs = load(os.path.join(messages_dir, other + ".json"))
        for key in keys:
            mine = translated.get(key, english[key])
            their = theirs.get("messages", {}).get(key, english[key])
            if mine != their:
                faults.append(f"{locale}: {key}: shared: {mine!r} is not {other}'s {their!r}")
    for source, texts in by_english.items():
        if len(texts) > 1:
            keys = sorted(key for group in texts.values() for key in group)
            faults.append(f"{locale}: {keys[0]}: consistency: {source!r} has {len(texts)} translations "
                          f"({', '.join(keys)})")
    return faults


def complete_tables(messages_dir, rules_dir=HERE):
    locales = []
    for name in sorted(os.listdir(messages_dir)):
        if not name.endswith(".json") or name.count(".") != 1 or name == "en.json":
            continue
        table = load(os.path.join(messages_dir, name))
        locale = name[:-len(".json")]
        # A regional table is checked where it has word rules of its own.
        if "extends" in table and os.path.exists(os.path.join(rules_dir, locale, "lints.json")):
            if load(os.path.join(messages_dir, table["extends"] + ".json")).get("sameAsEnglish") != "*":
                locales.append(locale)
        elif "extends" not in table and table.get("sameAsEnglish") != "*":
            locales.append(locale)
    return locales


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--messages", default=MESSAGES)
    parser.add_argument("--rules", default=HERE)
    parser.add_argument("locales", nargs="*")
    options = parser.parse_args()
    faults = []
    for locale in options.locales or complete_tables(options.messages, options.rules):
        faults += check_table(locale, options.messages, options.rules)
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
