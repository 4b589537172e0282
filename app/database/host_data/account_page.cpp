/*
 * Turns one journal page, received as JSON, into the SQL that applies it, without touching a
 * database itself. The caller first has the page's outer fields checked, then passes the resulting
 * envelope with the replica's cursor to get the statements in journal order. Each change goes
 * through checks of table, owner, revision and keys before its DELETE or upsert is built. Failures
 * are thrown before the statement list is returned, so a caller never receives half a page. The
 * envelope points into the page, which must therefore stay alive and unmodified until the
 * statements are built.
 */
#include "database/host_data/account_page.h"

#include <cmath>

#include "core/base/errors.h"
#include "domain/host_data/account_tables.h"

namespace vessa {
namespace {

bool isLowerHex64(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Puts the separator between names and the suffix after each one: names a and b with " AND " and
// "=?" give "a=? AND b=?". An empty list gives an empty text.
std::string joined(const std::vector<std::string_view>& names, std::string_view separator,
                   std::string_view suffix = {}) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += separator;
    text += names[i];
    text += suffix;
  }
  return text;
}

// Finds the table a change is for and checks that the row belongs to the account. The SQL built
// later takes table and column names from the returned definition, so the page's own text never
// becomes part of a statement.
const AccountTable& scopedTable(const Json& change, std::string_view accountId) {
  const auto invalid = [] { return FormatError("Invalid account row scope"); };
  const Json* table = change.contains("table") ? &change["table"] : nullptr;
  if (table == nullptr || !table->is_string()) throw invalid();
  const auto* found = accountTableNamed(table->get_ref<const std::string&>());
  if (found == nullptr) throw invalid();
  const Json* row = change.contains("row") ? &change["row"] : nullptr;
  if (row == nullptr || !row->is_object()) throw invalid();
  const auto owner = row->find(std::string(found->owner));
  if (owner == row->end() || !owner->is_string() || owner->get_ref<const std::string&>() != accountId) throw invalid();
  const Json* op = change.contains("op") ? &change["op"] : nullptr;
  if (op == nullptr || !op->is_string() || (*op != "upsert" && *op != "delete")) throw invalid();
  // A column the table does not define rejects the change instead of being dropped silently.
  for (const auto& [key, value] : row->items()) {
    if (found->column(key) == nullptr) throw invalid();
  }
  return *found;
}

// The bound value of one upsert column, after its type check.
SqlValue columnValue(const AccountColumn& column, const Json& value) {
  // Null is accepted before the type is looked at, so this function lets it through for any
  // column. Render snapshots get their stricter rule from checkRenderRow beforehand.
  if (value.is_null()) return SqlValue();
  const std::string name(column.name);
  switch (column.type) {
    case AccountColumnType::jsonb:
      if (!value.is_object()) throw FormatError("Invalid account JSON object: " + name);
      return SqlValue(toJsonText(value));
    case AccountColumnType::boolean:
      if (!value.is_boolean()) throw FormatError("Invalid account boolean: " + name);
      return SqlValue(std::int64_t(value.get<bool>() ? 1 : 0));
    case AccountColumnType::doublePrecision:
      if (!value.is_number() || !std::isfinite(value.get<double>())) {
        throw FormatError("Invalid account integer: " + name);
      }
      return SqlValue(value.get<double>());
    case AccountColumnType::bigint:
      if (!value.is_string()) throw FormatError("Invalid account text: " + name);
      // Called for its check alone; the result is dropped and the number is bound as the text it
      // arrived in.
      sequence(value);
      return SqlValue(value.get<std::string>());
    case AccountColumnType::text:
    case AccountColumnType::timestamptz:
      if (!value.is_string()) throw FormatError("Invalid account text: " + name);
      return SqlValue(value.get<std::string>());
  }
  throw FormatError("Invalid account text: " + name);
}

// Runs before the upsert is built and demands a non-null value for each column. The two lookups
// after the loop rely on that rule.
void checkRenderRow(const AccountTable& table, const Json& row) {
  for (const auto& column : table.columns) {
    const auto found = row.find(std::string(column.name));
    if (found == row.end() || found->is_null()) throw FormatError("Render columns must be non-null");
  }
  if (!isLowerHex64(row["source_hash"])) throw FormatError("Invalid render source hash");
  if (sequence(row["version"]) <= 0) throw FormatError("Render version must be positive");
}

AccountStatement changeStatement(const Json& change, std::string_view accountId, std::int64_t batch) {
  if (!change.is_object()) throw FormatError("Invalid account change");
  const auto& table = scopedTable(change, accountId);
  const Json& row = change["row"];
  const auto revision = row.find("host_revision");
  // A row must carry the sequence number of the batch that delivers it: in batch 7, a
  // host_revision of 6 or 8 is refused. This holds for deletes as well as upserts.
  if (sequence(revision == row.end() ? Json() : *revision) != batch) throw FormatError("Account revision mismatch");
  std::vector<SqlValue> keyValues;
  // Values are collected in the order of table.keys, the order in which the DELETE below writes
  // its placeholders. Changing one order alone would bind values to the wrong keys.
  for (auto key : table.keys) {
    const auto found = row.find(std::string(key));
    if (found == row.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) {
      throw FormatError("Invalid account row key");
    }
    keyValues.emplace_back(found->get<std::string>());
  }
  if (change["op"] == "delete") {
    return {"DELETE FROM " + std::string(table.name) + " WHERE " + joined(table.keys, " AND ", "=?"),
            std::move(keyValues)};
  }
  if (table.name == kRenderSnapshotsTable) checkRenderRow(table, row);
  std::vector<std::string_view> columns;
  std::vector<std::string_view> placeholders;
  std::vector<std::string> updates;
  std::vector<SqlValue> params;
  // Names, placeholders and values grow together, so the nth "?" belongs to the nth column. A
  // column absent from the row is an error, while one present as null is written as NULL; an
  // upsert thus replaces the full row and leaves no stale value behind.
  for (const auto& column : table.columns) {
    const auto found = row.find(std::string(column.name));
    if (found == row.end()) throw FormatError("Incomplete account row: " + std::string(column.name));
    params.push_back(columnValue(column, *found));
    columns.push_back(column.name);
    placeholders.push_back("?");
    // Key columns identify the conflicting row and stay out of the SET list; "excluded" is
    // SQLite's name for the row whose insertion conflicted.
    if (!table.isKey(column.name)) {
      updates.push_back(std::string(column.name) + "=excluded." + std::string(column.name));
    }
  }
  std::string sql = "INSERT INTO " + std::string(table.name) + " (" + joined(columns, ",") + ") VALUES (" +
                    joined(placeholders, ",") + ") ON CONFLICT(" + joined(table.keys, ",") + ") DO UPDATE SET ";
  for (std::size_t i = 0; i < updates.size(); ++i) {
    if (i > 0) sql += ',';
    sql += updates[i];
  }
  return {std::move(sql), std::move(params)};
}

}  // namespace

AccountEnvelope parseAccountEnvelope(const Json& page, std::string_view accountId) {
  const auto invalid = [] { return FormatError("Invalid account envelope"); };
  if (!page.is_object()) throw invalid();
  const auto field = [&page](const char* key) -> const Json& {
    // Static because the lambda returns a reference. An absent field reads as null and then fails
    // the type tests below like any wrongly typed value.
    static const Json missing;
    const auto found = page.find(key);
    return found == page.end() ? missing : *found;
  };
  const Json& scope = field("scope");
  const Json& account = field("account_id");
  const Json& version = field("schema_version");
  const Json& epoch = field("epoch");
  const Json& batches = field("batches");
  const Json& hasMore = field("has_more");
  // Order matters here: each type test stands before the read that depends on it, and the
  // short-circuit keeps that read from running on another type.
  if (scope != "account" || !account.is_string() || account.get_ref<const std::string&>() != accountId ||
      !version.is_number_integer() || version.get<std::int64_t>() != 2 || !epoch.is_string() ||
      epoch.get_ref<const std::string&>().empty() || !batches.is_array() || !hasMore.is_boolean()) {
    throw invalid();
  }
  AccountEnvelope envelope;
  envelope.epoch = epoch.get<std::string>();
  envelope.batches = &batches;
  envelope.hasMore = hasMore.get<bool>();
  envelope.next = sequence(field("next_cursor"));
  return envelope;
}

// Walks the batches with two marks: `prior` keeps the page itself ascending, `applied` keeps it
// contiguous with the cursor. With the cursor at 5, batches 4 to 7 and next 7, batches 4 and 5 are
// skipped, 6 and 7 yield statements, and `applied` ends at 7.
std::vector<AccountStatement> accountPageStatements(const AccountEnvelope& envelope, std::string_view accountId,
                                                    const AccountCursor& cursor) {
  // A cursor without an epoch accepts whichever epoch the page brings.
  if (cursor.epoch && *cursor.epoch != envelope.epoch) throw StateError("Account epoch mismatch");
  std::vector<AccountStatement> statements;
  std::int64_t applied = cursor.seq;
  std::int64_t prior = 0;
  for (const auto& batch : *envelope.batches) {
    if (!batch.is_object() || !batch.contains("changes") || !batch["changes"].is_array()) {
      throw FormatError("Invalid account batch");
    }
    const std::int64_t seq = sequence(batch.contains("seq") ? batch["seq"] : Json());
    if (seq == 0 || seq <= prior || seq > envelope.next) throw FormatError("Unordered account batch");
    prior = seq;
    // A page may overlap what is already applied. Such batches still have to be well formed and in
    // order, but their changes are not examined.
    if (seq <= cursor.seq) continue;
    if (seq != applied + 1) throw StateError("Account sequence gap");
    for (const auto& change : batch["changes"]) statements.push_back(changeStatement(change, accountId, seq));
    applied = seq;
  }
  // The page must end exactly where it says it does. From cursor 5, batches 6 and 7 with next 8
  // are refused, and a page without batches passes only when next is 5.
  if (applied != envelope.next) throw StateError("Account cursor advance rejected");
  return statements;
}

}  // namespace vessa
