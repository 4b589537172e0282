/*
 * Sorts direct addresses into the tailnet and LAN channels and reduces a history of them to the
 * newest entry per channel. Entries are trimmed before they are classified, because the tailnet
 * test refuses white space and a padded tailnet address would otherwise count as LAN.
 */
#include "domain/reachable/direct_address.h"
#include "core/text/ascii_text.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace vessa {
namespace {

std::string trimmed(std::string_view text) { return std::string(trimAsciiSpace(text)); }

}  // namespace

bool isTailnetAddress(std::string_view text) {
  // inet_pton needs a terminated string and refuses leading zeros, zones and
  // prefix lengths, which is the strictness wanted here.
  const std::string address(text);
  if (address.find('\0') != std::string::npos) return false;
  std::array<std::uint8_t, 16> bytes{};
  if (inet_pton(AF_INET, address.c_str(), bytes.data()) == 1) {
    // The /10 fixes the top two bits of the second byte at 01, so 64 to 127 match: 127 & 0xC0 is
    // 64, but 128 & 0xC0 is 128.
    return bytes[0] == 100 && (bytes[1] & 0xC0) == 64;
  }
  if (inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1) {
    constexpr std::array<std::uint8_t, 6> prefix = {0xfd, 0x7a, 0x11, 0x5c, 0xa1, 0xe0};
    return std::equal(prefix.begin(), prefix.end(), bytes.begin());
  }
  return false;
}

ConnectionChannel classifyDirectIp(std::string_view address) {
  return isTailnetAddress(address) ? ConnectionChannel::tailscale : ConnectionChannel::lan;
}

std::vector<DirectAddressEntry> keepLatestPerChannel(const std::vector<DirectAddressEntry>& entries) {
  std::vector<DirectAddressEntry> kept;
  std::vector<ConnectionChannel> channels;
  for (const auto& entry : entries) {
    auto address = trimmed(entry.address);
    if (address.empty()) continue;
    auto channel = classifyDirectIp(address);
    // channels and kept grow together, so an index found in one is valid in the other.
    auto held = std::find(channels.begin(), channels.end(), channel);
    if (held == channels.end()) {
      channels.push_back(channel);
      kept.push_back(DirectAddressEntry{std::move(address), entry.at});
      continue;
    }
    auto& current = kept[static_cast<std::size_t>(held - channels.begin())];
    if (entry.at > current.at) current = DirectAddressEntry{std::move(address), entry.at};
  }
  // Entries with equal times stay in the order their channels were first seen.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.at > b.at; });
  return kept;
}

}  // namespace vessa
