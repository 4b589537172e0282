#pragma once

#include <string>
#include <string_view>

namespace vessa {

// The one spelling of a host that endpoints are compared and signed by: the
// text trimmed, an IPv6 literal (brackets allowed) in its compressed
// lower-case form, an IPv4 literal in dotted decimal, a host name in lower
// case without a final dot. ArgumentError "Invalid reachable host" for
// anything else, zones ("%eth0") and ports included.
std::string normalizeReachableHost(std::string_view text);

}  // namespace vessa
