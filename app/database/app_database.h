#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "database/app_database_base.h"
#include "database/agent_control/send_outbox_queries.h"
#include "database/browser/browser_navigation_queries.h"
#include "database/browser/pinned_link_queries.h"
#include "database/composer/composer_draft_queries.h"
#include "database/devices/device_queries.h"
#include "database/diagnostics/client_event_queries.h"
#include "database/diagnostics/connection_telemetry_queries.h"
#include "database/files/pinned_path_queries.h"
#include "database/host_setup/app_release_queries.h"
#include "database/host_sessions/host_tmux_session_queries.h"
#include "database/hosts/ssh_host_queries.h"
#include "database/launcher/new_session_defaults_queries.h"
#include "database/navigation/navigation_queries.h"
#include "database/projects/idea_queries.h"
#include "database/projects/project_queries.h"
#include "database/session_catalog/host_catalog_queries.h"
#include "database/session_catalog/host_project_activity_queries.h"
#include "database/session_list/session_star_queries.h"
#include "database/settings/device_preference_queries.h"
#include "database/terminal/terminal_font_queries.h"
#include "database/virtual_display/virtual_display_preference_queries.h"
#include "database/sql/sql_store.h"
#include "database/sync/downlink_cursor_queries.h"

namespace vessa {

// The host identity file, as the database reaches it (the file itself belongs
// to the host side). Each function blocks and runs on a worker; an empty one
// means there is no file.
struct HostIdentityFileAccess {
  std::function<std::optional<std::string>()> read;
  std::function<void(const std::string&)> write;
  std::function<std::optional<std::string>()> migrateLegacy;
};

// The legacy composer drafts the preference store still holds, as the
// database reaches them (the store itself sits in a layer above). Main loop;
// empty functions mean there is no such store.
struct LegacyPreferenceAccess {
  std::function<Task<std::optional<std::string>>(std::string key)> read;
  std::function<Task<void>(std::string key)> remove;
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
                    public ClientEventQueries,
                    public ConnectionTelemetryQueries,
                    public NavigationQueries,
                    public ProjectQueries,
                    public IdeaQueries,
                    public ComposerDraftQueries,
                    public NewSessionDefaultsQueries,
                    public BrowserNavigationQueries,
                    public PinnedLinkQueries,
                    public PinnedPathQueries,
                    public TerminalFontQueries,
                    public AppReleaseQueries,
                    public VirtualDisplayPreferenceQueries,
                    public DownlinkCursorQueries,
                    public HostCatalogQueries,
                    public HostProjectActivityQueries,
                    public HostTmuxSessionQueries,
                    public SessionStarQueries,
                    public SendOutboxQueries {
 public:
  static constexpr int schemaVersion = 100;
  static constexpr const char* fileName = "vessalink.sqlite";

  // The start-up steps, in the order they run; their names are what the log
  // and the failure record use.
  static const std::vector<std::string>& initializationSteps();

  explicit AppDatabase(std::filesystem::path file, HostIdentityFileAccess hostIdentity = {},
                       LegacyPreferenceAccess legacyPreferences = {});
  virtual ~AppDatabase();
  AppDatabase(const AppDatabase&) = delete;
  AppDatabase& operator=(const AppDatabase&) = delete;

  SqlStore& store() { return *store_; }
  Future<void> ready() const { return ready_; }
  // Step name and error text of every step that failed, in the order they failed.
  const std::vector<std::pair<std::string, std::string>>& initializationFailures() const { return failures_; }
  Task<void> close();
  // Closes `database` once its start-up steps have run, holding it until
  // then: a container disposed during start-up would otherwise destroy it
  // under a running step.
  static Task<void> closeWhenStarted(std::shared_ptr<AppDatabase> database);

  // This installation's id, settled once per run against the host identity
  // file (a non-blank id there wins; otherwise the stored id is published to
  // it). Waits for readiness; concurrent first callers share one settling.
  // While a rotation runs, its result.
  Future<std::string> installationId();
  // Replaces this installation's id when `expected` is still the one in
  // force and answers the id in force afterwards; concurrent calls share one
  // rotation. The new id reaches the database before the host identity file,
  // so a failure leaves both on the old id.
  Future<std::string> rotateInstallationId(std::string expected);
  // The id that groups this device's client events; made on first need.
  Task<std::string> activationFlowId();

 protected:
  // Constructs without starting the steps, for subclasses that replace one;
  // they call start() at the end of their own constructor.
  struct DeferStart {};
  AppDatabase(std::filesystem::path file, HostIdentityFileAccess hostIdentity, DeferStart,
              LegacyPreferenceAccess legacyPreferences = {});
  void start();

  // One member per start-up step, run at every start whatever the file's
  // version; each finds its work done on a file it already processed.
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

  // Schema checks and repairs. Table and column names come only from the
  // generated schema and are bound as values, never spliced into SQL.
  Task<bool> hasTable(std::string table);
  Task<bool> hasColumn(std::string table, std::string column);
  // Creates the whole table when it is missing, else adds the column when
  // missing, with the definition of the generated schema.
  Task<void> addColumnIfMissing(const TableDescriptor& table, const ColumnDescriptor& column);
  const TableDescriptor& schemaTable(std::string_view name) const;
  Task<void> addColumnNamed(std::string_view table, std::string_view column);
  Task<void> createTableNamed(std::string_view table);

 private:
  // The tables and columns the schema marks as arriving with `version`.
  Task<void> addSchemaOfVersion(int version);
  // Hand-written data moves of one upgrade step, around its schema additions.
  Task<void> runUpgradeStep(int version);
  Task<void> renameLegacyPinRank();
  Task<void> copyIdeaSyncCursors();
  Task<void> migratePinnedLinksV49();
  // The rebuild for tables from before the millisecond pin times.
  Task<void> migrateEarliestPinnedLinks();
  Task<void> rebuildWithNewKeyColumn(const TableDescriptor& table, const ColumnDescriptor& column);
  Task<void> ensureConnectionTelemetryIpColumns();
  Task<void> ensureConnectionTelemetryForwardColumns();
  Task<void> ensureConnectionTelemetryDetails();
  Task<void> ensureAccountScopedMirrorSchema();
  Task<void> ensureAccountScopedDraftsStarsSchema();
  Task<void> ensureComposerDraftCasColumns();
  Task<void> deleteDownlinkCursors(std::string dataset);
  // Creates the table, or with a column adds that column.
  Task<void> repair(const char* table, const char* column);
  Task<bool> hasSchemaFlag(std::string key);
  Task<void> setSchemaFlag(std::string key);
  // The one profile other than "local", when there is exactly one.
  Task<std::optional<std::string>> onlySignedInProfile();
  Task<void> migrateLegacyDraftBook(std::string bookText);
  Task<std::string> rotate(std::string expected);

  Task<void> initialize();
  Task<void> runStep(std::size_t index);
  Task<std::string> databaseInstallationId();
  Task<std::string> convergeHostIdentity();
  // The settled id, ignoring a rotation in flight.
  Future<std::string> convergedInstallationId();

  std::unique_ptr<SqlStore> store_;
  HostIdentityFileAccess hostIdentity_;
  LegacyPreferenceAccess legacyPreferences_;
  // What the opening found, for its log line: a new file, or the version it held.
  bool createdFile_ = false;
  std::optional<int> versionBeforeOpen_;
  std::optional<Future<std::string>> convergedInstallationId_;
  // Set while a rotation of the installation id runs; callers get its result.
  std::optional<Future<std::string>> rotationInFlight_;
  Future<void> ready_;
  std::vector<std::pair<std::string, std::string>> failures_;
};

}  // namespace vessa
