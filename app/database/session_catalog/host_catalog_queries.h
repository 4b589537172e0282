#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "database/tables/host_catalog_project_pages.h"
#include "database/tables/host_catalog_sync_states.h"
#include "database/tables/host_session_catalogs.h"
#include "database/tables/host_session_runtimes.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/session_catalog/session_catalog_entry.h"
#include "domain/session_catalog/agent_session_runtime_snapshot.h"

namespace vessa {

class AppDatabase;
struct AgentSessionRef;

// What a runtime probe saw of one session.
struct HostSessionRuntimeUpdate {
  AgentSessionKey key;
  AgentSessionRuntimeSnapshot runtime;
};

// Every session a host has under one project, read to the end of its
// catalog window.
struct CompleteProjectSnapshot {
  std::vector<SessionCatalogEntry> entries;
  std::string projectPath;
};

struct HostCatalogPageState {
  bool hasMore = false;
  std::optional<std::string> nextCursorJson;
  std::string projectPath;
};

struct HostCatalogRefreshOptions {
  // Without one the refresh is never stale and skips tombstones.
  std::optional<std::int64_t> revision;
  std::optional<CompleteProjectSnapshot> completeProjectSnapshot;
  std::optional<HostCatalogPageState> pageState;
};

struct HostCatalogRefreshResult {
  // False when the cache already holds a later revision of the host.
  bool accepted = false;
  // A new observation time alone is no change.
  bool changed = false;

  bool operator==(const HostCatalogRefreshResult&) const = default;
};

// The device's cache of each host's session catalog: the sessions, what was
// last observed of their runtimes, the revision applied and the page cursor
// of each project. A host's revision only grows: an answer older than it
// changes nothing but runtimes. Writers compare before they write, so the
// watches emit only on real changes. Every public operation waits for
// readiness.
class HostCatalogQueries {
 public:
  Task<HostCatalogRefreshResult> applyHostCatalogRefresh(std::vector<SessionCatalogEntry> entries, std::string hostId,
                                                         std::vector<HostSessionRuntimeUpdate> runtimes,
                                                         HostCatalogRefreshOptions options = {});
  // Keeps the stored revision; the same text again writes nothing.
  Task<void> recordHostCatalogFailure(std::string hostId, std::exception_ptr error);
  // The sessions cached under the project lose their presence, prompt and
  // observation time; answers how many rows changed.
  Task<std::int64_t> markHostSessionRuntimesUnknown(std::string hostId, std::string projectPath);
  // Seeds the cache from an older session index; tombstones are skipped.
  Task<bool> mergeLegacyHostCatalogEntries(std::vector<SessionCatalogEntry> entries, std::string hostId);
  // One entry in its own transaction; true when a row was written or deleted.
  Task<bool> mergeHostCatalogEntry(SessionCatalogEntry entry, std::string hostId);
  // Stores the title only while the cached session still names that
  // transcript, so a rename never lands on a session that moved on. For a
  // while after, an entry for the transcript keeps this title until one
  // reports it: the host reads the transcript again only after the rename,
  // and an answer it gave before would put the old title back.
  Task<void> applyVerifiedSessionTitle(std::string transcriptPath, AgentSessionKey key, std::optional<std::string> title);

  // Newest first, then by agent and id; all projects without `projectPath`.
  Stream<std::vector<HostSessionCatalogRow>> watchHostCatalogSessions(std::string hostId,
                                                                      std::optional<std::string> projectPath = std::nullopt);
  Stream<std::optional<HostSessionCatalogRow>> watchHostCatalogSession(AgentSessionKey key);
  // Observation times come out in UTC.
  Stream<std::optional<HostSessionRuntimeRow>> watchHostSessionRuntime(AgentSessionKey key);
  // The runtimes of the sessions cached under the project, in list order.
  Stream<std::vector<HostSessionRuntimeRow>> watchHostSessionRuntimes(std::string hostId, std::string projectPath);
  Stream<std::optional<HostCatalogSyncStateRow>> watchHostCatalogSyncState(std::string hostId);
  Stream<std::optional<HostCatalogProjectPageRow>> watchHostCatalogProjectPage(std::string hostId,
                                                                               std::string projectPath);

 private:
  friend class AppDatabase;  // the only class that derives from this
  friend class HostProjectActivityQueries;
  HostCatalogQueries() = default;
  AppDatabase& database();

  struct HeldTitle {
    std::string transcriptPath;
    std::optional<std::string> title;
    Instant until;
  };
  // By host, agent and stored session id.
  std::map<std::string, HeldTitle> heldTitles_;
  // The entry's ref with a held title in place of the one it reports.
  AgentSessionRef withHeldTitle(const std::string& hostId, const AgentSessionRef& ref);

  // These run inside the caller's transaction.
  Task<std::optional<HostCatalogSyncStateRow>> hostCatalogSyncState(const std::string& hostId);
  Task<void> recordHostCatalogRevision(const std::string& hostId, std::int64_t revision);
  Task<bool> mergeEntry(const std::string& hostId, const SessionCatalogEntry& entry);
  Task<bool> pruneToSnapshot(const std::string& hostId, const CompleteProjectSnapshot& snapshot);
  Task<bool> writePageState(const std::string& hostId, const HostCatalogPageState& page);
  // Answers the number of material changes; a new observation time alone
  // is written but not counted.
  Task<int> upsertHostSessionRuntimesBatched(const std::vector<HostSessionRuntimeUpdate>& updates);
  // None, logged, for a stored text that no longer decodes: one bad row
  // must not fail every later refresh of its host.
  static std::optional<AgentSessionRef> decodeStoredRef(const HostSessionCatalogRow& row);
};

}  // namespace vessa
