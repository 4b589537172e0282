#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"

namespace vessa {

enum class DirectProbeOutcome { verified, blocked, unverified };

// One test, from the internet, of this device's global address.
struct ReachableGuaProbeStatus {
  Instant probedAt;
  std::optional<std::string> detail;
  DirectProbeOutcome outcome = DirectProbeOutcome::unverified;

  bool operator==(const ReachableGuaProbeStatus&) const = default;
};

enum class DirectConnectionSummary { verified, blocked, unverified };

// Verified when any probe verified the route, else blocked when any found it
// blocked, else unverified.
DirectConnectionSummary summarizeDirectConnection(const std::vector<ReachableGuaProbeStatus>& probes);

}  // namespace vessa
