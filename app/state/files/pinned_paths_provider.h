#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "state/files/pinned_path.h"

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
std::vector<PinnedPath> pinnedPathsFor(const std::vector<PinnedPath>& pins, const PinnedPathsQuery& query);

extern const ProviderFamily<Provider<const std::vector<PinnedPath>>, PinnedPathsQuery> pinnedPathsProvider;

}  // namespace vessa
