/*
 * Builds a listener snapshot together with a fingerprint of its addresses, so that comparing two
 * snapshots needs no walk through the lists.
 */
#include "domain/reachable/reachable_listener_snapshot.h"

#include <algorithm>
#include <utility>

#include "domain/devices/device_envelope_crypto.h"

namespace vessa {

std::string reachableGuaFingerprint(const std::vector<ReachableGua>& guas) {
  std::vector<std::string> addresses;
  addresses.reserve(guas.size());
  // Only the address text counts; a changed interface name leaves the fingerprint as it was.
  for (const auto& gua : guas) addresses.push_back(gua.address);
  std::sort(addresses.begin(), addresses.end());
  std::string joined;
  for (const auto& address : addresses) joined += address + '\n';
  return seal_crypto::sha256Hex(joined);
}

ReachableListenerSnapshot ReachableListenerSnapshot::of(std::vector<ReachableGua> guas, std::string listenerEpoch,
                                                        int port) {
  // This must come before `guas` is moved into the result, or the fingerprint would be taken from
  // a moved-from list.
  std::string fingerprint = reachableGuaFingerprint(guas);
  return ReachableListenerSnapshot{std::move(guas), std::move(listenerEpoch), port, std::move(fingerprint)};
}

}  // namespace vessa
