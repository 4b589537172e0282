#pragma once

// This computer's own catalog of agent sessions, kept in SQLite so that
// devices page through thousands of sessions without rescanning transcripts.
// Every call is synchronous on the main loop; a write takes one new catalog
// revision for all rows it changes, so a reader that saw revision R finds
// every later change, removals included, above R.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "domain/discovery/agent_session_ref.h"
#include "domain/discovery/exchange_scan_state.h"
#include "domain/discovery/session_index.h"
#include "domain/session_catalog/project_catalog_snapshot.h"
#include "domain/session_catalog/session_catalog_entry.h"

namespace vessa {

class SqlConnection;

class HostSessionCatalogStore {
 public:
  static constexpr int kSchemaVersion = 8;

  // Creates or upgrades the file, from any older version in one transaction
  // (a failed upgrade throws and leaves the file as it was); the earlier
  // catalog file, when present, gives the floor of the revision. The folder
  // ends up 0700, the database and its WAL files 0600.
  static std::unique_ptr<HostSessionCatalogStore> open(const std::filesystem::path& databasePath,
                                                       const std::filesystem::path& earlierCatalogPath);
  ~HostSessionCatalogStore();
  HostSessionCatalogStore(const HostSessionCatalogStore&) = delete;
  HostSessionCatalogStore& operator=(const HostSessionCatalogStore&) = delete;

  void close();
  std::int64_t revision() const;

  // Returns the new revision when anything was written, else the current one.
  std::int64_t upsertProjectEntries(const std::string& projectPath, const std::vector<SessionIndexEntry>& entries,
                                    bool knownChanged = false);
  // The listed files that differ from their rows; a complete listing also
  // tombstones the project's live sessions of that agent it lacks.
  std::vector<ListedFile> diffProjectListing(const std::string& projectPath, AgentKind agent,
                                             const std::vector<ListedFile>& files, bool complete);
  std::int64_t projectHighWaterMs(const std::string& projectPath, AgentKind agent) const;
  std::optional<ExchangeScanState> exchangeScanStateFor(const std::string& path) const;
  void saveExchangeScanState(const ExchangeScanState& state);

  SessionCatalogPage page(const std::optional<SessionCatalogCursor>& cursor, std::int64_t limit,
                          const std::string& projectPath) const;
  SessionCatalogDelta delta(const std::optional<SessionCatalogDeltaCursor>& cursor, std::int64_t afterRevision,
                            std::int64_t limit) const;
  std::vector<SessionCatalogEntry> lookup(const std::string& projectPath,
                                          const std::vector<std::string>& sessionIds) const;
  ProjectCatalogSnapshot projectActivities() const;
  // None when the project holds no such live session.
  std::optional<SessionCatalogEntry> touchPrompt(AgentKind agent, Instant promptAt, std::optional<PiFlavor> piFlavor,
                                                 const std::string& projectPath, const std::string& sessionId);

  // Pi sessions are stored under their flavour ("omp:abc") so both flavours
  // of one id can coexist.
  static std::string catalogSessionId(const AgentSessionRef& ref);
  static std::string catalogSessionIdFor(AgentKind agent, std::optional<PiFlavor> piFlavor, const std::string& id);
  // 'claude','codex',... : the only text besides placeholders joined into SQL.
  static const std::string& knownAgentSql();

 private:
  explicit HostSessionCatalogStore(std::unique_ptr<SqlConnection> connection);
  void initialise();
  void raiseRevisionFloor(const std::filesystem::path& earlierCatalogPath);
  // BEGIN IMMEDIATE .. COMMIT; any error rolls back and is raised again.
  void transaction(const std::function<void()>& step);
  std::int64_t nextRevision();
  void refreshProjectActivity(const std::set<std::string>& projectPaths);
  void tombstoneKeys(const std::vector<std::string>& keys, std::int64_t revision);

  // The upgrade steps, each run inside initialise's one transaction.
  void upgradeActivitySort();
  void upgradeProjectActivity();
  void upgradeSemanticActivityTime();
  void upgradeListSortTime();
  void upgradeExchangeScan();
  void upgradeKnownAgents();

  std::unique_ptr<SqlConnection> connection_;
};

}  // namespace vessa
