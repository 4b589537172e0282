#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/stream.h"
#include "database/tables/pinned_paths.h"

namespace vessa {

// Which pins a view shows: a project's, and with both session values also
// those pinned for that one session.
struct PinnedPathsQuery {
  std::string projectId;
  std::optional<std::string> sessionKind;
  std::optional<std::string> sessionId;

  bool operator==(const PinnedPathsQuery&) const = default;
  std::size_t hash() const;
};

// The session's pins first, then the project's, each group by ascending
// rank.
std::vector<PinnedPathRow> pinnedPathsFor(const std::vector<PinnedPathRow>& visible, const PinnedPathsQuery& query);

Stream<std::vector<PinnedPathRow>> watchPinnedPaths(Ref ref, const PinnedPathsQuery& query);
extern const ProviderFamily<StreamProvider<std::vector<PinnedPathRow>>, PinnedPathsQuery> pinnedPathsProvider;

}  // namespace vessa
