#!/usr/bin/env python3
"""Writes the message catalogue from the message files in this folder (see
README.md): the interface `AppLocalizations` with one accessor per message,
one class per locale, and each locale's table as constant data. Templates
are tokenised here, so the program never parses one.

    gen_catalogue.py --messages DIR --out DIR [--list-outputs]
    gen_catalogue.py --messages DIR --catalogue-dump FILE

Fails, naming the table and key, when a table lacks a key, a template's
placeholders differ from English, a plural has no other form, or a text
that callers match against differs from English.
"""

import argparse
import hashlib
import json
import os
import re
import sys

# Locales in the order the interface offers them; a class per locale, and a
# source file per language.
LOCALES = ["de", "en", "es", "fr", "id", "it", "ja", "ko", "nl", "pt", "pt_BR", "ru", "tr", "zh",
           "zh_Hans", "zh_Hant"]
# Callers strip or join these texts as they stand, in every language.
SAME_IN_EVERY_TABLE = ["chatBadState", "chatText5", "chatText6"]
CATEGORIES = ["zero", "one", "two", "few", "many", "other"]
# Arguments whose only caller passes a fixed limit: a language may write the
# limit out instead, and must then write that number.
FIXED_LIMITS = {("reachableEndpointsFull", "limit"): "8", ("sessionSavedDeviceOnlyProject", "limit"): "50",
                ("sessionIdeaTooLongCharacters", "limit"): "4000"}
# The plural categories each language's CLDR rule (as ICU 72 has it) picks
# for some whole number; "other" is always there.
WHOLE_NUMBER_CATEGORIES = {
    "de": {"one", "other"}, "en": {"one", "other"}, "nl": {"one", "other"}, "tr": {"one", "other"},
    "es": {"one", "many", "other"}, "fr": {"one", "many", "other"}, "it": {"one", "many", "other"},
    "pt": {"one", "many", "other"}, "ru": {"one", "few", "many", "other"},
    "id": {"other"}, "ja": {"other"}, "ko": {"other"}, "zh": {"other"},
}
# Languages whose rule puts more whole numbers than 1 into "one" (French and
# Portuguese 0, Russian 21, 31, …): their "one" form must show the count.
ONE_IS_MORE_THAN_ONE = {"fr", "pt", "ru"}
# Forms chosen for an exact number before the rule is asked.
EXACT_FORMS = {"zero", "one", "two"}
# Members of AppLocalizations that no message may hide.
RESERVED = {"localeName", "delegate", "supportedLocales", "of", "table", "fixedText", "assemble"}

LITERAL, ARGUMENT, NUMBER, PLURAL, FORM = range(5)
KIND_NAMES = ["literal", "spliced", "number", "plural", "form"]


class CatalogueError(Exception):
    pass


def class_name(locale):
    return "AppLocalizations" + "".join(part[:1].upper() + part[1:].lower() for part in locale.split("_"))


def symbol_prefix(locale):
    parts = locale.split("_")
    return parts[0] + "".join(part[:1].upper() + part[1:].lower() for part in parts[1:])


# ---------------------------------------------------------------- templates

NAME = re.compile(r"[A-Za-z][A-Za-z0-9]*")


def parse_template(template, where):
    """Returns a list of nodes: ("literal", text), ("argument", name),
    ("number", name), ("plural", name, {category: nodes})."""
    nodes, position = parse_sequence(template, 0, where, nested=False)
    assert position == len(template)
    return nodes


def parse_sequence(template, position, where, nested):
    nodes, literal = [], []
    while position < len(template):
        char = template[position]
        if char == "{":
            if literal:
                nodes.append(("literal", "".join(literal)))
                literal = []
            node, position = parse_placeholder(template, position + 1, where)
            nodes.append(node)
        elif char == "}":
            if nested:
                break
            raise CatalogueError(f"{where}: unmatched '}}' at {position}")
        else:
            literal.append(char)
            position += 1
    else:
        if nested:
            raise CatalogueError(f"{where}: a plural form is not closed")
    if literal:
        nodes.append(("literal", "".join(literal)))
    return nodes, position


def skip_spaces(template, position):
    while position < len(template) and template[position] == " ":
        position += 1
    return position


def expect(template, position, char, where):
    position = skip_spaces(template, position)
    if position >= len(template) or template[position] != char:
        raise CatalogueError(f"{where}: expected '{char}' at {position}")
    return position + 1


def parse_placeholder(template, position, where):
    position = skip_spaces(template, position)
    name = NAME.match(template, position)
    if not name:
        raise CatalogueError(f"{where}: a placeholder without a name at {position}")
    position = skip_spaces(template, name.end())
    if position < len(template) and template[position] == "}":
        return ("argument", name.group()), position + 1
    position = expect(template, position, ",", where)
    position = skip_spaces(template, position)
    kind = NAME.match(template, position)
    if not kind or kind.group() not in ("number", "plural"):
        raise CatalogueError(f"{where}: only number and plural placeholders are known")
    position = kind.end()
    if kind.group() == "number":
        return ("number", name.group()), expect(template, position, "}", where)
    position = expect(template, position, ",", where)
    forms = {}
    while True:
        position = skip_spaces(template, position)
        if position < len(template) and template[position] == "}":
            position += 1
            break
        category = NAME.match(template, position)
        if not category or category.group() not in CATEGORIES:
            raise CatalogueError(f"{where}: unknown plural form at {position}")
        if category.group() in forms:
            raise CatalogueError(f"{where}: plural form {category.group()} given twice")
        position = expect(template, category.end(), "{", where)
        body, position = parse_sequence(template, position, where, nested=True)
        forms[category.group()] = body
        position += 1
    if "other" not in forms:
        raise CatalogueError(f"{where}: the plural of {name.group()} has no other form")
    return ("plural", name.group(), forms), position


def placeholder_uses(nodes, uses=None):
    """{name: set of ways it is used} for every placeholder in the nodes."""
    uses = {} if uses is None else uses
    for node in nodes:
        if node[0] == "literal":
            continue
        uses.setdefault(node[1], set()).add(node[0])
        if node[0] == "plural":
            for body in node[2].values():
                placeholder_uses(body, uses)
    return uses


# ---------------------------------------------------------------- message files

def load_json(path):
    with open(path, encoding="utf-8") as source:
        try:
            return json.load(source)
        except json.JSONDecodeError as error:
            raise CatalogueError(f"{os.path.basename(path)}: {error}")


def read_english(directory):
    data = load_json(os.path.join(directory, "en.json"))
    fixed, templates = [], []
    for key, value in data["messages"].items():
        where = f"en.json: {key}"
        if not re.fullmatch(r"[a-z][A-Za-z0-9]*", key) or key in RESERVED:
            raise CatalogueError(f"{where}: not a usable member name")
        if isinstance(value, str):
            fixed.append((key, value))
            continue
        unknown = set(value) - {"template", "arguments", "plural", "callable"}
        if unknown:
            raise CatalogueError(f"{where}: unknown fields {sorted(unknown)}")
        arguments = []
        for argument in value["arguments"]:
            match = re.fullmatch(r"([a-z][A-Za-z0-9]*): (int|String)", argument)
            if not match:
                raise CatalogueError(f"{where}: unreadable argument {argument!r}")
            arguments.append((match.group(1), match.group(2)))
        nodes = parse_template(value["template"], where)
        uses = placeholder_uses(nodes)
        types = dict(arguments)
        if set(uses) != set(types):
            raise CatalogueError(f"{where}: the template uses {sorted(uses)}, the arguments are {sorted(types)}")
        for name, ways in uses.items():
            if ways & {"number", "plural"} and types[name] != "int":
                raise CatalogueError(f"{where}: {name} is counted but is not an int")
        is_plural = any("plural" in ways for ways in uses.values())
        if bool(value.get("plural")) != is_plural:
            raise CatalogueError(f"{where}: the plural mark does not match the template")
        if value.get("callable") and [t for _, t in arguments] != ["int"]:
            raise CatalogueError(f"{where}: only a message of one count can be callable")
        templates.append({"key": key, "arguments": arguments, "template": value["template"],
                          "callable": bool(value.get("callable"))})
    return fixed, templates


def read_tables(directory, fixed, templates):
    """Every locale's texts, resolved: {locale: (fixed texts, template texts)}
    in the order of the English messages."""
    english_fixed = dict(fixed)
    english_templates = {entry["key"]: entry["template"] for entry in templates}
    files = {}
    for locale in LOCALES:
        path = os.path.join(directory, locale + ".json")
        if not os.path.exists(path):
            raise CatalogueError(f"{locale}.json: the table of {locale} is missing")
        data = load_json(path)
        if data.get("locale") != locale:
            raise CatalogueError(f"{locale}.json: names the locale {data.get('locale')!r}")
        files[locale] = data

    resolved = {"en": (english_fixed, english_templates)}

    def resolve(locale):
        if locale in resolved:
            return resolved[locale]
        data = files[locale]
        name = f"{locale}.json"
        messages = data.get("messages", {})
        unknown = set(data) - {"locale", "extends", "sameAsEnglish", "messages"}
        if unknown:
            raise CatalogueError(f"{name}: unknown fields {sorted(unknown)}")
        for key in messages:
            if key not in english_fixed and key not in english_templates:
                raise CatalogueError(f"{name}: {key} is not an English message")
        if "extends" in data:
            if "sameAsEnglish" in data:
                raise CatalogueError(f"{name}: a table that extends another takes its other texts from it")
            if data["extends"] not in files or data["extends"] == locale:
                raise CatalogueError(f"{name}: extends an unknown table {data['extends']!r}")
            base_fixed, base_templates = resolve(data["extends"])
            base = {**base_fixed, **base_templates}
        else:
            same = data.get("sameAsEnglish", [])
            if same == "*":
                # Untranslated or complete: a table half in English cannot land.
                if messages:
                    raise CatalogueError(f"{name}: a table marked untranslated (\"*\") holds translations; "
                                         "list the English ones by key")
                same = [key for key in list(english_fixed) + list(english_templates) if key not in messages]
            else:
                names = read_names(directory, locale)
                for key, text in messages.items():
                    english = english_fixed.get(key, english_templates.get(key))
                    if text == english and key not in names:
                        raise CatalogueError(f"{name}: {key} is the English text; list it in sameAsEnglish "
                                             f"or, as a name or code, in {locale}.names.json")
            both = set(same) & set(messages)
            if both:
                raise CatalogueError(f"{name}: {sorted(both)[0]} is both translated and marked as English")
            base = {}
            for key in same:
                if key in english_fixed:
                    base[key] = english_fixed[key]
                elif key in english_templates:
                    base[key] = english_templates[key]
                else:
                    raise CatalogueError(f"{name}: {key} is not an English message")
        texts = {**base, **messages}
        table_fixed, table_templates = {}, {}
        for key, english in english_fixed.items():
            if key not in texts:
                raise CatalogueError(f"{name}: the table lacks {key}")
            if not isinstance(texts[key], str):
                raise CatalogueError(f"{name}: {key} must be a text")
            table_fixed[key] = texts[key]
        for key, english in english_templates.items():
            if key not in texts:
                raise CatalogueError(f"{name}: the table lacks {key}")
            template = texts[key]
            if not isinstance(template, str):
                raise CatalogueError(f"{name}: {key} must be a template text")
            where = f"{name}: {key}"
            nodes = parse_template(template, where)
            uses = placeholder_uses(nodes)
            english_uses = placeholder_uses(parse_template(english, "en.json"))
            written_out = {argument for argument in set(english_uses) - set(uses) if (key, argument) in FIXED_LIMITS}
            for argument in written_out:
                if FIXED_LIMITS[(key, argument)] not in template:
                    raise CatalogueError(f"{where}: leaves out {argument} but does not write its limit "
                                         f"{FIXED_LIMITS[(key, argument)]}")
            if set(uses) | written_out != set(english_uses):
                raise CatalogueError(
                    f"{where}: placeholders {sorted(uses)} differ from English {sorted(english_uses)}")
            for argument, ways in english_uses.items():
                if "plural" in ways and "plural" not in uses.get(argument, set()):
                    raise CatalogueError(f"{where}: English counts {argument} with a plural; so must the table")
            # English texts a table keeps are checked as English.
            if key in messages:
                check_plural_forms(nodes, locale, where)
            table_templates[key] = template
        for key in SAME_IN_EVERY_TABLE:
            table = table_fixed if key in table_fixed else table_templates
            english = english_fixed.get(key, english_templates.get(key))
            if table[key] != english:
                raise CatalogueError(f"{name}: {key} must stay {english!r} as in English")
        resolved[locale] = (table_fixed, table_templates)
        return resolved[locale]

    for locale in LOCALES:
        resolve(locale)
    parents = {locale: files[locale].get("extends") for locale in LOCALES if locale != "en"}
    return {locale: resolved[locale] for locale in LOCALES}, parents


def read_names(directory, locale):
    """The keys whose text is the English one because it is a name, a code
    or a word the language takes as it is: <locale>.names.json, a list."""
    path = os.path.join(directory, locale + ".names.json")
    if not os.path.exists(path):
        return set()
    names = load_json(path)
    if not isinstance(names, list) or not all(isinstance(key, str) for key in names):
        raise CatalogueError(f"{locale}.names.json: must be a list of keys")
    return set(names)


def plural_nodes(nodes):
    for node in nodes:
        if node[0] == "plural":
            yield node
            for body in node[2].values():
                yield from plural_nodes(body)


def literal_text(nodes):
    return "".join(node[1] for node in nodes if node[0] == "literal")


def check_plural_forms(nodes, locale, where):
    """Forms the language's rule can pick, and a "one" that shows its count
    where "one" holds more numbers than 1."""
    language = locale.split("_")[0]
    picked = WHOLE_NUMBER_CATEGORIES.get(language)
    if picked is None:
        return
    for _, name, forms in plural_nodes(nodes):
        for category in forms:
            if category not in picked and category not in EXACT_FORMS:
                raise CatalogueError(f"{where}: the {language} rule never picks {category} for a whole number")
        if language in ONE_IS_MORE_THAN_ONE and "one" in forms:
            one = forms["one"]
            if name not in placeholder_uses(one) or re.search(r"(?<![0-9])1(?![0-9])", literal_text(one)):
                raise CatalogueError(f"{where}: the one form of {name} must show the count, not the digit 1")


def check_counted_arguments(tables, templates):
    types = {entry["key"]: dict(entry["arguments"]) for entry in templates}
    for locale, (_, table_templates) in tables.items():
        for key, template in table_templates.items():
            for name, ways in placeholder_uses(parse_template(template, key)).items():
                if ways & {"number", "plural"} and types[key][name] != "int":
                    raise CatalogueError(f"{locale}.json: {key}: {name} is counted but is not an int")


# ---------------------------------------------------------------- table data

class TableData:
    """A locale's texts and tokens as the program reads them."""

    def __init__(self, fixed, templates, english_templates):
        self.text = bytearray()
        self.fixed_offsets = []
        for _, value in fixed:
            self.fixed_offsets.append(len(self.text))
            self.text += value.encode("utf-8") + b"\0"
        self.fixed_offsets.append(len(self.text))
        self.literals = {}
        self.tokens = []
        self.template_offsets = []
        for entry in english_templates:
            self.template_offsets.append(len(self.tokens))
            argument_index = {name: index for index, (name, _) in enumerate(entry["arguments"])}
            self.encode(parse_template(templates[entry["key"]], entry["key"]), argument_index)
        self.template_offsets.append(len(self.tokens))

    def literal(self, text):
        data = text.encode("utf-8")
        if len(data) > 0xFFFF:
            raise CatalogueError("a literal longer than 65535 bytes")
        if data not in self.literals:
            self.literals[data] = len(self.text)
            self.text += data
        return self.literals[data], len(data)

    def encode(self, nodes, argument_index):
        for node in nodes:
            if node[0] == "literal":
                offset, length = self.literal(node[1])
                self.tokens.append((LITERAL, 0, length, offset))
            elif node[0] == "argument":
                self.tokens.append((ARGUMENT, argument_index[node[1]], 0, 0))
            elif node[0] == "number":
                self.tokens.append((NUMBER, argument_index[node[1]], 0, 0))
            else:
                plural_at = len(self.tokens)
                self.tokens.append(None)
                for category in CATEGORIES:
                    if category not in node[2]:
                        continue
                    form_at = len(self.tokens)
                    self.tokens.append(None)
                    self.encode(node[2][category], argument_index)
                    self.tokens[form_at] = (FORM, CATEGORIES.index(category), len(self.tokens) - form_at - 1, 0)
                self.tokens[plural_at] = (PLURAL, argument_index[node[1]], len(self.tokens) - plural_at - 1, 0)
        if len(self.tokens) > 0xFFFF:
            raise CatalogueError("too many template tokens")

    def digest(self):
        hasher = hashlib.sha256(bytes(self.text))
        hasher.update(repr((self.fixed_offsets, self.tokens, self.template_offsets)).encode())
        return hasher.hexdigest()


def cpp_string(data):
    """A C++ literal of UTF-8 bytes; non-ASCII characters stay as written."""
    out = ['"']
    for char in data.decode("utf-8"):
        if char == '"':
            out.append('\\"')
        elif char == "\\":
            out.append("\\\\")
        elif char == "\n":
            out.append("\\n")
        elif ord(char) < 0x20 or ord(char) == 0x7F:
            out.append("\\%03o" % ord(char))
        else:
            out.append(char)
    out.append('"')
    return "".join(out)


def emit_numbers(values, per_line=12):
    lines = []
    for start in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(value) for value in values[start:start + per_line]) + ",")
    return "\n".join(lines)


def emit_table_data(prefix, data, fixed, templates):
    lines = [f"extern const char {prefix}Text[];", f"const char {prefix}Text[] ="]
    for index, (key, _) in enumerate(fixed):
        begin, end = data.fixed_offsets[index], data.fixed_offsets[index + 1] - 1
        lines.append(f"    /* {key} */ {cpp_string(data.text[begin:end])} \"\\0\"")
    for literal in data.literals:
        lines.append("    " + cpp_string(literal))
    lines[-1] += ";"
    lines.append(f"extern const std::uint32_t {prefix}FixedOffsets[];")
    lines.append(f"const std::uint32_t {prefix}FixedOffsets[] = {{\n{emit_numbers(data.fixed_offsets)}\n}};")
    token_lines = []
    for index, entry in enumerate(templates):
        token_lines.append(f"    // {entry['key']}")
        for kind, argument, length, offset in data.tokens[data.template_offsets[index]:data.template_offsets[index + 1]]:
            token_lines.append(f"    {{MessageToken::{KIND_NAMES[kind]}, {argument}, {length}, {offset}}},")
    tokens = "\n".join(token_lines)
    lines.append(f"extern const MessageToken {prefix}Tokens[];")
    lines.append(f"const MessageToken {prefix}Tokens[] = {{\n{tokens}\n}};")
    lines.append(f"extern const std::uint32_t {prefix}TemplateOffsets[];")
    lines.append(f"const std::uint32_t {prefix}TemplateOffsets[] = {{\n{emit_numbers(data.template_offsets)}\n}};")
    return "\n".join(lines)


# ---------------------------------------------------------------- sources

HEADER_NOTE = "// Generated by l10n/messages/gen_catalogue.py from the message files; edit those."


def cpp_parameter(name, type_name):
    return ("std::int64_t " if type_name == "int" else "std::string_view ") + name


def interface_header(fixed, templates):
    lines = [
        "#pragma once",
        HEADER_NOTE,
        "",
        "#include <cstddef>",
        "#include <cstdint>",
        "#include <functional>",
        "#include <initializer_list>",
        "#include <memory>",
        "#include <string>",
        "#include <string_view>",
        "#include <vector>",
        "",
        '#include "l10n/app_locale.h"',
        '#include "l10n/message_table.h"',
        "",
        "namespace vessa {",
        "",
        "class AppLocalizationsDelegate;",
        "class L10nContext;",
        "",
        "// The message catalogue: every text the program shows, one member per",
        "// message, the same members in every language. Fixed texts are views of",
        "// constant data (NUL-terminated); messages with arguments assemble a new",
        "// string. An instance is immutable and may be kept; main loop only.",
        "class AppLocalizations {",
        " public:",
        f"  static constexpr std::size_t fixedMessageCount = {len(fixed)};",
        f"  static constexpr std::size_t templateMessageCount = {len(templates)};",
        "",
        "  AppLocalizations(const AppLocalizations&) = delete;",
        "  AppLocalizations& operator=(const AppLocalizations&) = delete;",
        "  virtual ~AppLocalizations();",
        "",
        "  // \"de\", \"pt_BR\", \"zh_Hant\": the locale this catalogue was made for.",
        "  const std::string& localeName() const noexcept { return localeName_; }",
        "  const MessageTable& table() const noexcept { return *table_; }",
        "",
        "  // Registers the catalogue with the root's localization scope.",
        "  static const AppLocalizationsDelegate delegate;",
        "  // The locales offered, in the order the root lists them.",
        "  static const std::vector<AppLocale>& supportedLocales();",
        "  // The catalogue in the context's scope; StateError outside any scope.",
        "  static const AppLocalizations& of(const L10nContext& context);",
        "",
    ]
    for index, (key, _) in enumerate(fixed):
        lines.append(f"  std::string_view {key}() const noexcept {{ return fixedText({index}); }}")
    lines.append("")
    for entry in templates:
        parameters = ", ".join(cpp_parameter(name, type_name) for name, type_name in entry["arguments"])
        lines.append(f"  std::string {entry['key']}({parameters}) const;")
    lines.append("")
    lines.append("  // Count messages that callers keep as functions, bound to this catalogue's")
    lines.append("  // texts and locale rather than to the instance.")
    for entry in templates:
        if entry["callable"]:
            lines.append(f"  std::function<std::string(std::int64_t)> {entry['key']}Callable() const;")
    lines += [
        "",
        " protected:",
        "  AppLocalizations(std::string localeName, const MessageTable& table);",
        "",
        " private:",
        "  std::string_view fixedText(std::size_t id) const noexcept {",
        "    auto begin = table_->fixedOffsets[id];",
        "    return {table_->text + begin, table_->fixedOffsets[id + 1] - begin - 1};",
        "  }",
        "  std::string assemble(std::size_t id, std::initializer_list<MessageArgument> arguments) const;",
        "",
        "  std::string localeName_;",
        "  const MessageTable* table_;",
        "};",
        "",
        "// A new catalogue for the locale; UnsupportedError for a language the",
        "// catalogue has no table for.",
        "std::shared_ptr<const AppLocalizations> lookupAppLocalizations(const AppLocale& locale);",
        "",
        "// The English catalogue, made once: for texts that stay English where",
        "// they are made (logged, compared, sent) and are worded again where shown.",
        "const AppLocalizations& englishAppLocalizations();",
        "",
        "}  // namespace vessa",
        "",
    ]
    return "\n".join(lines)


def interface_source(templates):
    lines = [
        HEADER_NOTE,
        '#include "l10n/gen/app_localizations.h"',
        "",
        "#include <utility>",
        "",
        '#include "l10n/message_assembly.h"',
        "",
        "namespace vessa {",
        "",
        "AppLocalizations::AppLocalizations(std::string localeName, const MessageTable& table)",
        "    : localeName_(std::move(localeName)), table_(&table) {}",
        "",
        "AppLocalizations::~AppLocalizations() = default;",
        "",
        "std::string AppLocalizations::assemble(std::size_t id, std::initializer_list<MessageArgument> arguments) const {",
        "  return assembleMessage(*table_, localeName_, id, arguments);",
        "}",
        "",
    ]
    for index, entry in enumerate(templates):
        parameters = ", ".join(cpp_parameter(name, type_name) for name, type_name in entry["arguments"])
        names = ", ".join(name for name, _ in entry["arguments"])
        lines.append(f"std::string AppLocalizations::{entry['key']}({parameters}) const {{ "
                     f"return assemble({index}, {{{names}}}); }}")
    lines.append("")
    for index, entry in enumerate(templates):
        if entry["callable"]:
            lines += [
                f"std::function<std::string(std::int64_t)> AppLocalizations::{entry['key']}Callable() const {{",
                f"  return [table = table_, localeName = localeName_](std::int64_t count) {{",
                f"    return assembleMessage(*table, localeName, {index}, {{MessageArgument(count)}});",
                "  };",
                "}",
            ]
    lines += ["", "}  // namespace vessa", ""]
    return "\n".join(lines)


def language_files(language, locales, tables, parents, templates, emitted):
    """The header and source of one language: its classes and tables.
    `emitted` maps a table digest to the prefix of the arrays that hold it,
    so identical tables share one copy."""
    header = ["#pragma once", HEADER_NOTE, "", '#include "l10n/gen/app_localizations.h"', "", "namespace vessa {", ""]
    source = [HEADER_NOTE, f'#include "l10n/gen/app_localizations_{language}.h"', "", "#include <utility>", "",
              "namespace vessa {", "", "namespace message_data {"]
    references = []
    declared = set()
    for locale in locales:
        parent = parents.get(locale)
        base = class_name(parent) if parent else "AppLocalizations"
        name = class_name(locale)
        header += [
            f"class {name} : public {base} {{",
            " public:",
            f"  explicit {name}(std::string localeName);",
            "",
            " protected:",
            f"  {name}(std::string localeName, const MessageTable& table);",
            "};",
            "",
        ]
        table_fixed, table_templates = tables[locale]
        data = TableData(list(table_fixed.items()), table_templates, templates)
        digest = data.digest()
        prefix = symbol_prefix(locale)
        if digest in emitted:
            shared = emitted[digest]
            if shared[1] != language and shared[0] not in declared:
                declared.add(shared[0])
                source += [f"extern const char {shared[0]}Text[];",
                           f"extern const std::uint32_t {shared[0]}FixedOffsets[];",
                           f"extern const MessageToken {shared[0]}Tokens[];",
                           f"extern const std::uint32_t {shared[0]}TemplateOffsets[];"]
            arrays, text_size, token_count = shared[0], shared[2], shared[3]
        else:
            source.append(emit_table_data(prefix, data, list(table_fixed.items()), templates))
            emitted[digest] = (prefix, language, len(data.text), len(data.tokens))
            arrays, text_size, token_count = prefix, len(data.text), len(data.tokens)
        references.append((locale, name, base, prefix, arrays, text_size, token_count))
    source.append("")
    for locale, name, base, prefix, arrays, text_size, token_count in references:
        source.append(f"const MessageTable {prefix}Messages{{{arrays}Text, {text_size}, {arrays}FixedOffsets, "
                      f"{arrays}Tokens, {token_count}, {arrays}TemplateOffsets}};")
    source += ["", "}  // namespace message_data", ""]
    for locale, name, base, prefix, arrays, text_size, token_count in references:
        source += [
            f"{name}::{name}(std::string localeName)",
            f"    : {base}(std::move(localeName), message_data::{prefix}Messages) {{}}",
            f"{name}::{name}(std::string localeName, const MessageTable& table)",
            f"    : {base}(std::move(localeName), table) {{}}",
            "",
        ]
    header += ["}  // namespace vessa", ""]
    source += ["}  // namespace vessa", ""]
    return "\n".join(header), "\n".join(source)


def languages():
    grouped = {}
    for locale in LOCALES:
        grouped.setdefault(locale.split("_")[0], []).append(locale)
    return grouped


def outputs(out):
    files = [os.path.join(out, "l10n", "gen", "app_localizations.h"),
             os.path.join(out, "l10n", "gen", "app_localizations.cpp")]
    for language in languages():
        files.append(os.path.join(out, "l10n", "gen", f"app_localizations_{language}.h"))
        files.append(os.path.join(out, "l10n", "gen", f"app_localizations_{language}.cpp"))
    return files


def write_if_changed(path, content):
    """Leaves an unchanged file alone so that its dependants are not rebuilt."""
    try:
        with open(path, encoding="utf-8") as existing:
            if existing.read() == content:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as target:
        target.write(content)


def catalogue_dump(fixed, templates):
    """A program for the checks: prints a table's texts as JSON strings.

        catalogue_dump [--locale L] --key K [--args A...]
            the message with its arguments in order (a text argument not
            given shows as `{name}`)
        catalogue_dump [--locale L]
            reads lines `key [int...]` (the counts in order, text arguments
            as `{name}`) and answers each; `*` lists the keys

    L is a table's name ("de", "pt_BR", "zh_Hant") or a locale ("de_AT")."""
    lines = [
        HEADER_NOTE,
        "#include <cstdint>",
        "#include <cstdio>",
        "#include <exception>",
        "#include <iostream>",
        "#include <memory>",
        "#include <sstream>",
        "#include <string>",
        "#include <vector>",
        "",
        '#include "l10n/gen/app_localizations.h"',
        "",
        "namespace {",
        "",
        "const char* const keys[] = {",
    ]
    lines += [f'    "{key}",' for key, _ in fixed] + [f'    "{entry["key"]}",' for entry in templates]
    lines += [
        "};",
        "",
        "std::string json(const std::string& text) {",
        '  std::string out = "\\"";',
        "  for (unsigned char c : text) {",
        "    if (c == '\"' || c == '\\\\') {",
        "      out += '\\\\';",
        "      out += static_cast<char>(c);",
        "    } else if (c < 0x20) {",
        "      char escaped[8];",
        '      std::snprintf(escaped, sizeof escaped, "\\\\u%04x", c);',
        "      out += escaped;",
        "    } else {",
        "      out += static_cast<char>(c);",
        "    }",
        "  }",
        '  return out + "\\"";',
        "}",
        "",
        "// The counts in order; text arguments show as {name}.",
        "bool render(const vessa::AppLocalizations& l10n, const std::string& key, const std::vector<std::int64_t>& ints,",
        "            std::string& out) {",
    ]
    for key, _ in fixed:
        lines.append(f'  if (key == "{key}") return out = l10n.{key}(), true;')
    for entry in templates:
        arguments, count = [], 0
        for name, type_name in entry["arguments"]:
            if type_name == "int":
                arguments.append(f"ints.at({count})")
                count += 1
            else:
                arguments.append(f'"{{{name}}}"')
        lines.append(f'  if (key == "{entry["key"]}") return out = l10n.{entry["key"]}({", ".join(arguments)}), true;')
    lines += [
        "  return false;",
        "}",
        "",
        "// Every argument in order, counts as digits; a text not given shows as {name}.",
        "std::string given(const std::vector<std::string>& args, std::size_t index, const char* name) {",
        '  return index < args.size() ? args[index] : "{" + std::string(name) + "}";',
        "}",
        "",
        "bool renderGiven(const vessa::AppLocalizations& l10n, const std::string& key, const std::vector<std::string>& args,",
        "                 std::string& out) {",
    ]
    for key, _ in fixed:
        lines.append(f'  if (key == "{key}") return out = l10n.{key}(), true;')
    for entry in templates:
        arguments = []
        for index, (name, type_name) in enumerate(entry["arguments"]):
            if type_name == "int":
                arguments.append(f"std::stoll(args.at({index}))")
            else:
                arguments.append(f'given(args, {index}, "{name}")')
        lines.append(f'  if (key == "{entry["key"]}") return out = l10n.{entry["key"]}({", ".join(arguments)}), true;')
    lines += [
        "  return false;",
        "}",
        "",
        "// \"pt_BR\", \"zh_Hant\", \"de_AT\": a four-letter part is a script, a two-letter one a country.",
        "vessa::AppLocale localeOf(const std::string& name) {",
        "  vessa::AppLocale locale;",
        "  std::istringstream parts(name);",
        "  std::string part;",
        "  std::getline(parts, locale.languageCode, '_');",
        "  while (std::getline(parts, part, '_')) {",
        "    if (part.size() == 4) {",
        "      locale.scriptCode = part;",
        "    } else {",
        "      locale.countryCode = part;",
        "    }",
        "  }",
        "  return locale;",
        "}",
        "",
        "}  // namespace",
        "",
        "int main(int argc, char** argv) {",
        '  std::string locale = "en";',
        "  std::string key;",
        "  std::vector<std::string> args;",
        "  for (int i = 1; i < argc; ++i) {",
        "    const std::string option = argv[i];",
        '    if (option == "--locale" && i + 1 < argc) {',
        "      locale = argv[++i];",
        '    } else if (option == "--key" && i + 1 < argc) {',
        "      key = argv[++i];",
        '    } else if (option == "--args") {',
        "      while (i + 1 < argc) args.push_back(argv[++i]);",
        "    } else {",
        '      std::cerr << "usage: catalogue_dump [--locale L] [--key K [--args A...]]\\n";',
        "      return 2;",
        "    }",
        "  }",
        "  std::shared_ptr<const vessa::AppLocalizations> l10n;",
        "  try {",
        "    l10n = vessa::lookupAppLocalizations(localeOf(locale));",
        "  } catch (const std::exception& error) {",
        "    std::cerr << error.what() << '\\n';",
        "    return 1;",
        "  }",
        "  if (!key.empty()) {",
        "    std::string text;",
        "    try {",
        "      if (!renderGiven(*l10n, key, args, text)) {",
        '        std::cerr << "no message " << key << \'\\n\';',
        "        return 1;",
        "      }",
        "    } catch (const std::exception&) {",
        '      std::cerr << key << ": a count must be given as digits\\n";',
        "      return 1;",
        "    }",
        "    std::cout << json(text) << std::endl;",
        "    return 0;",
        "  }",
        "  std::string line;",
        "  while (std::getline(std::cin, line)) {",
        "    std::istringstream words(line);",
        "    std::string name;",
        "    words >> name;",
        '    if (name == "*") {',
        "      for (const char* each : keys) std::cout << each << '\\n';",
        "      std::cout << std::endl;",
        "      continue;",
        "    }",
        "    std::vector<std::int64_t> ints;",
        "    for (std::int64_t value; words >> value;) ints.push_back(value);",
        "    std::string text;",
        '    std::cout << (render(*l10n, name, ints, text) ? json(text) : std::string("null")) << std::endl;',
        "  }",
        "}",
        "",
    ]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--messages", required=True)
    parser.add_argument("--out")
    parser.add_argument("--list-outputs", action="store_true")
    parser.add_argument("--catalogue-dump")
    options = parser.parse_args()
    if options.list_outputs:
        print(";".join(outputs(options.out)))
        return
    try:
        fixed, templates = read_english(options.messages)
        tables, parents = read_tables(options.messages, fixed, templates)
        check_counted_arguments(tables, templates)
    except CatalogueError as error:
        print(f"message catalogue: {error}", file=sys.stderr)
        sys.exit(1)
    if options.catalogue_dump:
        write_if_changed(options.catalogue_dump, catalogue_dump(fixed, templates))
        return
    gen = os.path.join(options.out, "l10n", "gen")
    write_if_changed(os.path.join(gen, "app_localizations.h"), interface_header(fixed, templates))
    write_if_changed(os.path.join(gen, "app_localizations.cpp"), interface_source(templates))
    emitted = {}
    grouped = languages()
    # English first, so that the tables still equal to it share its arrays.
    for language in ["en"] + [name for name in grouped if name != "en"]:
        header, source = language_files(language, grouped[language], tables, parents, templates, emitted)
        write_if_changed(os.path.join(gen, f"app_localizations_{language}.h"), header)
        write_if_changed(os.path.join(gen, f"app_localizations_{language}.cpp"), source)


if __name__ == "__main__":
    main()
