/*
 * Reads the JSON that an `ip address` listing prints and narrows it to the few global IPv6
 * addresses that may be published. parseLinuxIpAddressJson only records what each entry says, and
 * filterReachableGuas then decides which candidates stay. Addresses are judged as sixteen raw
 * bytes and compared as the text inet_ntop prints for those bytes, so two spellings of one address
 * count as one. The functions keep no state between calls.
 */
#include "domain/reachable/reachable_gua.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa {
namespace {

constexpr std::size_t kMaxReachableGuas = 4;

using Ipv6Bytes = std::array<std::uint8_t, 16>;

std::optional<Ipv6Bytes> parseIpv6(std::string_view text) {
  // inet_pton refuses zones and prefix lengths, so "%" never parses.
  const std::string address(text);
  // c_str() ends at the first NUL for inet_pton, so without this test a text holding "2a00::1", a
  // NUL and more characters would parse as 2a00::1.
  if (address.find('\0') != std::string::npos) return std::nullopt;
  Ipv6Bytes bytes{};
  if (inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

bool isGlobalUnicast(const Ipv6Bytes& bytes) {
  // The mask keeps the top three bits, so first bytes 0x20 to 0x3f pass: 0x2a gives 0x20, while
  // 0xfe (link-local) and 0xfd (unique local) both give 0xE0 and are refused.
  if ((bytes[0] & 0xE0) != 0x20) return false;
  return !(bytes[0] == 0x20 && bytes[1] == 0x01 && bytes[2] == 0x0d && bytes[3] == 0xb8);
}

std::string canonicalText(const Ipv6Bytes& bytes) {
  // INET6_ADDRSTRLEN counts the terminating NUL, so the text of any sixteen bytes fits.
  std::array<char, INET6_ADDRSTRLEN> text{};
  inet_ntop(AF_INET6, bytes.data(), text.data(), text.size());
  return text.data();
}

bool containsText(const Json& list, std::string_view wanted) {
  if (!list.is_array()) return false;
  return std::any_of(list.begin(), list.end(),
                     [&](const Json& item) { return item.is_string() && item.get_ref<const std::string&>() == wanted; });
}

}  // namespace

bool isGlobalUnicastIpv6(std::string_view text) {
  auto bytes = parseIpv6(text);
  return bytes && isGlobalUnicast(*bytes);
}

GuaPrefixClass classifyGuaPrefix(std::string_view address) {
  auto bytes = parseIpv6(address);
  if (!bytes || !isGlobalUnicast(*bytes)) throw ArgumentError("Expected an IPv6 GUA");
  // 2002:c000:204::1 begins with bytes 20 02 and is sixToFour. 2001:0:1::1 begins with 20 01 00 00
  // and is teredo, while 2001:4860::1 has 48 60 in bytes two and three and falls through to
  // otherGua.
  if ((*bytes)[0] == 0x20 && (*bytes)[1] == 0x02) return GuaPrefixClass::sixToFour;
  if ((*bytes)[0] == 0x20 && (*bytes)[1] == 0x01 && (*bytes)[2] == 0 && (*bytes)[3] == 0) return GuaPrefixClass::teredo;
  return GuaPrefixClass::otherGua;
}

std::vector<LinuxIpv6Candidate> parseLinuxIpAddressJson(std::string_view text) {
  Json root;
  try {
    root = parseJson(text);
  } catch (const FormatError&) {
    return {};
  }
  std::vector<LinuxIpv6Candidate> candidates;
  if (!root.is_array()) return candidates;
  for (const auto& link : root) {
    if (!link.is_object()) continue;
    auto name = link.find("ifname");
    auto members = link.find("addr_info");
    // Every candidate carries its link's name, so a link without a text name is dropped with all
    // its addresses.
    if (name == link.end() || !name->is_string() || members == link.end() || !members->is_array()) continue;
    // iproute2 writes link flags in capitals.
    const bool up = link.contains("flags") && (containsText(link["flags"], "UP") || containsText(link["flags"], "up"));
    for (const auto& member : *members) {
      if (!member.is_object()) continue;
      auto family = member.find("family");
      auto local = member.find("local");
      if (family == member.end() || *family != "inet6" || local == member.end() || !local->is_string()) continue;
      LinuxIpv6Candidate candidate;
      candidate.address = local->get<std::string>();
      candidate.interfaceName = name->get<std::string>();
      candidate.interfaceUp = up;
      // A missing scope leaves this false, and filterReachableGuas then refuses the candidate.
      candidate.scopeGlobal = member.contains("scope") && member["scope"] == "global";
      // A named value lets the reference below bind to either arm of the choice without a copy,
      // and it lives as long as that reference.
      const Json noFlags = Json::array();
      const Json& flags = member.contains("flags") ? member["flags"] : noFlags;
      // iproute2 writes an address's flags as keys and never as a list, so a
      // missing list is an empty one; only a list of the wrong type refuses.
      candidate.hasFlags = flags.is_array();
      // iproute2 also writes each flag as a key set to true.
      auto flagged = [&](std::string_view flag) {
        auto key = member.find(std::string(flag));
        return containsText(flags, flag) || (key != member.end() && *key == true);
      };
      candidate.temporary = flagged("temporary");
      auto lifetime = member.find("preferred_life_time");
      // A preferred lifetime of 0 marks the address deprecated even when no flag says so. A
      // missing or non-numeric lifetime decides nothing.
      candidate.deprecated = flagged("deprecated") || (lifetime != member.end() && lifetime->is_number() && *lifetime == 0);
      candidate.tentative = flagged("tentative");
      candidate.duplicated = flagged("duplicated");
      candidate.dadFailed = flagged("dadfailed");
      candidates.push_back(std::move(candidate));
    }
  }
  return candidates;
}

std::vector<ReachableGua> filterReachableGuas(const std::vector<LinuxIpv6Candidate>& candidates,
                                              const std::vector<std::string>& interfaceAddresses) {
  // Both sides of the later comparison go through canonicalText, so "2A00:0:0::1" in the list
  // matches a candidate "2a00::1". Entries that do not parse are left out and match nothing.
  std::vector<std::string> listed;
  for (const auto& text : interfaceAddresses) {
    if (auto bytes = parseIpv6(text)) listed.push_back(canonicalText(*bytes));
  }
  std::vector<ReachableGua> kept;
  for (const auto& candidate : candidates) {
    // The limit counts accepted addresses, not candidates read, so refused ones early in the list
    // do not use up a place.
    if (kept.size() == kMaxReachableGuas) break;
    auto bytes = parseIpv6(candidate.address);
    if (!bytes || !isGlobalUnicast(*bytes)) continue;
    // Without a usable flag list the flag fields tested next would be false for lack of
    // information, so hasFlags must hold as well.
    if (!candidate.interfaceUp || !candidate.scopeGlobal || !candidate.hasFlags) continue;
    if (candidate.temporary || candidate.deprecated || candidate.tentative || candidate.duplicated ||
        candidate.dadFailed) {
      continue;
    }
    auto address = canonicalText(*bytes);
    if (std::find(listed.begin(), listed.end(), address) == listed.end()) continue;
    // The first candidate wins: an address found on eth0 and again on wlan0 keeps eth0 as its
    // interface name.
    if (std::any_of(kept.begin(), kept.end(), [&](const ReachableGua& gua) { return gua.address == address; })) continue;
    // classifyGuaPrefix throws for other addresses, but this text was printed from bytes that
    // already passed isGlobalUnicast.
    kept.push_back(ReachableGua{address, candidate.interfaceName, classifyGuaPrefix(address)});
  }
  return kept;
}

}  // namespace vessa
