#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/json.h"

namespace vessa {

// Server types of the account journal's columns.
enum class AccountColumnType { text, bigint, jsonb, timestamptz, boolean, doublePrecision };

struct AccountColumn {
  std::string_view name;
  AccountColumnType type;
};

// One mirrored table of the replica: its columns in order, its primary key
// and the column that names the owning account.
struct AccountTable {
  std::string_view name;
  std::vector<AccountColumn> columns;
  std::vector<std::string_view> keys;
  std::string_view owner;

  const AccountColumn* column(std::string_view columnName) const;
  bool isKey(std::string_view columnName) const;
};

// The mirrored tables in creation order. Every table and column name that
// reaches replica SQL comes from here, never from a page.
const std::vector<AccountTable>& accountTableColumns();
// Null for a name that is not a mirrored table.
const AccountTable* accountTableNamed(std::string_view name);
AccountColumnType accountColumnTypes(const AccountTable& table, std::string_view column);
const std::vector<std::string_view>& accountTableKeys(const AccountTable& table);

inline constexpr std::string_view kRenderSnapshotsTable = "chat_render_snapshots";

// "CREATE TABLE name (col TYPE[ NOT NULL],...,PRIMARY KEY(k,...))".
std::string accountTableCreateSql(const AccountTable& table);

inline constexpr std::string_view kCreateAccountIdentitySql =
    "CREATE TABLE local_account_identity(singleton INTEGER PRIMARY KEY CHECK(singleton=1),authority TEXT NOT "
    "NULL,account_id TEXT NOT NULL)";
inline constexpr std::string_view kCreateAccountCursorSql =
    "CREATE TABLE local_account_cursor(account_id TEXT PRIMARY KEY,epoch TEXT NOT NULL,after_seq INTEGER NOT NULL)";
inline constexpr std::string_view kCreateAccountMutationsSql =
    "CREATE TABLE IF NOT EXISTS local_account_mutations(authority TEXT NOT NULL,account_id TEXT NOT NULL,epoch "
    "TEXT NOT NULL,mutation_id TEXT NOT NULL,body TEXT NOT NULL,expected_seq TEXT NOT NULL,state TEXT NOT NULL "
    "CHECK(state IN (\"pending\",\"conflict\",\"acknowledged\")),ack_seq TEXT,client_context TEXT,"
    "projection_applied INTEGER NOT NULL DEFAULT 0,PRIMARY KEY(authority,account_id,epoch,mutation_id))";

// A journal sequence: an unsigned decimal string within the signed 64-bit
// range. Throws FormatError "Sequence must be an unsigned decimal string" or
// "Sequence overflow".
std::int64_t sequence(const Json& value);

}  // namespace vessa
