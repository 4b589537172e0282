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
#include "database/sql/sql_store.h"
#include "domain/reachable/direct_address.h"
#include "domain/hosts/host_config.h"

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
class AppDatabase : public AppDatabaseBase {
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

  // Device preferences: reads, watch and setters (device_preference_queries.cpp).
  // The preferences are row 1 of device_preferences; no row yet reads as the
  // column defaults. Every operation waits for readiness.
  Task<std::optional<DevicePreference>> devicePreferencesRow();
  // Row 1 (or nothing) once ready, then again after every change of the table.
  Stream<std::optional<DevicePreference>> watchDevicePreferences();
  // pending_add_projects of that watch; false while there is no row.
  Stream<bool> watchPendingAddProjects();
  // Each setter is one insert-or-update of row 1 naming only its own columns:
  // the others keep their stored values, or take their defaults when the row
  // is created. Values are stored as given; callers clamp.
  Task<void> setNavSyncEnabled(bool enabled);
  Task<void> setRailExpanded();  // always false: no operation expands the rail
  Task<void> setRazuLeftWidth(double width);
  Task<void> setRazuLayoutDefault(std::string layout);
  Task<void> setNavRailWidth(std::optional<double> width);
  Task<void> setPendingAddProjects();  // always false
  Task<void> setChatBriefReplyHeight(std::int64_t height);
  Task<void> setChatBriefScrollHints(std::int64_t count);
  Task<void> setBackToSessionHints(std::int64_t count);
  Task<void> setNarrowSwipeHintDismissals(std::int64_t count);
  Task<void> setUpdateDismissedBuild(std::int64_t build);
  Task<void> setHostReadyReportedAt(std::optional<Instant> at);
  Task<void> setDetailViewMode(std::string mode);
  Task<void> setThemeSeed(std::string seed);
  Task<void> setUiScaleMode(std::string mode);
  Task<void> setThemeMode(std::string mode);
  Task<void> setBrowserHostRouteMode(std::string mode);
  Task<void> setScreenAccessDefaultsJson(std::optional<std::string> json);
  Task<void> setTerminalFontFamily(std::optional<std::string> family);
  Task<void> setAppLanguage(std::optional<std::string> tag);
  Task<void> setProjectFileSortMode(std::optional<std::string> mode);
  Task<void> setTerminalControlsJson(std::optional<std::string> json);
  Task<void> setKeyboardLanguage(std::optional<std::string> language);
  Task<void> setAlwaysShowToolCategoriesJson(std::optional<std::string> json);
  Task<void> setDisplayWindowJson(std::optional<std::string> json);
  Task<void> setMacDockExpanded(bool expanded);
  Task<void> setSessionAutoCleanupEnabled(bool enabled);
  Task<void> setReleaseNotesShowAll(bool showAll);
  Task<void> setBrowserTabStripExpanded(bool expanded);
  Task<void> setQuoteIncludeSourcePath(bool include);
  Task<void> setChatBriefView(bool enabled);
  Task<void> setComposerFoldersExpanded(bool expanded);
  Task<void> setIdeasCollapsed(bool collapsed);
  Task<void> setWebAddressSyncEnabled(bool enabled);
  Task<void> setAdBlockEnabled(bool enabled);
  Task<void> setTerminalFontSize(double size);
  // Both columns in one statement; a null clears the stored value.
  Task<void> setLastWebUrl(std::optional<std::string> url, std::optional<std::string> hostId);
  // Writes only the flags given.
  Task<void> setWebBrowserPresentation(std::optional<bool> open, std::optional<bool> fullscreen);
  Task<void> setInputAssistMode(std::string mode, std::string lastShownMode);
  // Entering list focus also clears detail focus; the remembered right width
  // is written in every case, null included.
  Task<void> setListFocus(bool focused, std::optional<double> widthBeforeFocus);
  // Entering detail focus also clears list focus and remembers the width;
  // leaving it forgets the width and leaves list focus alone.
  Task<void> setDetailFocus(bool focused, std::optional<double> widthBeforeFocus);
  // For the upgrade from a schema version below 91, whose files may hold
  // several rows: folds them into row 1, merging their claimed-prompt maps.
  // Does not wait for readiness (it runs before it).
  Task<void> collapseDevicePreferencesRows();

  // Saved SSH hosts and direct addresses (ssh_host_queries.cpp).

  // One project a host lists in its catalog.
  struct CatalogEntry {
    std::string id;
    std::string name;
    std::string path;

    bool operator==(const CatalogEntry&) const = default;
  };
  // Every saved host, oldest save first; a new list after every change of the
  // table, equal lists included. Starts once the database is ready.
  Stream<std::vector<HostConfig>> watchSshHosts();
  // An unknown auth name reads as password, an unknown transport as direct.
  static HostConfig toHostConfig(const SshHost& row);
  // Writes every column and renews created_at, so a saved host moves to the
  // end of the list. Does not wait for readiness.
  Task<void> upsertSshHost(HostConfig host);
  // Removes the host and, in the same transaction, soft-deletes its live
  // projects. Other caches of the host stay.
  Task<void> deleteSshHost(std::string hostId);
  // Renames and moves the projects already known, adds the others for the
  // host, and links each to the profile when one is given. Entries merged
  // before a failure stay merged.
  Task<void> mergeCatalog(std::string hostId, std::vector<CatalogEntry> entries,
                          std::optional<std::string> profileId);
  // Where direct connections to the account machine last succeeded: at most
  // one per channel, newest first; empty when nothing is known.
  Task<std::vector<DirectAddressEntry>> directAddressesFor(std::string installationId);
  // Remembers a successful direct connection on the machine's device rows; an
  // address remembered less than an hour ago is not written again.
  Task<void> recordDirectAddress(std::string address, std::string installationId);

  // The client event queue (client_event_queries.cpp): a first-in, first-out
  // outbox in id order, which SQLite never reuses.
  // Appends one event; returns its id. Waits for readiness.
  Task<std::int64_t> enqueueClientEvent(Instant clientTs, std::string flowId, std::string name,
                                        std::string propsJson);
  // The oldest events, at most 500, oldest first. Waits for readiness.
  Task<std::vector<ClientEventQueueData>> clientEventBatch();
  // Removes exactly these events; ids already gone are ignored. Waits for
  // readiness only when there is something to delete.
  Task<void> deleteClientEvents(std::vector<std::int64_t> ids);

  // The account's device list (device_queries.cpp).
  // Deletes every devices row, of every user. Waits for readiness.
  Task<void> clearDevices();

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
