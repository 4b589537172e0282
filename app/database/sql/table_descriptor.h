#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/hashing.h"
#include "core/base/instant.h"
#include "core/text/json.h"
#include "database/sql/sql_value.h"
#include "database/sql/value.h"

namespace vessa {

// Logical column types and how each is stored.
enum class ColumnType { text, integer, boolean, dateTime, real, blob };

// One column of a table: everything its CREATE text, its verification and
// its migrations need.
struct ColumnDescriptor {
  std::string name;        // SQL name, snake case
  std::string field;       // row record field, lower camel case
  std::string tableName;   // the table's aliased name
  ColumnType type = ColumnType::text;
  bool nullable = false;
  std::optional<SqlValue> defaultValue;
  bool autoIncrement = false;
  int since = 1;  // schema version the column first existed in

  // "\"name\" TYPE NOT NULL DEFAULT x CHECK (...)", as in CREATE TABLE and
  // ALTER TABLE ... ADD COLUMN.
  std::string definition() const;
  // The constraint text: the boolean check, or the auto-increment key.
  std::string constraintText() const;
  // "\"table\".\"name\"".
  std::string qualifiedName() const;
};

// The failures found when verifying a row record or companion, one per
// field, in column order.
struct VerificationResult {
  std::vector<std::pair<std::string, std::string>> failures;  // field, reason
  bool isValid() const { return failures.empty(); }
};

// The schema of one table, shared by every generated table descriptor.
class TableDescriptor {
 public:
  virtual ~TableDescriptor() = default;

  const std::string& entityName() const { return name_; }
  const std::string& aliasedName() const { return alias_ ? *alias_ : name_; }
  bool isAliased() const { return alias_.has_value(); }
  const std::vector<ColumnDescriptor>& columns() const { return columns_; }
  // Key columns by SQL name, in key order.
  const std::vector<std::string>& primaryKey() const { return primaryKey_; }
  const std::vector<std::vector<std::string>>& uniqueKeys() const { return uniqueKeys_; }
  int since() const { return since_; }
  const ColumnDescriptor* column(std::string_view name) const;

  // The key is one integer column: SQLite's row id, never required on insert,
  // and no separate rowid slot in the companion.
  bool keyIsRowId() const;
  bool isRequiredOnInsert(const ColumnDescriptor& column) const;

  // CREATE TABLE IF NOT EXISTS ... ;
  std::string createStatement() const;

  VerificationResult validateColumns(const ColumnMap& columns, bool isInserting) const;
  // Throws InvalidDataError naming `insertableText` and each failing field.
  void verify(const ColumnMap& columns, bool isInserting, const std::string& insertableText) const;

  friend bool operator==(const TableDescriptor& a, const TableDescriptor& b) {
    return a.name_ == b.name_ && a.aliasedName() == b.aliasedName();
  }
  std::size_t hash() const { return hashValues(aliasedName(), name_); }

 protected:
  TableDescriptor(std::string name, std::optional<std::string> alias, std::vector<ColumnDescriptor> columns,
                  std::vector<std::string> primaryKey, std::vector<std::vector<std::string>> uniqueKeys, int since);

  // Looks a column up in a result row, under "prefix.name" when a prefix is
  // given; a missing key reads as NULL.
  static const SqlValue& lookup(const ResultRow& row, const std::optional<std::string>& prefix, const std::string& name);
  // Fails reading a NULL from a NOT NULL column.
  [[noreturn]] void nullInNotNull(const std::string& name) const;

 private:
  std::string name_;
  std::optional<std::string> alias_;
  std::vector<ColumnDescriptor> columns_;
  std::vector<std::string> primaryKey_;
  std::vector<std::vector<std::string>> uniqueKeys_;
  int since_ = 1;
};

// Stored forms: what each field type writes and reads back.
namespace column_codec {

SqlValue write(const std::string& value);
SqlValue write(std::int64_t value);
SqlValue write(bool value);
SqlValue write(double value);
SqlValue write(const Blob& value);
// Whole seconds since the epoch: milliseconds (rounded down from the
// microseconds) divided by 1000, truncated toward zero.
SqlValue write(const Instant& value);
template <class T>
SqlValue write(const std::optional<T>& value) {
  return value ? write(*value) : SqlValue{};
}

std::string readText(const SqlValue& value);
std::int64_t readInteger(const SqlValue& value);
bool readBoolean(const SqlValue& value);
double readReal(const SqlValue& value);
Blob readBlob(const SqlValue& value);
// The instant at the stored second, marked local.
Instant readDateTime(const SqlValue& value);

// The JSON form of a field: date-times as integer milliseconds, blobs as
// lists of byte values.
Json toJson(const std::string& value);
Json toJson(std::int64_t value);
Json toJson(bool value);
Json toJson(double value);
Json toJson(const Blob& value);
Json toJson(const Instant& value);
template <class T>
Json toJson(const std::optional<T>& value) {
  return value ? toJson(*value) : Json(nullptr);
}

// The text form of a field in toString.
std::string toText(const std::string& value);
std::string toText(std::int64_t value);
std::string toText(bool value);
std::string toText(double value);
std::string toText(const Blob& value);
std::string toText(const Instant& value);
template <class T>
std::string toText(const std::optional<T>& value) {
  return value ? toText(*value) : "null";
}
template <class T>
std::string toText(const Value<T>& slot) {
  return slot.present() ? "Value(" + toText(slot.value()) + ")" : "Value.absent()";
}

}  // namespace column_codec

template <>
struct KeyHash<Instant> {
  std::size_t operator()(const Instant& value) const {
    return hashValues(value.microsecondsSinceEpoch(), value.isUtc());
  }
};

template <class T>
struct KeyHash<std::optional<T>> {
  std::size_t operator()(const std::optional<T>& value) const { return value ? KeyHash<T>{}(*value) : 0x51ed27; }
};

template <>
struct KeyHash<Blob> {
  std::size_t operator()(const Blob& value) const {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
  }
};

}  // namespace vessa
