#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/connection/connection_channel.h"

namespace vessa {

// An address (IP or host name) and when a direct connection to it last
// succeeded.
struct DirectAddressEntry {
  std::string address;
  Instant at;

  bool operator==(const DirectAddressEntry&) const = default;
};

// IPv4 in 100.64.0.0/10 or IPv6 in fd7a:115c:a1e0::/48. The text must be the
// bare address: white space, a prefix length or a zone ("%eth0") give false.
bool isTailnetAddress(std::string_view text);

// tailscale for a tailnet address, lan for anything else (host names,
// public addresses and unparsable text included).
ConnectionChannel classifyDirectIp(std::string_view address);

// Addresses trimmed (blank ones dropped), one entry per channel: the latest,
// where a tie keeps the first seen. Newest first. Never fails.
std::vector<DirectAddressEntry> keepLatestPerChannel(const std::vector<DirectAddressEntry>& entries);

}  // namespace vessa
