#pragma once

// What the session list of each project keeps between the short-lived
// rounds that produce it, for as long as the application runs.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/providers.h"
#include "domain/discovery/session_index.h"
#include "domain/session_list/project_key.h"

namespace vessa {

class SessionListSharedState {
 public:
  // The index after the project's last round; none before its first.
  SessionIndexPtr lastGoodIndex(const ProjectKey& key) const;
  void setLastGoodIndex(const ProjectKey& key, SessionIndexPtr index);
  // Of every project of the host, in project order.
  std::vector<SessionIndexPtr> lastGoodIndexesOfHost(std::string_view hostId) const;

 private:
  std::map<ProjectKey, SessionIndexPtr> lastGoodIndex_;
};

inline const Provider<SessionListSharedState> sessionListSharedStateProvider(
    "sessionListSharedState", [](Ref) { return std::make_shared<SessionListSharedState>(); });

}  // namespace vessa
