#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// Whether a web address points at the machine it is opened on or its local
// link (loopback names and addresses, 0.0.0.0, 169.254.0.0/16, fe80::/10):
// in agent text such an address means a port on the agent's host, not on
// this computer, so the system browser must not get it.
bool isHostLocalWebAddress(std::string_view address);

// Whether an http(s) address names the host's loopback: localhost, ::1,
// 0.0.0.0 or 127.x.x.x, taken as written (no trimming, no trailing dot).
bool isHostLocalUrl(std::string_view uri);

// The host side of a tunnel to a host-local address.
struct HostLocalTarget {
  // "::1" for the IPv6 loopback, else "127.0.0.1".
  std::string host;
  // The explicit port, else the scheme's.
  int port = 0;

  bool operator==(const HostLocalTarget&) const = default;
};
std::optional<HostLocalTarget> hostLocalTarget(std::string_view uri);

// The address with its port replaced by the tunnel's local port; its host
// kept when it is localhost or 127.0.0.1, else 127.0.0.1.
std::string rewriteToLocalProxy(std::string_view uri, int localPort);

}  // namespace vessa
