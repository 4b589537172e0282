/*
 * Narrows the store's full pin list to what one view asks for. The family provider watches the
 * store, so a new list is filtered and sorted again for each query in use.
 */
#include "state/files/pinned_paths_provider.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "state/files/pinned_paths_store.h"

namespace vessa {

std::size_t PinnedPathsQuery::hash() const {
  std::size_t seed = std::hash<std::string>{}(projectId);
  const auto mix = [&seed](const std::optional<std::string>& value) {
    // An absent value adds 0 and a present one its hash plus 1; the factor 31 makes the order of
    // kind and id count.
    seed = seed * 31 + (value ? std::hash<std::string>{}(*value) + 1 : 0);
  };
  mix(sessionKind);
  mix(sessionId);
  return seed;
}

std::vector<PinnedPath> pinnedPathsFor(const std::vector<PinnedPath>& pins, const PinnedPathsQuery& query) {
  std::vector<PinnedPath> session, project;
  // A kind without an id counts as no session, so empty values are never matched against each
  // other.
  const bool withSession = query.sessionKind && query.sessionId;
  for (const auto& pin : pins) {
    if (pin.projectId != query.projectId) continue;
    if (pin.scope == PinScope::project) {
      project.push_back(pin);
    } else if (withSession && pin.sessionKind == query.sessionKind && pin.sessionId == query.sessionId) {
      session.push_back(pin);
    }
  }
  const auto byRank = [](const PinnedPath& a, const PinnedPath& b) { return a.pinRank < b.pinRank; };
  // Pins of equal rank keep the order the store gave them.
  std::stable_sort(session.begin(), session.end(), byRank);
  std::stable_sort(project.begin(), project.end(), byRank);
  session.insert(session.end(), project.begin(), project.end());
  return session;
}

const ProviderFamily<Provider<const std::vector<PinnedPath>>, PinnedPathsQuery> pinnedPathsProvider(
    "pinnedPaths",
    [](Ref ref, const PinnedPathsQuery& query) {
      return std::make_shared<const std::vector<PinnedPath>>(pinnedPathsFor(*ref.watch(pinnedPathsStoreProvider), query));
    },
    {.autoDispose = true});

}  // namespace vessa
