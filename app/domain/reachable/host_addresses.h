#pragma once

// The addresses a machine can be dialled at: the order its VPN and LAN
// addresses are tried in, and the IPv4 addresses a host's own interface
// listing reports.

#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// Duplicates removed, then the first tailnet IPv4 address, the first tailnet
// IPv6 address, the other tailnet addresses and every other address, each
// group in the order given.
std::vector<std::string> prioritizeTailnetAddresses(const std::vector<std::string>& addresses);

// The most host-reported addresses kept.
inline constexpr std::size_t kHostReportedAddressLimit = 16;

// The IPv4 addresses of the interfaces in the output of `ifconfig` (net-tools,
// BSD or BusyBox) or `ip addr`: only the interface's own address, not its
// broadcast or peer; loopback, link-local and unspecified addresses and
// duplicates dropped; strict dotted quads; at most 16, in listing order.
std::vector<std::string> parseHostReportedIPv4s(std::string_view output);

}  // namespace vessa
