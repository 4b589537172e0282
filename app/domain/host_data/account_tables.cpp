/*
 * Describes the mirrored account tables as fixed data and derives lookups and SQL from it.
 * buildTables lists each table once, accountTableColumns keeps that list for the rest of the
 * process, and accountTableNamed hands out pointers into it. accountTableCreateSql walks one
 * description to write its CREATE TABLE statement, with storageType reducing the six server types
 * to three storage types. The sequence function uses none of the tables: it checks and converts
 * journal numbers. Editing a column list changes the SQL for tables created afterwards, but
 * nothing here alters a table that already exists.
 */
#include "domain/host_data/account_tables.h"

#include <algorithm>
#include <limits>

#include "core/base/errors.h"

namespace vessa {
namespace {

using T = AccountColumnType;

// The names are string views and own no text, so pass literals or strings that outlive the table.
// Keys and owner must repeat names from the column list, because nothing compares them here and
// accountTableCreateSql copies the keys into the PRIMARY KEY clause as given.
AccountTable accountTable(std::string_view name, std::vector<AccountColumn> columns, std::vector<std::string_view> keys,
                          std::string_view owner = "user_id") {
  return AccountTable{name, std::move(columns), std::move(keys), owner};
}

// Each table starts its key with its owner column, so equal ids under two accounts stay two rows,
// and each ends with host_revision. Column order here becomes column order in the CREATE
// statement, and key order becomes the order inside PRIMARY KEY.
std::vector<AccountTable> buildTables() {
  std::vector<AccountTable> tables;
  tables.push_back(accountTable("chat_render_snapshots",
                                {{"user_id", T::text},
                                 {"snapshot_id", T::text},
                                 {"source_id", T::text},
                                 {"source_hash", T::text},
                                 {"harness", T::text},
                                 {"session_id", T::text},
                                 {"parser_version", T::text},
                                 {"version", T::bigint},
                                 {"payload", T::jsonb},
                                 {"updated_at", T::timestamptz},
                                 {"host_revision", T::bigint}},
                                {"user_id", "snapshot_id"}));
  tables.push_back(accountTable("projects",
                                {{"user_id", T::text},
                                 {"id", T::text},
                                 {"machine_installation_id", T::text},
                                 {"sealed_meta", T::jsonb},
                                 {"sealed_key_version", T::bigint},
                                 {"pin_rank", T::doublePrecision},
                                 {"version", T::bigint},
                                 {"created_at", T::timestamptz},
                                 {"updated_at", T::timestamptz},
                                 {"deleted_at", T::timestamptz},
                                 {"host_revision", T::bigint}},
                                {"user_id", "id"}));
  tables.push_back(accountTable("ideas",
                                {{"user_id", T::text},
                                 {"id", T::text},
                                 {"project_id", T::text},
                                 {"key_machine_id", T::text},
                                 {"content_sealed", T::jsonb},
                                 {"sealed_key_version", T::bigint},
                                 {"origin_installation_id", T::text},
                                 {"version", T::bigint},
                                 {"created_at", T::timestamptz},
                                 {"updated_at", T::timestamptz},
                                 {"deleted_at", T::timestamptz},
                                 {"host_revision", T::bigint}},
                                {"user_id", "id"}));
  // Here sealed_meta is text, while projects declares a column of the same name as jsonb. Both are
  // stored as TEXT, but accountColumnTypes reports them differently, so a column's type must be
  // looked up per table and not by name alone.
  tables.push_back(accountTable("pinned_paths",
                                {{"user_id", T::text},
                                 {"id", T::text},
                                 {"project_id", T::text},
                                 {"host_id", T::text},
                                 {"scope", T::text},
                                 {"session_kind", T::text},
                                 {"session_id", T::text},
                                 {"is_dir", T::boolean},
                                 {"sealed_meta", T::text},
                                 {"sealed_key_version", T::bigint},
                                 {"pin_rank", T::doublePrecision},
                                 {"pinned_at", T::timestamptz},
                                 {"updated_at", T::timestamptz},
                                 {"deleted_at", T::timestamptz},
                                 {"host_revision", T::bigint}},
                                {"user_id", "id"}));
  // Keyed by project, session kind and session id. host_id is an ordinary column, so two rows that
  // differ only in their host share one key and cannot both exist.
  tables.push_back(accountTable("starred_sessions",
                                {{"user_id", T::text},
                                 {"project_id", T::text},
                                 {"session_kind", T::text},
                                 {"session_id", T::text},
                                 {"host_id", T::text},
                                 {"agent", T::text},
                                 {"starred", T::boolean},
                                 {"list_role", T::text},
                                 {"done", T::boolean},
                                 {"hidden", T::boolean},
                                 {"starred_at", T::timestamptz},
                                 {"updated_at", T::timestamptz},
                                 {"host_revision", T::bigint}},
                                {"user_id", "project_id", "session_kind", "session_id"}));
  tables.push_back(accountTable("navigation_project_states",
                                {{"user_id", T::text},
                                 {"project_id", T::text},
                                 {"selected_session_kind", T::text},
                                 {"selected_session_id", T::text},
                                 {"creating_session_idea_id", T::text},
                                 {"file_browser_state_sealed", T::jsonb},
                                 {"origin_installation_id", T::text},
                                 {"version", T::bigint},
                                 {"updated_at", T::timestamptz},
                                 {"host_revision", T::bigint}},
                                {"user_id", "project_id"}));
  // The machine is part of the key, so the same draft_key on two machines gives two independent
  // rows.
  tables.push_back(accountTable("composer_drafts",
                                {{"user_id", T::text},
                                 {"machine_id", T::text},
                                 {"draft_key", T::text},
                                 {"content_sealed", T::jsonb},
                                 {"sealed_key_version", T::bigint},
                                 {"origin_installation_id", T::text},
                                 {"version", T::bigint},
                                 {"updated_at", T::timestamptz},
                                 {"last_applied_mutation_id", T::text},
                                 {"base_version", T::bigint},
                                 {"last_legacy_write_at", T::timestamptz},
                                 {"host_revision", T::bigint}},
                                {"user_id", "machine_id", "draft_key"}));
  tables.push_back(accountTable("pinned_links",
                                {{"user_id", T::text},
                                 {"id", T::text},
                                 {"content_sealed", T::jsonb},
                                 {"version", T::bigint},
                                 {"recipient_epoch", T::bigint},
                                 {"origin_installation_id", T::text},
                                 {"created_at", T::timestamptz},
                                 {"updated_at", T::timestamptz},
                                 {"deleted_at", T::timestamptz},
                                 {"host_revision", T::bigint}},
                                {"user_id", "id"}));
  // Keyed by the owner alone, which limits an account to a single row. The same holds for
  // new_session_defaults and profiles below.
  tables.push_back(accountTable("browser_navigation_states",
                                {{"user_id", T::text},
                                 {"content_sealed", T::jsonb},
                                 {"version", T::bigint},
                                 {"recipient_epoch", T::bigint},
                                 {"origin_installation_id", T::text},
                                 {"updated_at", T::timestamptz},
                                 {"host_revision", T::bigint}},
                                {"user_id"}));
  tables.push_back(accountTable("new_session_defaults",
                                {{"user_id", T::text},
                                 {"payload", T::jsonb},
                                 {"version", T::bigint},
                                 {"updated_at", T::timestamptz},
                                 {"host_revision", T::bigint}},
                                {"user_id"}));
  // The one table without user_id: its own id names the account, so the owner argument is given
  // instead of left to its default. Code that filters by account must therefore read the table's
  // owner field and not assume user_id.
  tables.push_back(accountTable("profiles",
                                {{"id", T::text},
                                 {"active_nav_item_kind", T::text},
                                 {"active_project_id", T::text},
                                 {"active_profile_section", T::text},
                                 {"nav_origin_installation_id", T::text},
                                 {"nav_version", T::bigint},
                                 {"nav_updated_at", T::timestamptz},
                                 {"host_revision", T::bigint}},
                                {"id"}, "id"));
  return tables;
}

// The default branch covers text, bigint, jsonb and timestamptz. A bigint kept as TEXT compares
// character by character, so "10" sorts before "9" unless a query casts it. A new enumerator would
// also land in TEXT without notice.
std::string_view storageType(AccountColumnType type) {
  switch (type) {
    case T::boolean:
      return "INTEGER";
    case T::doublePrecision:
      return "REAL";
    default:
      return "TEXT";
  }
}

}  // namespace

// Scans in order, which is cheap for lists this short. The pointer refers into this table's own
// vector, so it lasts only as long as the table object does and as its columns stay unchanged; a
// pointer taken from a temporary copy would dangle.
const AccountColumn* AccountTable::column(std::string_view columnName) const {
  for (const auto& candidate : columns) {
    if (candidate.name == columnName) return &candidate;
  }
  return nullptr;
}

// Compares names exactly, case included. accountTableCreateSql relies on this to decide which
// columns must be NOT NULL.
bool AccountTable::isKey(std::string_view columnName) const {
  return std::find(keys.begin(), keys.end(), columnName) != keys.end();
}

// Built on the first call and shared by later ones; the language makes this initialization run
// once even when threads race for it. Since the list is const and never rebuilt, pointers and
// references into it stay valid until the program exits.
const std::vector<AccountTable>& accountTableColumns() {
  static const std::vector<AccountTable> tables = buildTables();
  return tables;
}

// The match is exact and case-sensitive. This makes it usable as an allow list: take the name for
// SQL from the returned table, and treat null as a refusal.
const AccountTable* accountTableNamed(std::string_view name) {
  for (const auto& table : accountTableColumns()) {
    if (table.name == name) return &table;
  }
  return nullptr;
}

// Throws for an unknown column where AccountTable::column returns null, so use it when the column
// is expected to exist and column() when absence is an ordinary answer.
AccountColumnType accountColumnTypes(const AccountTable& table, std::string_view column) {
  const auto* found = table.column(column);
  if (found == nullptr) throw ArgumentError("no column " + std::string(column) + " in " + std::string(table.name));
  return found->type;
}

const std::vector<std::string_view>& accountTableKeys(const AccountTable& table) { return table.keys; }

std::string accountTableCreateSql(const AccountTable& table) {
  // The comparison is by name, so kRenderSnapshotsTable and the literal in buildTables must stay
  // equal. If only one were renamed, the snapshot table's columns outside the key would silently
  // become nullable.
  const bool allRequired = table.name == kRenderSnapshotsTable;
  std::string sql = "CREATE TABLE ";
  sql += table.name;
  sql += " (";
  // For new_session_defaults the finished text is: CREATE TABLE new_session_defaults (user_id TEXT
  // NOT NULL,payload TEXT,version TEXT,updated_at TEXT,host_revision TEXT,PRIMARY KEY(user_id)).
  // Names go in unquoted, which works only while they are plain identifiers and not reserved
  // words.
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const auto& column = table.columns[i];
    if (i > 0) sql += ',';
    sql += column.name;
    sql += ' ';
    sql += storageType(column.type);
    // Key columns get NOT NULL written out because a PRIMARY KEY clause does not imply it in every
    // engine; SQLite, for one, accepts nulls in a text key without it.
    if (allRequired || table.isKey(column.name)) sql += " NOT NULL";
  }
  sql += ",PRIMARY KEY(";
  for (std::size_t i = 0; i < table.keys.size(); ++i) {
    if (i > 0) sql += ',';
    sql += table.keys[i];
  }
  sql += "))";
  return sql;
}

// Accepts only the canonical spelling, so each number has exactly one text form. A JSON number is
// refused even when it is whole: "42" passes, 42 does not.
std::int64_t sequence(const Json& value) {
  const auto malformed = [] { return FormatError("Sequence must be an unsigned decimal string"); };
  if (!value.is_string()) throw malformed();
  const auto& text = value.get_ref<const std::string&>();
  // A lone "0" is valid, while "", "00" and "07" are refused. Signs and spaces fail the digit
  // check that follows.
  if (text.empty() || (text.size() > 1 && text.front() == '0')) throw malformed();
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) throw malformed();
  constexpr auto largest = std::numeric_limits<std::int64_t>::max();
  std::int64_t result = 0;
  for (char digit : text) {
    const int next = digit - '0';
    // Tests before multiplying, because signed overflow is undefined behaviour. With result
    // 922337203685477580, a next digit of 7 gives the limit 922337203685477580 and passes,
    // reaching the largest value exactly; an 8 lowers the limit to 922337203685477579 and throws.
    if (result > (largest - next) / 10) throw FormatError("Sequence overflow");
    result = result * 10 + next;
  }
  return result;
}

}  // namespace vessa
