/*
 * Keeps one index pointer per project in an ordered map, where a newer pointer replaces the older.
 */
#include "state/session_list/session_list_shared_state.h"

namespace vessa {

SessionIndexPtr SessionListSharedState::lastGoodIndex(const ProjectKey& key) const {
  const auto found = lastGoodIndex_.find(key);
  return found == lastGoodIndex_.end() ? nullptr : found->second;
}

void SessionListSharedState::setLastGoodIndex(const ProjectKey& key, SessionIndexPtr index) {
  lastGoodIndex_[key] = std::move(index);
}

std::vector<SessionIndexPtr> SessionListSharedState::lastGoodIndexesOfHost(std::string_view hostId) const {
  std::vector<SessionIndexPtr> indexes;
  // Starting at the empty path works because keys sort by host first, which keeps a host's
  // projects adjacent; the walk ends at the next host.
  for (auto it = lastGoodIndex_.lower_bound(ProjectKey{std::string(hostId), {}});
       it != lastGoodIndex_.end() && it->first.hostId == hostId; ++it) {
    indexes.push_back(it->second);
  }
  return indexes;
}

}  // namespace vessa
