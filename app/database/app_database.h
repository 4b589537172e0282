#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/future.h"
#include "core/task.h"
#include "database/app_database_base.h"
#include "database/devices/device_queries.h"
#include "database/diagnostics/client_event_queries.h"
#include "database/hosts/ssh_host_queries.h"
#include "database/settings/device_preference_queries.h"
#include "database/sql/sql_store.h"

namespace vessa {

// The host identity file, as the database reaches it (the file itself belongs
// to the host side). Each function blocks and runs on a worker; an empty one
// means there is no file.
struct HostIdentityFileAccess {
  std::function<std::optional<std::string>()> read;
  std::function<void(const std::string&)> write;
  std::function<std::optional<std::string>()> migrateLegacy;
};

// The application's one local store, `vessalink.sqlite`. Constructing it
// prepares the background connection and starts the start-up steps at once;
// `ready()` completes when they have all run, whether or not they succeeded.
//
// Each table group's queries are declared in a base of their own, in the
// feature's folder. Only this class derives from them, so they reach the store
// and readiness by a static cast to it: no pointer kept, no virtual call.
class AppDatabase : public AppDatabaseBase,
                    public SshHostQueries,
                    public DevicePreferenceQueries,
                    public DeviceQueries,
                    public ClientEventQueries {
 public:
  static constexpr int schemaVersion = 100;
  static constexpr const char* fileName = "vessalink.sqlite";

  // The start-up steps, in the order they run; their names are what the log
  // and the failure record use.
  static const std::vector<std::string>& initializationSteps();

  explicit AppDatabase(std::filesystem::path file, HostIdentityFileAccess hostIdentity = {});
  virtual ~AppDatabase();
  AppDatabase(const AppDatabase&) = delete;
  AppDatabase& operator=(const AppDatabase&) = delete;

  SqlStore& store() { return *store_; }
  Future<void> ready() const { return ready_; }
  // Step name and error text of every step that failed, in the order they failed.
  const std::vector<std::pair<std::string, std::string>>& initializationFailures() const { return failures_; }
  Task<void> close();

  // This installation's id, settled once per run against the host identity
  // file (a non-blank id there wins; otherwise the stored id is published to
  // it). Waits for readiness; concurrent first callers share one settling.
  Future<std::string> installationId();
  // The id that groups this device's client events; made on first need.
  Task<std::string> activationFlowId();

 protected:
  // Constructs without starting the steps, for subclasses that replace one;
  // they call start() at the end of their own constructor.
  struct DeferStart {};
  AppDatabase(std::filesystem::path file, HostIdentityFileAccess hostIdentity, DeferStart);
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
  Task<std::string> databaseInstallationId();
  Task<std::string> convergeHostIdentity();

  std::unique_ptr<SqlStore> store_;
  HostIdentityFileAccess hostIdentity_;
  std::optional<Future<std::string>> convergedInstallationId_;
  // Set while a rotation of the installation id runs; callers get its result.
  std::optional<Future<std::string>> rotationInFlight_;
  Future<void> ready_;
  std::vector<std::pair<std::string, std::string>> failures_;
};

}  // namespace vessa
