#!/usr/bin/env python3
"""Writes the table descriptors, row records and companions of the local
database from the declarative schema in this folder (see README.md)."""

import argparse
import json
import keyword
import os
import re
import sys

CPP_KEYWORDS = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char", "class",
    "const", "continue", "default", "delete", "do", "double", "else", "enum", "explicit", "export",
    "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable",
    "namespace", "new", "not", "operator", "or", "private", "protected", "public", "register",
    "return", "short", "signed", "sizeof", "static", "struct", "switch", "template", "this",
    "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
    "virtual", "void", "volatile", "while", "xor",
}
# Members of TableDescriptor that a column getter must not hide.
DESCRIPTOR_MEMBERS = {
    "entityName", "aliasedName", "isAliased", "columns", "primaryKey", "uniqueKeys", "since",
    "column", "keyIsRowId", "isRequiredOnInsert", "createStatement", "validateColumns", "verify",
    "hash", "map", "createAlias", "validateIntegrity", "lookup",
}
TYPES = {"text", "integer", "boolean", "dateTime", "real", "blob"}
CPP_TYPE = {
    "text": "std::string", "integer": "std::int64_t", "boolean": "bool",
    "dateTime": "Instant", "real": "double", "blob": "Blob",
}
READ = {
    "text": "readText", "integer": "readInteger", "boolean": "readBoolean",
    "dateTime": "readDateTime", "real": "readReal", "blob": "readBlob",
}
COLUMN_TYPE = {
    "text": "ColumnType::text", "integer": "ColumnType::integer", "boolean": "ColumnType::boolean",
    "dateTime": "ColumnType::dateTime", "real": "ColumnType::real", "blob": "ColumnType::blob",
}


class SchemaError(Exception):
    pass


def camel(name):
    head, *rest = name.split("_")
    return head + "".join(part[:1].upper() + part[1:] for part in rest)


def cpp_string(text):
    return json.dumps(text, ensure_ascii=False)


def load(schema_dir):
    with open(os.path.join(schema_dir, "tables.json"), encoding="utf-8") as handle:
        order = json.load(handle)
    files = {}
    tables = []
    for entry in order:
        path = os.path.join(schema_dir, entry["file"])
        if path not in files:
            with open(path, encoding="utf-8") as handle:
                files[path] = {t["table"]: t for t in json.load(handle)}
        declared = files[path].get(entry["table"])
        if declared is None:
            raise SchemaError(f"{entry['file']} does not declare {entry['table']}")
        tables.append(declared)
    for path, declared in files.items():
        extra = set(declared) - {t["table"] for t in tables}
        if extra:
            raise SchemaError(f"{os.path.basename(path)} declares tables not in tables.json: {sorted(extra)}")
    for table in tables:
        check(table)
    return tables


def check(table):
    name = table["table"]
    for key in ("getter", "descriptor", "row", "key", "columns"):
        if key not in table:
            raise SchemaError(f"{name}: missing '{key}'")
    seen = set()
    for column in table["columns"]:
        if column["type"] not in TYPES:
            raise SchemaError(f"{name}.{column['name']}: unknown type {column['type']}")
        if column["name"] in seen:
            raise SchemaError(f"{name}.{column['name']}: declared twice")
        seen.add(column["name"])
        column.setdefault("field", camel(column["name"]))
        column.setdefault("since", table.get("since", 1))
        column.setdefault("null", False)
        column.setdefault("autoIncrement", False)
        if "default" in column:
            check_default(name, column)
    for key_column in table["key"]:
        if key_column not in seen:
            raise SchemaError(f"{name}: key column {key_column} is not a column")
    for unique in table.get("unique", []):
        for unique_column in unique:
            if unique_column not in seen:
                raise SchemaError(f"{name}: unique column {unique_column} is not a column")
    fields = {c["field"] for c in table["columns"]}
    for field in table.get("insertSlots", []) + table.get("copyWith", []):
        if field not in fields:
            raise SchemaError(f"{name}: {field} is not a field")
    check_setters(table)



def fits(value, kind):
    return {
        "text": isinstance(value, str),
        "integer": isinstance(value, int) and not isinstance(value, bool),
        "boolean": isinstance(value, bool),
        "real": isinstance(value, (int, float)) and not isinstance(value, bool),
        "dateTime": isinstance(value, int) and not isinstance(value, bool),
        "blob": False,
    }[kind]


def check_default(table, column):
    if not fits(column["default"], column["type"]):
        raise SchemaError(f"{table}.{column['name']}: default {column['default']!r} does not fit type {column['type']}")


SETTER_KEYS = {"name", "null", "value"}
FIXED_VALUE_TYPES = {"text", "integer", "boolean", "real"}


def check_setters(table):
    """Turns each column's "setter" mark into {"name", "null", "value"?}."""
    name = table["table"]
    names = set()
    for column in table["columns"]:
        mark = column.get("setter")
        if mark is None or mark is False:
            column.pop("setter", None)
            continue
        where = f"{name}.{column['name']}"
        if not table.get("companion"):
            raise SchemaError(f"{where}: a setter needs the table's companion")
        if column["name"] in table["key"] or column["autoIncrement"]:
            raise SchemaError(f"{where}: a key column gets no setter")
        setter = {} if mark is True else mark
        if not isinstance(setter, dict) or set(setter) - SETTER_KEYS:
            raise SchemaError(f"{where}: setter is true or an object of {sorted(SETTER_KEYS)}")
        setter = dict(setter)
        setter.setdefault("name", "set" + column["field"][:1].upper() + column["field"][1:])
        setter.setdefault("null", column["null"])
        if setter["null"] and not column["null"]:
            raise SchemaError(f"{where}: the setter of a NOT NULL column cannot take null")
        if "value" in setter and (column["type"] not in FIXED_VALUE_TYPES or not fits(setter["value"], column["type"])):
            raise SchemaError(f"{where}: fixed value {setter['value']!r} does not fit type {column['type']}")
        if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", setter["name"]) or setter["name"] in CPP_KEYWORDS:
            raise SchemaError(f"{where}: {setter['name']!r} is not a usable name")
        if setter["name"] in names:
            raise SchemaError(f"{where}: setter {setter['name']} declared twice")
        names.add(setter["name"])
        column["setter"] = setter


def member(field):
    return field + "_" if field in CPP_KEYWORDS else field


def getter(field):
    name = member(field)
    return name + "Column" if name in DESCRIPTOR_MEMBERS else name


def field_type(column):
    base = CPP_TYPE[column["type"]]
    return f"std::optional<{base}>" if column["null"] else base


def default_expr(column):
    if "default" not in column:
        return "std::nullopt"
    value, kind = column["default"], column["type"]
    if kind == "text":
        return f"SqlValue(std::string({cpp_string(value)}))"
    if kind == "boolean":
        return f"SqlValue(std::int64_t({1 if value else 0}))"
    if kind == "real":
        return f"SqlValue(double({float(value)!r}))"
    return f"SqlValue(std::int64_t({value}))"


def key_is_rowid(table):
    if len(table["key"]) != 1:
        return False
    column = next(c for c in table["columns"] if c["name"] == table["key"][0])
    return column["type"] == "integer"


def required_on_insert(table, column):
    if column["null"] or "default" in column or column["autoIncrement"]:
        return False
    return not (key_is_rowid(table) and column["name"] == table["key"][0])


def header(table):
    row, companion, descriptor = table["row"], table.get("companion"), table["descriptor"]
    cols = table["columns"]
    out = []
    w = out.append
    w("// Generated from app/database/schema; do not edit.")
    w("#pragma once")
    w("")
    w("#include <cstdint>")
    w("#include <optional>")
    w("#include <string>")
    w("")
    w('#include "database/sql/table_descriptor.h"')
    w("")
    w("namespace vessa {")
    w("")
    w(f"// One stored row of \"{table['table']}\".")
    w(f"struct {row} {{")
    for c in cols:
        w(f"  {field_type(c)} {member(c['field'])};")
    w("")
    w("  // Every non-null field, by SQL name, in column order.")
    w("  ColumnMap toColumns() const;")
    w("  Json toJson() const;")
    w("  std::string toString() const;")
    w(f"  bool operator==(const {row}&) const = default;")
    w("  std::size_t hash() const;")
    if table.get("copyWith"):
        w("")
        w("  // The fields copyWith may replace; absent ones keep their value.")
        w("  struct Changes {")
        for c in cols:
            if c["field"] in table["copyWith"]:
                w(f"    Value<{field_type(c)}> {member(c['field'])};")
        w("  };")
        w(f"  {row} copyWith(const Changes& changes) const;")
    w("};")
    w("")
    if companion:
        slots = table.get("insertSlots", [])
        w(f"// A partial row of \"{table['table']}\" for inserts and updates.")
        w(f"struct {companion} {{")
        for c in cols:
            w(f"  Value<{field_type(c)}> {member(c['field'])};")
        if not key_is_rowid(table):
            w("  // SQLite's row id; never set, kept for the text form.")
            w("  Value<std::int64_t> rowid;")
        w("")
        params = []
        for c in cols:
            if required_on_insert(table, c):
                params.append(f"{field_type(c)} {member(c['field'])}")
        for c in cols:
            if c["field"] in slots and not required_on_insert(table, c):
                params.append(f"Value<{field_type(c)}> {member(c['field'])}")
        params.append(f"{companion} optional = {{}}")
        w("  // A new row: the required columns as values, every other column")
        w("  // taken from `optional` (absent unless given).")
        w(f"  static {companion} insert({', '.join(params)});")
        w("  // Exactly the present slots, by SQL name, in column order.")
        w("  ColumnMap toColumns() const;")
        w("  std::string toString() const;")
        w(f"  bool operator==(const {companion}&) const = default;")
        w("};")
        w("")
    w(f"class {descriptor} final : public TableDescriptor {{")
    w(" public:")
    w(f"  using Row = {row};")
    if companion:
        w(f"  using Companion = {companion};")
    w("")
    w(f"  explicit {descriptor}(std::optional<std::string> alias = std::nullopt);")
    w("")
    for i, c in enumerate(cols):
        w(f"  const ColumnDescriptor& {getter(c['field'])}() const {{ return columns()[{i}]; }}")
    w("")
    w("  // Builds a row from a result row; in joins the columns are read as")
    w("  // \"prefix.column\".")
    w(f"  {row} map(const ResultRow& row, const std::optional<std::string>& tablePrefix = std::nullopt) const;")
    w(f"  {descriptor} createAlias(std::string alias) const {{ return {descriptor}(std::move(alias)); }}")
    w(f"  VerificationResult validateIntegrity(const {row}& row, bool isInserting = false) const {{")
    w("    return validateColumns(row.toColumns(), isInserting);")
    w("  }")
    if companion:
        w(f"  VerificationResult validateIntegrity(const {companion}& companion, bool isInserting = false) const {{")
        w("    return validateColumns(companion.toColumns(), isInserting);")
        w("  }")
    w("};")
    w("")
    w("}  // namespace vessa")
    return "\n".join(out) + "\n"


def source(table):
    row, companion, descriptor = table["row"], table.get("companion"), table["descriptor"]
    cols = table["columns"]
    out = []
    w = out.append
    # descriptor
    w(f"{descriptor}::{descriptor}(std::optional<std::string> alias)")
    w(f"    : TableDescriptor({cpp_string(table['table'])}, std::move(alias),")
    w("                      {")
    for c in cols:
        w(f"                          ColumnDescriptor{{{cpp_string(c['name'])}, {cpp_string(c['field'])}, {{}}, "
          f"{COLUMN_TYPE[c['type']]}, {'true' if c['null'] else 'false'}, {default_expr(c)}, "
          f"{'true' if c['autoIncrement'] else 'false'}, {c['since']}}},")
    w("                      },")
    w("                      {" + ", ".join(cpp_string(k) for k in table["key"]) + "},")
    uniques = ", ".join("{" + ", ".join(cpp_string(u) for u in unique) + "}" for unique in table.get("unique", []))
    w(f"                      {{{uniques}}}, {table.get('since', 1)}) {{}}")
    w("")
    w(f"{row} {descriptor}::map(const ResultRow& row, const std::optional<std::string>& tablePrefix) const {{")
    for i, c in enumerate(cols):
        w(f"  const SqlValue& v{i} = lookup(row, tablePrefix, {cpp_string(c['name'])});")
        if not c["null"]:
            w(f"  if (isNull(v{i})) nullInNotNull({cpp_string(c['name'])});")
    w(f"  return {row}{{")
    for i, c in enumerate(cols):
        read = f"{READ[c['type']]}(v{i})"
        if c["null"]:
            w(f"      isNull(v{i}) ? std::nullopt : {field_type(c)}({read}),")
        else:
            w(f"      {read},")
    w("  };")
    w("}")
    w("")
    # row record
    w(f"ColumnMap {row}::toColumns() const {{")
    w("  ColumnMap columns;")
    w(f"  columns.reserve({len(cols)});")
    for c in cols:
        m = member(c["field"])
        if c["null"]:
            w(f"  if ({m}) columns.emplace_back({cpp_string(c['name'])}, write(*{m}));")
        else:
            w(f"  columns.emplace_back({cpp_string(c['name'])}, write({m}));")
    w("  return columns;")
    w("}")
    w("")
    w(f"Json {row}::toJson() const {{")
    w("  Json json = Json::object();")
    for c in cols:
        w(f"  json[{cpp_string(c['field'])}] = vessa::column_codec::toJson({member(c['field'])});")
    w("  return json;")
    w("}")
    w("")
    w(f"std::string {row}::toString() const {{")
    parts = " + \", \" + ".join(f"\"{c['field']}: \" + toText({member(c['field'])})" for c in cols)
    w(f"  return std::string(\"{row}(\") + {parts} + \")\";")
    w("}")
    w("")
    w(f"std::size_t {row}::hash() const {{")
    w("  return hashValues(" + ", ".join(member(c["field"]) for c in cols) + ");")
    w("}")
    w("")
    if table.get("copyWith"):
        w(f"{row} {row}::copyWith(const Changes& changes) const {{")
        w(f"  {row} copy = *this;")
        for c in cols:
            if c["field"] in table["copyWith"]:
                m = member(c["field"])
                w(f"  if (changes.{m}.present()) copy.{m} = changes.{m}.value();")
        w("  return copy;")
        w("}")
        w("")
    if companion:
        slots = table.get("insertSlots", [])
        params, assigns = [], []
        for c in cols:
            m = member(c["field"])
            if required_on_insert(table, c):
                params.append(f"{field_type(c)} {m}")
                assigns.append(f"  optional.{m} = std::move({m});")
        for c in cols:
            m = member(c["field"])
            if c["field"] in slots and not required_on_insert(table, c):
                params.append(f"Value<{field_type(c)}> {m}")
                assigns.append(f"  optional.{m} = std::move({m});")
        params.append(f"{companion} optional")
        w(f"{companion} {companion}::insert({', '.join(params)}) {{")
        out.extend(assigns)
        w("  return optional;")
        w("}")
        w("")
        w(f"ColumnMap {companion}::toColumns() const {{")
        w("  ColumnMap columns;")
        for c in cols:
            m = member(c["field"])
            w(f"  if ({m}.present()) columns.emplace_back({cpp_string(c['name'])}, write({m}.value()));")
        w("  return columns;")
        w("}")
        w("")
        slots_text = [f"\"{c['field']}: \" + toText({member(c['field'])})" for c in cols]
        if not key_is_rowid(table):
            slots_text.append("\"rowid: \" + toText(rowid)")
        w(f"std::string {companion}::toString() const {{")
        w(f"  return std::string(\"{companion}(\") + " + " + \", \" + ".join(slots_text) + " + \")\";")
        w("}")
        w("")
    return "\n".join(out) + "\n"


def setter_columns(table):
    return [c for c in table["columns"] if "setter" in c]


def setters_class(table):
    return table["row"] + "Setters"


def setter_parameter(column):
    if "value" in column["setter"]:
        return ""
    base = CPP_TYPE[column["type"]]
    return (f"std::optional<{base}>" if column["setter"]["null"] else base) + " value"


def fixed_value(column):
    value, kind = column["setter"]["value"], column["type"]
    if kind == "boolean":
        return "true" if value else "false"
    if kind == "text":
        return f"std::string({cpp_string(value)})"
    if kind == "real":
        return repr(float(value))
    return f"std::int64_t({value})"


def setters_header(table):
    cls, companion = setters_class(table), table["companion"]
    out = [
        "// Generated from app/database/schema; do not edit.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "#include <optional>",
        "#include <string>",
        "",
        '#include "core/async/task.h"',
        f'#include "database/tables/{table["table"]}.h"',
        "",
        "namespace vessa {",
        "",
        f"// One setter per column of \"{table['table']}\" the schema marks \"setter\": each",
        "// hands writeChange a change naming only its own column.",
        f"class {cls} {{",
        " public:",
    ]
    for c in setter_columns(table):
        line = f"  Task<void> {c['setter']['name']}({setter_parameter(c)});"
        if "value" in c["setter"]:
            line += f"  // always {json.dumps(c['setter']['value'])}"
        out.append(line)
    out += [
        "",
        " protected:",
        f"  {cls}() = default;",
        f"  ~{cls}() = default;",
        "  // Writes the change's present columns; defined by hand beside the",
        "  // table's other queries.",
        f"  Task<void> writeChange({companion} change);",
        "};",
        "",
        "}  // namespace vessa",
        "",
    ]
    return "\n".join(out)


def setters_source(table):
    cls, companion = setters_class(table), table["companion"]
    out = [
        "// Generated from app/database/schema; do not edit.",
        f'#include "database/tables/{table["table"]}_setters.h"',
        "",
        "#include <utility>",
        "",
        "namespace vessa {",
        "",
    ]
    for c in setter_columns(table):
        if "value" in c["setter"]:
            value = fixed_value(c)
        elif c["type"] in ("text", "blob"):
            value = "std::move(value)"
        else:
            value = "value"
        out += [
            f"Task<void> {cls}::{c['setter']['name']}({setter_parameter(c)}) {{",
            f"  {companion} change;",
            f"  change.{member(c['field'])} = {value};",
            "  return writeChange(std::move(change));",
            "}",
            "",
        ]
    out += ["}  // namespace vessa", ""]
    return "\n".join(out)


def base_header(tables):
    out = ["// Generated from app/database/schema; do not edit.", "#pragma once", "", "#include <vector>", ""]
    for t in tables:
        out.append(f'#include "database/tables/{t["table"]}.h"')
    out += [
        "",
        "namespace vessa {",
        "",
        "// One descriptor per table; allSchemaEntities() is the order a new",
        "// database file creates them in.",
        "class AppDatabaseBase {",
        " public:",
        "  static constexpr int tableCount = %d;" % len(tables),
        "",
    ]
    for t in tables:
        out.append(f"  const {t['descriptor']}& {t['getter']}() const {{ return {t['getter']}_; }}")
    out += ["", "  std::vector<const TableDescriptor*> allSchemaEntities() const;", "", " private:"]
    for t in tables:
        out.append(f"  {t['descriptor']} {t['getter']}_;")
    out += ["};", "", "}  // namespace vessa", ""]
    return "\n".join(out)


def base_source(tables):
    out = [
        "// Generated from app/database/schema; do not edit.",
        '#include "database/app_database_base.h"',
        "",
        "namespace vessa {",
        "",
        "std::vector<const TableDescriptor*> AppDatabaseBase::allSchemaEntities() const {",
        "  return {",
    ]
    for t in tables:
        out.append(f"      &{t['getter']}_,")
    out += ["  };", "}", "", "}  // namespace vessa", ""]
    return "\n".join(out)


# The tables' code goes into a few translation units: each pays for the heavy
# headers once, and a few can still build side by side.
SOURCE_CHUNKS = 4


def chunks(tables):
    groups = [[] for _ in range(SOURCE_CHUNKS)]
    sizes = [0] * SOURCE_CHUNKS
    for table in sorted(tables, key=lambda t: -len(t["columns"])):
        smallest = sizes.index(min(sizes))
        groups[smallest].append(table)
        sizes[smallest] += len(table["columns"])
    return [sorted(g, key=tables.index) for g in groups]


def chunk_source(group):
    out = ["// Generated from app/database/schema; do not edit."]
    for t in group:
        out.append(f'#include "database/tables/{t["table"]}.h"')
    out += ["", "namespace vessa {", "", "using namespace column_codec;", ""]
    for t in group:
        out.append(source(t))
    out += ["}  // namespace vessa", ""]
    return "\n".join(out)


def outputs(tables, out_dir):
    files = {}
    for t in tables:
        name = t["table"]
        files[os.path.join(out_dir, "database", "tables", name + ".h")] = lambda t=t: header(t)
    files[os.path.join(out_dir, "database", "app_database_base.h")] = lambda: base_header(tables)
    files[os.path.join(out_dir, "database", "app_database_base.cpp")] = lambda: base_source(tables)
    for t in tables:
        if setter_columns(t):
            stem = os.path.join(out_dir, "database", "tables", t["table"] + "_setters")
            files[stem + ".h"] = lambda t=t: setters_header(t)
            files[stem + ".cpp"] = lambda t=t: setters_source(t)
    for i, group in enumerate(chunks(tables)):
        files[os.path.join(out_dir, "database", f"tables_{i + 1}.cpp")] = lambda g=group: chunk_source(g)
    return files


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as handle:
            if handle.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--schema", required=True, help="folder of tables.json")
    parser.add_argument("--out", required=True, help="folder to write into")
    parser.add_argument("--list-outputs", action="store_true", help="print the files it would write")
    args = parser.parse_args()
    try:
        tables = load(args.schema)
    except (SchemaError, KeyError, json.JSONDecodeError, OSError) as error:
        print(f"gen_tables: {error}", file=sys.stderr)
        return 1
    files = outputs(tables, args.out)
    if args.list_outputs:
        print(";".join(sorted(files)))
        return 0
    for path, make in files.items():
        write_if_changed(path, make())
    return 0


if __name__ == "__main__":
    sys.exit(main())
