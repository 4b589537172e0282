#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vessa {

enum class GuaPrefixClass { sixToFour, teredo, otherGua };

// A global IPv6 address this computer can be reached on directly.
struct ReachableGua {
  std::string address;  // canonical text
  std::string interfaceName;
  GuaPrefixClass prefixClass = GuaPrefixClass::otherGua;

  bool operator==(const ReachableGua&) const = default;
};

// One inet6 member of `ip -j -6 address show`, with the flags that decide
// whether it may be published.
struct LinuxIpv6Candidate {
  std::string address;
  std::string interfaceName;
  bool interfaceUp = false;
  bool scopeGlobal = false;
  bool hasFlags = false;
  bool temporary = false;
  bool deprecated = false;
  bool tentative = false;
  bool duplicated = false;
  bool dadFailed = false;

  bool operator==(const LinuxIpv6Candidate&) const = default;
};

// 2000::/3 outside 2001:db8::/32. A zone ("%eth0") or any text that is not a
// bare IPv6 address gives false.
bool isGlobalUnicastIpv6(std::string_view text);

// 6to4 for 2002::/16, Teredo for 2001:0::/32. Throws ArgumentError
// "Expected an IPv6 GUA" for an address isGlobalUnicastIpv6 refuses.
GuaPrefixClass classifyGuaPrefix(std::string_view address);

// Text that is not a JSON list (malformed JSON included) gives no candidate;
// members of the wrong shape are skipped.
std::vector<LinuxIpv6Candidate> parseLinuxIpAddressJson(std::string_view text);

// Candidates that are stable global addresses on an up interface and also
// appear in `interfaceAddresses`, duplicates removed, at most four, in the
// candidates' order.
std::vector<ReachableGua> filterReachableGuas(const std::vector<LinuxIpv6Candidate>& candidates,
                                              const std::vector<std::string>& interfaceAddresses);

}  // namespace vessa
