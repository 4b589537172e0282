#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/text/json.h"
#include "core/async/task.h"
#include "database/host_data/account_page.h"
#include "domain/host_data/account_identity.h"

namespace vessa {

class SqlStore;

// The local replica of one account journal served by a host's probe API: a
// SQLite file of its own, bound to one identity, that only ever holds an
// exact prefix of the journal. Every page, binding and clearing is one
// transaction. Used from the main loop.
class AccountDatabase {
 public:
  static constexpr int schemaVersion = 4;

  // Opens (creating at the current version, or upgrading) the file; the
  // file is created 0600 and missing directories 0700.
  explicit AccountDatabase(std::filesystem::path file);
  ~AccountDatabase();
  AccountDatabase(const AccountDatabase&) = delete;
  AccountDatabase& operator=(const AccountDatabase&) = delete;

  Future<void> opened() const;
  const std::filesystem::path& file() const { return file_; }

  // Binds a new file to the identity, or checks that a bound one has it.
  // Throws StateError "Account binding mismatch" or "Unbound account cache
  // sealed" (rows without an identity).
  Task<void> bindIdentity(AccountIdentity identity);
  Task<AccountCursor> cursor(std::string accountId);
  // Removes the account's rows, mutations and cursor; the identity stays.
  Task<void> clearScope(std::string accountId);
  // Row counts per mirrored table, then `epoch` and `cursor` (decimal text).
  Task<Json> summary(std::string accountId);
  // Checks and applies one journal page in one transaction. `isActive` is
  // asked before anything is read and again before the cursor moves; a
  // false answer rolls the page back ("Account access sealed").
  Task<void> applyPage(std::string accountId, Json page, std::function<bool()> isActive);
  // The `payload` texts of the account's render snapshots of one source.
  Task<std::vector<std::string>> renderSnapshotPayloads(std::string accountId, std::string sourceId);

  Task<void> close();
  SqlStore& store() { return *store_; }

 private:
  Task<void> checkScope(std::string accountId);

  std::filesystem::path file_;
  std::unique_ptr<SqlStore> store_;
};

}  // namespace vessa
