#pragma once

#include <string>
#include <vector>

#include "domain/reachable/reachable_gua.h"

namespace vessa {

// The SHA-256 (lower-case hex) of the GUAs' address texts, sorted and each
// followed by a line feed: the same set in any order has one fingerprint.
std::string reachableGuaFingerprint(const std::vector<ReachableGua>& guas);

// What the running host listener offers: its TCP port, its epoch (canonical
// unpadded base64url) and the public IPv6 addresses it listens on.
struct ReachableListenerSnapshot {
  std::vector<ReachableGua> guas;
  std::string listenerEpoch;
  int port = 0;
  std::string fingerprint;  // reachableGuaFingerprint of `guas`

  static ReachableListenerSnapshot of(std::vector<ReachableGua> guas, std::string listenerEpoch, int port);

  // Port, epoch and address set; the order of the addresses does not count.
  bool operator==(const ReachableListenerSnapshot& other) const {
    return port == other.port && listenerEpoch == other.listenerEpoch && fingerprint == other.fingerprint;
  }
};

}  // namespace vessa
