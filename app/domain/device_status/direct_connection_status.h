#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/reachable/direct_connection.h"

namespace vessa {

// The one line summarising this device's direct-connection probes.
struct DirectConnectionStatusLine {
  DirectConnectionSummary summary = DirectConnectionSummary::unverified;
  // Only while unverified: what the most recent probe said, when it said
  // anything.
  std::optional<std::string> detail;

  bool operator==(const DirectConnectionStatusLine&) const = default;
};

// None without probes.
std::optional<DirectConnectionStatusLine> directConnectionStatusLine(
    const std::vector<ReachableGuaProbeStatus>& probes);

}  // namespace vessa
