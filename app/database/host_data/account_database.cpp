/*
 * Caches the server data of one account in an SQLite file. The store creates or upgrades the
 * schema on opening, then bindIdentity ties the file to one authority and account; this has to
 * come first, because checkScope refuses a file with no identity row. Downloaded pages are applied
 * by applyPage, which writes the rows and moves the cursor in one transaction, so the cursor does
 * not run ahead of the data. clearScope empties the cache but leaves the identity, so the file
 * stays bound to its account.
 */
#include "database/host_data/account_database.h"

#include <utility>

#include "core/base/errors.h"
#include "database/sql/sql_store.h"
#include "domain/host_data/account_tables.h"

namespace vessa {
namespace {

std::string owned(std::string_view text) { return std::string(text); }

// The lookup result is dereferenced untested, so kRenderSnapshotsTable must remain among the
// account tables.
Task<void> createRenderSnapshots(SqlStore& store) {
  co_await store.customStatement(accountTableCreateSql(*accountTableNamed(kRenderSnapshotsTable)));
}

// A new file gets its whole schema here and runs no upgrade step, so a schema change belongs both
// here and in onUpgrade.
Task<void> createAll(SqlStore& store) {
  co_await store.customStatement(owned(kCreateAccountMutationsSql));
  for (const auto& table : accountTableColumns()) co_await store.customStatement(accountTableCreateSql(table));
  co_await store.customStatement(owned(kCreateAccountIdentitySql));
  co_await store.customStatement(owned(kCreateAccountCursorSql));
}

// The columns are looked up first because SQLite refuses to add one that exists. That can happen
// when the step before this one has just created the table from the current SQL.
Task<void> addMissingMutationColumns(SqlStore& store) {
  const auto columns = co_await store.customSelect("PRAGMA table_info(local_account_mutations)");
  bool hasContext = false;
  bool hasProjection = false;
  for (const auto& column : columns) {
    const auto name = column.find("name");
    if (name == column.end()) continue;
    const auto* text = std::get_if<std::string>(&name->second);
    if (text == nullptr) continue;
    hasContext = hasContext || *text == "client_context";
    hasProjection = hasProjection || *text == "projection_applied";
  }
  if (!hasContext) co_await store.customStatement("ALTER TABLE local_account_mutations ADD COLUMN client_context TEXT");
  if (!hasProjection) {
    // SQLite adds a NOT NULL column only with a default that is not null; rows already stored get
    // 0.
    co_await store.customStatement(
        "ALTER TABLE local_account_mutations ADD COLUMN projection_applied INTEGER NOT NULL DEFAULT 0");
  }
}

MigrationStrategy replicaMigrations() {
  MigrationStrategy strategy;
  strategy.onCreate = [](SqlStore& store) -> Task<void> { co_await createAll(store); };
  // The steps build on each other: a file at version 1 runs all three, one at version 3 only the
  // last. The mutations table must be created before columns are added to it.
  strategy.onUpgrade = [](SqlStore& store, int from, int) -> Task<void> {
    if (from < 2) co_await createRenderSnapshots(store);
    if (from < 3) co_await store.customStatement(owned(kCreateAccountMutationsSql));
    if (from < 4) co_await addMissingMutationColumns(store);
  };
  return strategy;
}

std::vector<std::string> mirroredTableNames() {
  std::vector<std::string> names;
  for (const auto& table : accountTableColumns()) names.emplace_back(table.name);
  return names;
}

// Null stands for a missing column and for a value that is not text, SQL null included. The
// pointer refers into `row` and is valid only as long as the row is.
const std::string* textOf(const ResultRow& row, const std::string& column) {
  const auto found = row.find(column);
  return found == row.end() ? nullptr : std::get_if<std::string>(&found->second);
}

}  // namespace

AccountDatabase::AccountDatabase(std::filesystem::path file)
    : file_(file), store_(std::make_unique<SqlStore>(std::move(file), schemaVersion, replicaMigrations())) {}

AccountDatabase::~AccountDatabase() = default;

Future<void> AccountDatabase::opened() const { return store_->opened(); }

// The first call binds the file, a repeat with the same identity does nothing, and another
// identity throws. Test and insert share a transaction, so two callers cannot both find the file
// unbound.
Task<void> AccountDatabase::bindIdentity(AccountIdentity identity) {
  co_await opened();
  auto& store = *store_;
  auto bind = [&]() -> Task<void> {
    const auto bound = co_await store.customSelect("SELECT authority, account_id FROM local_account_identity");
    if (!bound.empty()) {
      const auto* authority = textOf(bound.front(), "authority");
      const auto* account = textOf(bound.front(), "account_id");
      if (authority == nullptr || account == nullptr || *authority != identity.authority ||
          *account != identity.account) {
        throw StateError("Account binding mismatch");
      }
      co_return;
    }
    // Rows without an identity have no known owner, so binding would hand them to whichever
    // account came first. One row in any mirrored table is enough to refuse.
    for (const auto& table : accountTableColumns()) {
      const auto rows = co_await store.customSelect("SELECT 1 FROM " + owned(table.name) + " LIMIT 1");
      if (!rows.empty()) throw StateError("Unbound account cache sealed");
    }
    std::vector<SqlValue> values{SqlValue(identity.authority), SqlValue(identity.account)};
    std::vector<std::string> touched{"local_account_identity"};
    co_await store.customStatement("INSERT INTO local_account_identity VALUES(1,?,?)", std::move(values),
                                   std::move(touched));
  };
  co_await store.transaction(std::move(bind));
}

// Does not wait for the store to open; the callers do that before. An unbound file fails like one
// bound to another account.
Task<void> AccountDatabase::checkScope(std::string accountId) {
  const auto rows = co_await store_->customSelect("SELECT account_id FROM local_account_identity");
  if (rows.size() != 1) throw StateError("Account scope mismatch");
  const auto* bound = textOf(rows.front(), "account_id");
  if (bound == nullptr || *bound != accountId) throw StateError("Account scope mismatch");
}

// An account with no cursor row yet gets a default AccountCursor, while a file not bound to the
// account throws.
Task<AccountCursor> AccountDatabase::cursor(std::string accountId) {
  co_await opened();
  co_await checkScope(accountId);
  std::vector<SqlValue> key{SqlValue(accountId)};
  const auto rows = co_await store_->customSelect("SELECT * FROM local_account_cursor WHERE account_id=?", std::move(key));
  AccountCursor cursor;
  if (rows.empty()) co_return cursor;
  if (const auto* epoch = textOf(rows.front(), "epoch")) cursor.epoch = *epoch;
  const auto seq = rows.front().find("after_seq");
  if (seq != rows.front().end()) {
    if (const auto* value = std::get_if<std::int64_t>(&seq->second)) cursor.seq = *value;
  }
  co_return cursor;
}

Task<void> AccountDatabase::clearScope(std::string accountId) {
  co_await opened();
  auto& store = *store_;
  auto clear = [&]() -> Task<void> {
    co_await checkScope(accountId);
    // The key is const and copied into each statement, since every delete binds the same account
    // id.
    const std::vector<SqlValue> key{SqlValue(accountId)};
    co_await store.customStatement("DELETE FROM local_account_mutations WHERE account_id=?", key);
    // The tables do not share one name for the owner column, so each names its own in
    // `table.owner`.
    for (const auto& table : accountTableColumns()) {
      std::vector<std::string> touched{owned(table.name)};
      co_await store.customStatement("DELETE FROM " + owned(table.name) + " WHERE " + owned(table.owner) + "=?", key,
                                     std::move(touched));
    }
    co_await store.customStatement("DELETE FROM local_account_cursor WHERE account_id=?", key);
  };
  co_await store.transaction(std::move(clear));
}

Task<Json> AccountDatabase::summary(std::string accountId) {
  co_await opened();
  Json result = Json::object();
  for (const auto& table : accountTableColumns()) {
    std::vector<SqlValue> key{SqlValue(accountId)};
    const auto rows = co_await store_->customSelect(
        "SELECT count(*) AS n FROM " + owned(table.name) + " WHERE " + owned(table.owner) + "=?", std::move(key));
    std::int64_t count = 0;
    if (!rows.empty()) {
      if (const auto* n = std::get_if<std::int64_t>(&rows.front().at("n"))) count = *n;
    }
    result[owned(table.name)] = count;
  }
  // Scope is checked only here, through cursor(), so a wrong account throws after the counting.
  // The counts and the cursor are separate reads, and a page applied in between can show in one
  // and not the other.
  const auto current = co_await cursor(accountId);
  result["epoch"] = current.epoch ? Json(*current.epoch) : Json();
  result["cursor"] = std::to_string(current.seq);
  co_return result;
}

Task<void> AccountDatabase::applyPage(std::string accountId, Json page, std::function<bool()> isActive) {
  co_await opened();
  // Parsing comes before the transaction, so a page that fails to parse never opens one.
  const auto envelope = parseAccountEnvelope(page, accountId);
  auto& store = *store_;
  auto apply = [&]() -> Task<void> {
    // Access is asked for before the first write and again after the last, as it can end while the
    // statements are awaited. Throwing inside the transaction keeps the page from being committed.
    if (!isActive()) throw StateError("Account access sealed");
    // Read inside the transaction, so the statements are built against the same cursor that is
    // moved below.
    const auto current = co_await cursor(accountId);
    const auto statements = accountPageStatements(envelope, accountId, current);
    for (const auto& statement : statements) {
      // Which table a statement writes is not worked out here, so every mirrored table is named as
      // touched.
      co_await store.customStatement(statement.sql, statement.params, mirroredTableNames());
    }
    if (!isActive()) throw StateError("Account access sealed");
    // The first page inserts the row. After that only `after_seq` changes: with 40 stored and a
    // page whose `next` is 55, the row moves to 55 and keeps its epoch.
    std::vector<SqlValue> values{SqlValue(accountId), SqlValue(envelope.epoch), SqlValue(envelope.next)};
    std::vector<std::string> touched{"local_account_cursor"};
    co_await store.customStatement(
        "INSERT INTO local_account_cursor VALUES(?,?,?) ON CONFLICT(account_id) DO UPDATE SET "
        "after_seq=excluded.after_seq",
        std::move(values), std::move(touched));
  };
  co_await store.transaction(std::move(apply));
}

// The query sets no order, so callers must not rely on one. A payload that is not text becomes an
// empty string, which keeps one entry for each row.
Task<std::vector<std::string>> AccountDatabase::renderSnapshotPayloads(std::string accountId, std::string sourceId) {
  co_await opened();
  std::vector<SqlValue> key{SqlValue(std::move(accountId)), SqlValue(std::move(sourceId))};
  const auto rows = co_await store_->customSelect(
      "SELECT payload FROM chat_render_snapshots WHERE user_id=? AND source_id=?", std::move(key));
  std::vector<std::string> payloads;
  payloads.reserve(rows.size());
  for (const auto& row : rows) {
    const auto* payload = textOf(row, "payload");
    payloads.push_back(payload != nullptr ? *payload : std::string());
  }
  co_return payloads;
}

Task<void> AccountDatabase::close() { co_await store_->close(); }

}  // namespace vessa
