#include "domain/device_status/direct_connection_status.h"

#include <algorithm>

namespace vessa {

std::optional<DirectConnectionStatusLine> directConnectionStatusLine(
    const std::vector<ReachableGuaProbeStatus>& probes) {
  if (probes.empty()) return std::nullopt;
  DirectConnectionStatusLine line{summarizeDirectConnection(probes), std::nullopt};
  if (line.summary == DirectConnectionSummary::unverified) {
    const auto latest = std::max_element(probes.begin(), probes.end(), [](const auto& a, const auto& b) {
      return a.probedAt < b.probedAt;
    });
    line.detail = latest->detail;
  }
  return line;
}

}  // namespace vessa
