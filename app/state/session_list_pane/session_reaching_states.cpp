/*
 * Derives three views of the launches in progress, each built on the one before. The shared map of
 * launches is narrowed to one project and sorted; the second view adds the session refs and
 * routing to find the launches that are done; the third removes those to leave the pending ones.
 * The last two return an empty result at once when the project has no launches.
 */
#include "state/session_list_pane/session_reaching_states.h"

#include <algorithm>

#include "core/async/event_loop.h"
#include "core/text/hashing.h"
#include "domain/session_list/session_reaching.h"
#include "state/session_list/session_list_state.h"

namespace vessa {

// Covers the same three fields as the defaulted operator==, so equal keys hash equally. A field
// added to the key joins the comparison by itself but enters the hash only when it is combined
// here.
std::size_t SessionListEffectKey::hash() const {
  std::size_t seed = catalogKey.hash();
  hashCombine(seed, std::hash<std::string>()(projectId));
  hashCombine(seed, projectKey.hash());
  return seed;
}

std::shared_ptr<const ProjectReachingStates> buildProjectReachingStates(Ref ref, const std::string& projectId) {
  return std::make_shared<const ProjectReachingStates>(
      ref.watch(newSessionReachingProvider.select([projectId](const std::shared_ptr<const NewSessionReachingMap>& map) {
        ProjectReachingStates states;
        for (const auto& [id, launch] : *map) {
          if (launch.projectId == projectId) states.launches.push_back(launch);
        }
        // Launches with the same startedAt keep the map's order. Starts at 10, 30 and 20 come out
        // as 30, 20, 10.
        std::stable_sort(states.launches.begin(), states.launches.end(),
                         [](const NewSessionReaching& a, const NewSessionReaching& b) { return a.startedAt > b.startedAt; });
        return states;
      })));
}

std::shared_ptr<const std::set<std::string>> buildSessionListReachedLaunchIds(Ref ref, const SessionListEffectKey& key) {
  const auto states = ref.watch(projectReachingStatesProvider(key.projectId));
  // Returning before the refs and routing are watched keeps catalog changes from rebuilding a set
  // that would be empty anyway.
  if (states->launches.empty()) return std::make_shared<const std::set<std::string>>();
  const auto refs = ref.watch(projectSessionRefsProvider(key.catalogKey));
  const auto routing = ref.watch(projectSessionRoutingProvider(key.catalogKey));
  const auto live = liveTerminalIdsForReaching(*routing, refs->refs);
  return std::make_shared<const std::set<std::string>>(
      reachedReachingLaunchIds(live, EventLoop::current().clock().now(), states->launches, refs->refs));
}

std::shared_ptr<const std::vector<NewSessionReaching>> buildSessionListPendingReaching(Ref ref,
                                                                                      const SessionListEffectKey& key) {
  const auto states = ref.watch(projectReachingStatesProvider(key.projectId));
  if (states->launches.empty()) return std::make_shared<const std::vector<NewSessionReaching>>();
  // The reached set comes from its provider instead of being worked out again, so the clock is
  // read in one place and the pending rows follow the same verdict as other readers of that set.
  const auto reached = ref.watch(sessionListReachedLaunchIdsProvider(key));
  const auto refs = ref.watch(projectSessionRefsProvider(key.catalogKey));
  return std::make_shared<const std::vector<NewSessionReaching>>(
      pendingReachingLaunches(states->launches, *reached, refs->refs));
}

const ProviderFamily<Provider<const ProjectReachingStates>, std::string> projectReachingStatesProvider(
    "projectReachingStates", buildProjectReachingStates, {.autoDispose = true});
const ProviderFamily<Provider<const std::set<std::string>>, SessionListEffectKey> sessionListReachedLaunchIdsProvider("sessionListReachedLaunchIds", buildSessionListReachedLaunchIds,
                                        {.autoDispose = true});
const ProviderFamily<Provider<const std::vector<NewSessionReaching>>, SessionListEffectKey> sessionListPendingReachingProvider("sessionListPendingReaching", buildSessionListPendingReaching,
                                       {.autoDispose = true});

}  // namespace vessa
