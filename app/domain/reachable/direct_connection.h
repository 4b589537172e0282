#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"

namespace vessa {

// What a test from the internet found at one of this device's global
// addresses: the listener answered, the connection was refused, nothing
// answered in time, or it could not be tested.
enum class ReachableGuaProbeOutcome { reachable, refused, timeout, unverified };

struct ReachableGuaProbeStatus {
  std::string address;
  int port = 0;
  ReachableGuaProbeOutcome outcome = ReachableGuaProbeOutcome::unverified;
  Instant probedAt;
  std::optional<std::string> detail;

  bool operator==(const ReachableGuaProbeStatus&) const = default;
};

// "reachable", "refused", "timeout" or "unverified", as stored and logged.
const char* reachableGuaProbeOutcomeName(ReachableGuaProbeOutcome outcome);

enum class DirectConnectionSummary { verified, blocked, unverified };

// Verified when any probe reached the listener, else blocked when any was
// refused or timed out, else unverified.
DirectConnectionSummary summarizeDirectConnection(const std::vector<ReachableGuaProbeStatus>& probes);

}  // namespace vessa
