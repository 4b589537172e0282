#include "domain/reachable/direct_connection.h"

#include <algorithm>

namespace vessa {

DirectConnectionSummary summarizeDirectConnection(const std::vector<ReachableGuaProbeStatus>& probes) {
  auto any = [&](DirectProbeOutcome outcome) {
    return std::any_of(probes.begin(), probes.end(),
                       [&](const ReachableGuaProbeStatus& probe) { return probe.outcome == outcome; });
  };
  if (any(DirectProbeOutcome::verified)) return DirectConnectionSummary::verified;
  if (any(DirectProbeOutcome::blocked)) return DirectConnectionSummary::blocked;
  return DirectConnectionSummary::unverified;
}

}  // namespace vessa
