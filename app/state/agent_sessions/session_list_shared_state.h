#pragma once

// What the session list of each project keeps between the short-lived
// rounds that produce it, for as long as the application runs. No map is
// ever cleared as a whole. Main loop only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/providers/providers.h"
#include "domain/discovery_codex/codex_spawn_index.h"
#include "domain/discovery/session_index.h"
#include "domain/session_catalog/session_catalog_window.h"
#include "domain/session_list/agent_sessions_result.h"
#include "domain/session_list/project_key.h"

namespace vessa {

class HostCatalogEndpoints;
class HostSessionCatalogClient;
class SshHandle;

class SessionListSharedState {
 public:
  SessionListSharedState();

  // The index after the project's last round; none before its first.
  SessionIndexPtr lastGoodIndex(const ProjectKey& key) const;
  void setLastGoodIndex(const ProjectKey& key, SessionIndexPtr index);
  // Of every project of the host, in project order.
  std::vector<SessionIndexPtr> lastGoodIndexesOfHost(std::string_view hostId) const;

  // The result of the project's last successful round.
  AgentSessionsResultPtr lastGoodSessions(const ProjectKey& key) const;
  void setLastGoodSessions(const ProjectKey& key, AgentSessionsResultPtr result);

  AgentSessionsResultPtr lastEmittedResult(const ProjectKey& key) const;
  // Without comparing: what a stream shows first counts as emitted.
  void setLastEmittedResult(const ProjectKey& key, AgentSessionsResultPtr result);
  // True, and kept as the last emitted one, when the result differs from it;
  // an equal result changes nothing.
  bool recordResultEmission(const ProjectKey& key, const AgentSessionsResultPtr& result);

  // Wall-clock milliseconds of the project's last full reconcile.
  std::optional<std::int64_t> lastReconcileAtMs(const ProjectKey& key) const;
  void setLastReconcileAtMs(const ProjectKey& key, std::int64_t atMs);

  // An empty index is not kept: a host that briefly answers nothing keeps
  // its last good one.
  void setLastGoodSpawnIndex(const std::string& hostId, const CodexSpawnIndex& index);
  // The project's host's last good index, else the empty one; never null.
  std::shared_ptr<const CodexSpawnIndex> spawnIndexFor(const ProjectKey& key) const;

  // Whether a round of the project ended after reaching the host.
  bool firstRoundSettled(const ProjectKey& key) const;
  void markFirstRoundSettled(const ProjectKey& key);
  // The `checking` flag of a list built before the first round settled.
  bool sessionDiscoveryChecking(const ProjectKey& key) const;
  // The same, but never while the host has no live link.
  bool sessionDiscoveryPrerenderChecking(bool hostHasHandle, const ProjectKey& key) const;

  // The catalog window kept between rounds.
  std::optional<SessionCatalogWindow> hostCatalogWindow(const ProjectKey& key) const;
  void setHostCatalogWindow(const ProjectKey& key, SessionCatalogWindow window);
  void dropHostCatalogWindow(const ProjectKey& key);

  // Called at the start of every round: when the project's nested projects
  // changed, everything kept for it is dropped so it starts afresh.
  void prepareAgentSessionScope(const ProjectKey& key, const std::vector<std::string>& nestedPaths);

  // One client per live handle, shared by every round and touch over it.
  // Held weakly both ways: a client holds its handle, and neither may be
  // kept alive by this map. All of them share one cache of endpoints.
  std::shared_ptr<HostSessionCatalogClient> hostSessionCatalogClientFor(const std::shared_ptr<SshHandle>& handle,
                                                                        const std::string& hostId);

 private:
  struct CatalogClientEntry {
    std::weak_ptr<SshHandle> handle;
    std::string hostId;
    std::weak_ptr<HostSessionCatalogClient> client;
  };

  std::map<ProjectKey, SessionIndexPtr> lastGoodIndex_;
  std::map<ProjectKey, AgentSessionsResultPtr> lastGoodSessions_;
  std::map<ProjectKey, AgentSessionsResultPtr> lastEmittedResults_;
  std::map<ProjectKey, std::int64_t> lastReconcileAtMs_;
  std::map<std::string, std::shared_ptr<const CodexSpawnIndex>> lastGoodSpawnIndex_;
  std::set<ProjectKey> firstRoundSettled_;
  std::map<ProjectKey, SessionCatalogWindow> hostCatalogWindows_;
  std::map<ProjectKey, std::vector<std::string>> lastProjectScopes_;
  std::map<const SshHandle*, CatalogClientEntry> hostCatalogClients_;
  std::shared_ptr<HostCatalogEndpoints> hostCatalogEndpoints_;
};

extern const Provider<SessionListSharedState> sessionListSharedStateProvider;

std::shared_ptr<HostSessionCatalogClient> hostSessionCatalogClientFor(Ref ref,
                                                                      const std::shared_ptr<SshHandle>& handle,
                                                                      const std::string& hostId);

}  // namespace vessa
