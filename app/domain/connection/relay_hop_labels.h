#pragma once

#include <string>

namespace vessa {

// One hop of the account relay in use: the relaying device and the host.
struct RelayHopLabels {
  std::string relay;
  std::string target;
  bool operator==(const RelayHopLabels&) const = default;
};

}  // namespace vessa
