#pragma once

#include <optional>
#include <string>

#include "core/base/instant.h"
#include "domain/observation/agent_compaction.h"

namespace vessa {

class AppLocalizations;

// The live compaction row: the label with the elapsed time and, when asked,
// the estimated percentage.
struct CompactingIndicatorFace {
  // "Compacting conversation (1m 30s)…"
  std::string text;
  std::optional<int> percent;

  bool operator==(const CompactingIndicatorFace&) const = default;
};

// None (draw nothing) past 10 minutes, or when the compaction was not
// confirmed within the last 10 seconds, so a row whose agent went quiet
// clears itself before the timeline drops it.
std::optional<CompactingIndicatorFace> compactingIndicatorFace(const CompactionInProgress& run, bool showProgress,
                                                               Instant now, const std::optional<Instant>& lastSeen,
                                                               const AppLocalizations& texts);

}  // namespace vessa
