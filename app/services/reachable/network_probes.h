#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "domain/reachable/reachable_gua.h"

namespace vessa {

// One address of the operating system's interface list.
struct InterfaceAddress {
  std::string interfaceName;
  std::string address;
  bool loopback = false;
  bool ipv6 = false;

  bool operator==(const InterfaceAddress&) const = default;
};

// The system's interface list (getifaddrs). Throws PlatformError when the
// system refuses it.
std::vector<InterfaceAddress> systemInterfaceAddresses();

using InterfaceLister = std::function<std::vector<InterfaceAddress>()>;

// Addresses of the non-loopback interfaces in the list's order: IPv4 always,
// IPv6 when asked or when it is a tailnet address. Failures of the list are
// the caller's.
std::vector<std::string> listLanIps(bool includeIpv6 = false,
                                    const InterfaceLister& interfaces = systemInterfaceAddresses);

// Global IPv6 addresses the direct listener can be reached on, from `ip`
// found through PATH and the interface list; at most four. Never fails: no
// `ip`, a hang past 3 s or unreadable output all give the empty list.
Task<std::vector<ReachableGua>> listReachableGuas(InterfaceLister interfaces = systemInterfaceAddresses);

}  // namespace vessa
