/*
 * Turns table descriptions into SQLite DDL, checks the values of a write against them, and
 * converts between C++ values and stored ones. A table's CREATE statement is joined from its
 * columns' definitions, which in turn draw on the literal and quoting helpers. Before a write,
 * validateColumns gathers the failures and verify throws them as one message. On the way back,
 * lookup finds a value in a result row and the column_codec readers convert it, accepting some
 * storage types besides the one written.
 */
#include "database/sql/table_descriptor.h"

#include <charconv>
#include <cmath>

#include "core/base/errors.h"
#include "core/text/ascii_text.h"

namespace vessa {
namespace {

// Booleans and date-times have no SQLite type of their own; they share INTEGER, which matches the
// int64 that column_codec::write produces for them.
const char* sqlType(ColumnType type) {
  switch (type) {
    case ColumnType::text: return "TEXT";
    case ColumnType::integer:
    case ColumnType::boolean:
    case ColumnType::dateTime: return "INTEGER";
    case ColumnType::real: return "REAL";
    case ColumnType::blob: return "BLOB";
  }
  return "TEXT";
}

std::string quoted(const std::string& identifier) { return "\"" + identifier + "\""; }

std::string realLiteral(double value) {
  std::string text = formatAsciiDouble(value);
  // A real literal always shows a fraction, so that it reads back as REAL.
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

// Spells the value out as SQL text, because it becomes part of the column's DEFAULT clause. The
// column type matters only for integers: 3 in a real column becomes 3.0.
std::string defaultLiteral(const SqlValue& value, ColumnType type) {
  struct Literal {
    ColumnType type;
    std::string operator()(std::monostate) const { return "NULL"; }
    std::string operator()(std::int64_t v) const {
      if (type == ColumnType::real) return realLiteral(static_cast<double>(v));
      return std::to_string(v);
    }
    std::string operator()(double v) const { return realLiteral(v); }
    std::string operator()(const std::string& v) const {
      std::string out = "'";
      for (char c : v) {
        // A quote inside the text is doubled, as SQL requires: it's becomes 'it''s'.
        if (c == '\'') out += '\'';
        out += c;
      }
      return out + "'";
    }
    std::string operator()(const Blob& v) const {
      static const char* digits = "0123456789abcdef";
      std::string out = "x'";
      for (auto byte : v) {
        // High half first, two digits per byte, so byte 10 gives 0a and an empty blob gives x''.
        out += digits[byte >> 4];
        out += digits[byte & 15];
      }
      return out + "'";
    }
  };
  return std::visit(Literal{type}, value);
}

}  // namespace

// At most one constraint is returned, and autoIncrement wins. The boolean CHECK still lets NULL
// into a nullable column, since SQLite rejects a row only when the check evaluates to false.
std::string ColumnDescriptor::constraintText() const {
  if (autoIncrement) return "PRIMARY KEY AUTOINCREMENT";
  if (type == ColumnType::boolean) return "CHECK (" + quoted(name) + " IN (0, 1))";
  return {};
}

// A boolean column done with default 0 gives "done" INTEGER NOT NULL DEFAULT 0 CHECK ("done" IN
// (0, 1)).
std::string ColumnDescriptor::definition() const {
  std::string text = quoted(name) + " " + sqlType(type) + (nullable ? " NULL" : " NOT NULL");
  if (defaultValue) text += " DEFAULT " + defaultLiteral(*defaultValue, type);
  if (auto constraint = constraintText(); !constraint.empty()) text += " " + constraint;
  return text;
}

std::string ColumnDescriptor::qualifiedName() const { return quoted(tableName) + "." + quoted(name); }

TableDescriptor::TableDescriptor(std::string name, std::optional<std::string> alias,
                                 std::vector<ColumnDescriptor> columns, std::vector<std::string> primaryKey,
                                 std::vector<std::vector<std::string>> uniqueKeys, int since)
    : name_(std::move(name)),
      alias_(std::move(alias)),
      columns_(std::move(columns)),
      primaryKey_(std::move(primaryKey)),
      uniqueKeys_(std::move(uniqueKeys)),
      since_(since) {
  // Columns carry the aliased name so that qualifiedName() matches the name a query uses for the
  // table. The call reads members, as the constructor's parameters have been moved from by now.
  for (auto& column : columns_) column.tableName = aliasedName();
}

// The pointer refers into this descriptor's own list and must not outlive it; null means no such
// column.
const ColumnDescriptor* TableDescriptor::column(std::string_view name) const {
  for (const auto& column : columns_) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

// SQLite makes a single INTEGER primary key an alias of the row id. Boolean and date-time keys are
// left out here although they are declared INTEGER too, so inserts must supply them.
bool TableDescriptor::keyIsRowId() const {
  if (primaryKey_.size() != 1) return false;
  const auto* key = column(primaryKey_.front());
  return key != nullptr && key->type == ColumnType::integer;
}

bool TableDescriptor::isRequiredOnInsert(const ColumnDescriptor& column) const {
  if (column.nullable || column.defaultValue || column.autoIncrement) return false;
  // A row id key may be left out, because SQLite then assigns one.
  return !(keyIsRowId() && column.name == primaryKey_.front());
}

std::string TableDescriptor::createStatement() const {
  std::string text = "CREATE TABLE IF NOT EXISTS " + quoted(name_) + " (";
  bool first = true;
  bool hasAutoIncrement = false;
  for (const auto& column : columns_) {
    if (!first) text += ", ";
    first = false;
    text += column.definition();
    hasAutoIncrement = hasAutoIncrement || column.autoIncrement;
  }
  // An auto-increment column already declares the primary key inline, and SQLite refuses a table
  // with two PRIMARY KEY clauses.
  if (!hasAutoIncrement && !primaryKey_.empty()) {
    text += ", PRIMARY KEY (";
    for (std::size_t i = 0; i < primaryKey_.size(); ++i) text += (i ? ", " : "") + quoted(primaryKey_[i]);
    text += ")";
  }
  for (const auto& unique : uniqueKeys_) {
    text += ", UNIQUE (";
    for (std::size_t i = 0; i < unique.size(); ++i) text += (i ? ", " : "") + quoted(unique[i]);
    text += ")";
  }
  return text + ");";
}

// Reports all failures rather than stopping at the first. An explicit NULL is refused in a
// non-nullable column even if it has a default, while an absent column matters only on insert,
// since an update leaves it as it was. Names in values that match no column are ignored, and of
// duplicates only the first is checked.
VerificationResult TableDescriptor::validateColumns(const ColumnMap& values, bool isInserting) const {
  VerificationResult result;
  for (const auto& column : columns_) {
    const SqlValue* present = nullptr;
    for (const auto& [name, value] : values) {
      if (name == column.name) {
        present = &value;
        break;
      }
    }
    if (present != nullptr) {
      if (isNull(*present) && !column.nullable) {
        result.failures.emplace_back(
            column.field,
            "This column is not nullable and doesn't have a default value. Null fields thus can't be inserted.");
      }
    } else if (isInserting && isRequiredOnInsert(column)) {
      result.failures.emplace_back(column.field, "This value was required, but isn't present");
    }
  }
  return result;
}

void TableDescriptor::verify(const ColumnMap& values, bool isInserting, const std::string& insertableText) const {
  auto result = validateColumns(values, isInserting);
  if (result.isValid()) return;
  std::string message = "Sorry, " + insertableText + " cannot be used for that because: \n";
  for (const auto& [field, reason] : result.failures) message += "\u2022 " + field + ": " + reason + "\n";
  throw InvalidDataError(message);
}

const SqlValue& TableDescriptor::lookup(const ResultRow& row, const std::optional<std::string>& prefix,
                                        const std::string& name) {
  // Shared by all misses, so that a reference can be returned. A column absent from the row
  // therefore looks the same as a stored NULL. With prefix a, the name id is looked up as a.id.
  static const SqlValue null;
  auto it = prefix ? row.find(*prefix + "." + name) : row.find(name);
  return it == row.end() ? null : it->second;
}

void TableDescriptor::nullInNotNull(const std::string& name) const {
  throw InvalidDataError("column " + name_ + "." + name + " is NOT NULL but the row holds NULL");
}

namespace column_codec {

SqlValue write(const std::string& value) { return value; }
SqlValue write(std::int64_t value) { return value; }
// SqlValue has no boolean alternative, so the value is stored as the 1 or 0 that the column's
// CHECK accepts.
SqlValue write(bool value) { return std::int64_t(value ? 1 : 0); }
SqlValue write(double value) { return value; }
SqlValue write(const Blob& value) { return value; }

SqlValue write(const Instant& value) {
  auto micros = value.microsecondsSinceEpoch();
  // Milliseconds rounded down, then whole seconds truncated toward zero.
  auto millis = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
  return std::int64_t(millis / 1000);
}

std::string readText(const SqlValue& value) {
  struct Read {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return formatAsciiDouble(v); }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const Blob& v) const { return std::string(v.begin(), v.end()); }
  };
  return std::visit(Read{}, value);
}

// Reals lose their fraction toward zero, so -2.7 reads as -2. NULL and blobs throw.
std::int64_t readInteger(const SqlValue& value) {
  if (auto* v = std::get_if<std::int64_t>(&value)) return *v;
  if (auto* v = std::get_if<double>(&value)) return static_cast<std::int64_t>(std::trunc(*v));
  if (auto* v = std::get_if<std::string>(&value)) {
    std::int64_t parsed = 0;
    auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), parsed);
    // The whole text must be consumed: "42" is read, while "42a", an empty string or a number
    // beyond 64 bits throws.
    if (error != std::errc() || end != v->data() + v->size()) {
      throw InvalidDataError("stored text '" + *v + "' is not an integer");
    }
    return parsed;
  }
  throw InvalidDataError("stored value " + describeSqlValue(value) + " is not an integer");
}

// Any nonzero number counts as true; NULL throws instead of reading as false.
bool readBoolean(const SqlValue& value) { return readInteger(value) != 0; }

// Integers are widened, but text is not parsed here, unlike in readInteger.
double readReal(const SqlValue& value) {
  if (auto* v = std::get_if<double>(&value)) return *v;
  if (auto* v = std::get_if<std::int64_t>(&value)) return static_cast<double>(*v);
  throw InvalidDataError("stored value " + describeSqlValue(value) + " is not a number");
}

Blob readBlob(const SqlValue& value) {
  if (auto* v = std::get_if<Blob>(&value)) return *v;
  if (auto* v = std::get_if<std::string>(&value)) return Blob(v->begin(), v->end());
  throw InvalidDataError("stored value " + describeSqlValue(value) + " is not a blob");
}

// Stored values are whole seconds, so an instant written with a fraction comes back without it.
Instant readDateTime(const SqlValue& value) { return Instant::fromSecondsSinceEpoch(readInteger(value), false); }

Json toJson(const std::string& value) { return value; }
Json toJson(std::int64_t value) { return value; }
Json toJson(bool value) { return value; }
Json toJson(double value) { return value; }
Json toJson(const Blob& value) {
  Json list = Json::array();
  for (auto byte : value) list.push_back(byte);
  return list;
}
// JSON carries milliseconds while the database column holds seconds, so the two numbers are not
// interchangeable.
Json toJson(const Instant& value) { return value.millisecondsSinceEpoch(); }

std::string toText(const std::string& value) { return value; }
std::string toText(std::int64_t value) { return std::to_string(value); }
std::string toText(bool value) { return value ? "true" : "false"; }
std::string toText(double value) { return formatAsciiDouble(value); }
// Bytes are printed as decimal numbers, so bytes 1 and 255 give [1, 255].
std::string toText(const Blob& value) {
  std::string text = "[";
  for (std::size_t i = 0; i < value.size(); ++i) text += (i ? ", " : "") + std::to_string(value[i]);
  return text + "]";
}
std::string toText(const Instant& value) { return value.toIso8601(); }

}  // namespace column_codec
}  // namespace vessa
