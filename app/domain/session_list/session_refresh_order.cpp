/*
 * Ranks the projects due for a refresh and cuts a ranked list of keys into batches.
 * orderSessionRefreshCandidates marks the neighbours of the selected project and sorts by that
 * mark first; sessionRefreshBatches keeps the order it is given and only moves the selected key to
 * the front. Neither keeps state, so the deferral counts and the round number come from the
 * caller.
 */
#include "domain/session_list/session_refresh_order.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace vessa {

namespace {

// Background batches join every round.
constexpr std::uint64_t kBackgroundPeriodRounds = 1;

// Gives -1 for no project or one not in the order, which callers must rule out before measuring
// distances.
int positionOf(const std::vector<std::string>& order, const std::optional<std::string>& projectId) {
  if (!projectId) return -1;
  const auto found = std::ranges::find(order, *projectId);
  return found == order.end() ? -1 : static_cast<int>(found - order.begin());
}

}  // namespace

std::vector<OrderedSessionRefreshCandidate> orderSessionRefreshCandidates(
    const std::map<ProjectKey, int>& deferredCounts, const std::vector<SessionRefreshCandidate>& candidates,
    const std::vector<std::string>& projectOrder, const std::optional<ProjectKey>& selectedKey,
    const std::optional<std::string>& selectedProjectId) {
  const int selectedIndex = positionOf(projectOrder, selectedProjectId);
  std::vector<OrderedSessionRefreshCandidate> ordered;
  ordered.reserve(candidates.size());
  for (const SessionRefreshCandidate& candidate : candidates) {
    const int position = positionOf(projectOrder, candidate.projectId);
    // Both positions are checked because two unknown ones, -1 and -1, would otherwise be at
    // distance 0 and pass as neighbours. With the selected project at position 4, positions 2 to 6
    // are adjacent.
    const bool adjacent = selectedKey && candidate.key.hostId == selectedKey->hostId && selectedIndex >= 0 &&
                          position >= 0 && std::abs(position - selectedIndex) <= 2;
    ordered.push_back({candidate, adjacent});
  }
  const auto deferred = [&](const ProjectKey& key) {
    const auto found = deferredCounts.find(key);
    return found == deferredCounts.end() ? 0 : found->second;
  };
  // Comparing with > puts the larger value first in each field: an adjacent project never deferred
  // goes before a distant one deferred five times. Full ties keep the candidates' order.
  std::ranges::stable_sort(ordered, [&](const OrderedSessionRefreshCandidate& a, const OrderedSessionRefreshCandidate& b) {
    return std::tuple(a.adjacent, deferred(a.candidate.key), a.candidate.lastActivityMs) >
           std::tuple(b.adjacent, deferred(b.candidate.key), b.candidate.lastActivityMs);
  });
  return ordered;
}

std::vector<std::vector<ProjectKey>> sessionRefreshBatches(const std::vector<ProjectKey>& orderedKeys,
                                                           const std::optional<ProjectKey>& selectedKey,
                                                           std::uint64_t round) {
  std::vector<std::vector<ProjectKey>> batches;
  // The selected key gets its batch even when it is not among the ordered keys.
  if (selectedKey) batches.push_back({*selectedKey});
  if (round % kBackgroundPeriodRounds != 0) return batches;
  for (const ProjectKey& key : orderedKeys) {
    if (key == selectedKey) continue;
    // While the selected key's batch is the only one, a new batch is opened so that nothing joins
    // it. With A selected, A to E become {A}, {B, C, D}, {E}; with none selected, {A, B, C}, {D,
    // E}.
    if (batches.empty() || (batches.size() == 1 && selectedKey) || batches.back().size() == kSessionRefreshBatchSize) {
      batches.emplace_back();
    }
    batches.back().push_back(key);
  }
  return batches;
}

}  // namespace vessa
