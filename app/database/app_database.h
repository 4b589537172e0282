#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/future.h"
#include "core/task.h"
#include "database/app_database_base.h"
#include "database/sql_store.h"

namespace vessa {

// The application's one local store, `vessalink.sqlite`. Constructing it
// prepares the background connection and starts the start-up steps at once;
// `ready()` completes when they have all run, whether or not they succeeded.
class AppDatabase : public AppDatabaseBase {
 public:
  static constexpr int schemaVersion = 100;
  static constexpr const char* fileName = "vessalink.sqlite";

  // The start-up steps, in the order they run; their names are what the log
  // and the failure record use.
  static const std::vector<std::string>& initializationSteps();

  explicit AppDatabase(std::filesystem::path file);
  virtual ~AppDatabase();
  AppDatabase(const AppDatabase&) = delete;
  AppDatabase& operator=(const AppDatabase&) = delete;

  SqlStore& store() { return *store_; }
  Future<void> ready() const { return ready_; }
  // Step name and error text of every step that failed, in the order they failed.
  const std::vector<std::pair<std::string, std::string>>& initializationFailures() const { return failures_; }
  Task<void> close();

 protected:
  // Constructs without starting the steps, for subclasses that replace one;
  // they call start() at the end of their own constructor.
  struct DeferStart {};
  AppDatabase(std::filesystem::path file, DeferStart);
  void start();

  // One member per start-up step. Steps 1 to 10 and 12 repair, migrate and
  // seed older files; a fresh file needs nothing of 1 to 10.
  virtual Task<void> ensureAppReleasesTable();
  virtual Task<void> selfHealSchema();
  virtual Task<void> migrateLegacyComposerDrafts();
  virtual Task<void> ensureCatalogIndexes();
  virtual Task<void> ensureIdeaIndexes();
  virtual Task<void> ensurePinnedLinkIndexes();
  virtual Task<void> migrateAccountScopedMirrorV1();
  virtual Task<void> migrateAccountScopedDraftsStarsV1();
  virtual Task<void> backfillSessionListRoleV1();
  virtual Task<void> resyncSessionListRolesV1();
  // The signed-out placeholder profile "local".
  virtual Task<void> ensureLocalProfile();
  // Row 1 of local_identity with a new installation id when the table is empty.
  virtual Task<void> ensureIdentityRow();

  // Upgrades a file of an older schema version; runs inside one transaction.
  virtual Task<void> runUpgrade(int fromVersion, int toVersion);

 private:
  Task<void> initialize();
  Task<void> runStep(std::size_t index);

  std::unique_ptr<SqlStore> store_;
  Future<void> ready_;
  std::vector<std::pair<std::string, std::string>> failures_;
};

}  // namespace vessa
