#pragma once

// Discovery rounds over the hosts' connections: each keeps a project's
// session index current on disk and publishes what its sessions are doing.

#include <memory>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "services/discovery/session_discovery_round.h"
#include "services/discovery/session_index_store.h"

namespace vessa {

// The session indexes of every host, in the raw transcript store.
std::shared_ptr<SessionIndexStore> buildSessionIndexStore(Ref ref);
extern const Provider<SessionIndexStore> sessionIndexStoreProvider;

struct ProjectSessionsRefresh {
  std::string hostId;
  std::string projectPath;
  std::vector<std::string> knownProjectPaths;
  // Sessions to fetch first (restored, selected), in order.
  std::vector<std::string> priorityIds;
};

class SessionDiscovery {
 public:
  SessionDiscovery(Ref ref, std::shared_ptr<SessionIndexStore> store);

  // Reaches the host through its connection, reads its CLI profiles (none
  // when that fails), runs a round and publishes every session's activity
  // to `liveSessionActivityProvider`. HostNotConnectedError when no handle
  // comes; the round's own errors pass through.
  Task<SessionDiscoveryResult> refresh(ProjectSessionsRefresh refresh) const;
  // A round over a handle the caller holds, publishing as `refresh` does.
  Task<SessionDiscoveryResult> list(std::shared_ptr<SshHandle> handle, SessionDiscoveryRequest request) const;

 private:
  static Task<SessionDiscoveryResult> refreshOver(Ref ref, std::shared_ptr<SessionDiscoveryRounds> rounds,
                                                  ProjectSessionsRefresh refresh);
  static Task<SessionDiscoveryResult> listOver(Ref ref, std::shared_ptr<SessionDiscoveryRounds> rounds,
                                               std::shared_ptr<SshHandle> handle, SessionDiscoveryRequest request);

  Ref ref_;
  std::shared_ptr<SessionDiscoveryRounds> rounds_;
};

std::shared_ptr<SessionDiscovery> buildSessionDiscovery(Ref ref);
extern const Provider<SessionDiscovery> sessionDiscoveryProvider;

}  // namespace vessa
