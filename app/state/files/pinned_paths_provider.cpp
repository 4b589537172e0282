#include "state/files/pinned_paths_provider.h"

#include <algorithm>
#include <functional>

#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/navigation/nav_context.h"

namespace vessa {

std::size_t PinnedPathsQuery::hash() const {
  std::size_t seed = std::hash<std::string>{}(projectId);
  const auto mix = [&seed](const std::optional<std::string>& value) {
    seed = seed * 31 + (value ? std::hash<std::string>{}(*value) + 1 : 0);
  };
  mix(sessionKind);
  mix(sessionId);
  return seed;
}

std::vector<PinnedPathRow> pinnedPathsFor(const std::vector<PinnedPathRow>& visible, const PinnedPathsQuery& query) {
  std::vector<PinnedPathRow> session, project;
  const bool withSession = query.sessionKind && query.sessionId;
  for (const auto& pin : visible) {
    if (pin.projectId != query.projectId || pin.deletedAt) continue;
    if (pin.scope == "project") {
      project.push_back(pin);
    } else if (withSession && pin.scope == "session" && pin.sessionKind == query.sessionKind &&
               pin.sessionId == query.sessionId) {
      session.push_back(pin);
    }
  }
  const auto byRank = [](const PinnedPathRow& a, const PinnedPathRow& b) { return a.pinRank < b.pinRank; };
  std::stable_sort(session.begin(), session.end(), byRank);
  std::stable_sort(project.begin(), project.end(), byRank);
  session.insert(session.end(), project.begin(), project.end());
  return session;
}

Stream<std::vector<PinnedPathRow>> watchPinnedPaths(Ref ref, const PinnedPathsQuery& query) {
  const std::string profile = *ref.watch(navigationProfileIdProvider);
  auto database = ref.watch(databaseProvider);
  return database->watchVisiblePinnedPaths(profile).map(
      [query](const std::vector<PinnedPathRow>& rows) { return pinnedPathsFor(rows, query); });
}

const ProviderFamily<StreamProvider<std::vector<PinnedPathRow>>, PinnedPathsQuery> pinnedPathsProvider(
    "pinnedPaths", watchPinnedPaths, {.autoDispose = true});

}  // namespace vessa
