/*
 * Brings a host to one spelling by trying its possible forms in turn: IPv6 when there is a colon,
 * then IPv4, then a host name. Each refusal goes through invalidHost, so callers see the same
 * ArgumentError whichever rule failed.
 */
#include "domain/reachable/reachable_host.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include "core/base/errors.h"
#include "core/text/ascii_text.h"

namespace vessa {
namespace {

constexpr std::size_t kMaxHostNameBytes = 253;
constexpr std::size_t kMaxLabelBytes = 63;

[[noreturn]] void invalidHost() { throw ArgumentError("Invalid reachable host"); }

bool isLabelCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string hostName(std::string_view text) {
  std::string name = lowerCaseAscii(text);
  // Only one final dot is dropped: "example.com." becomes "example.com", but "example.com.." still
  // ends in an empty label and is refused.
  if (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty() || name.size() > kMaxHostNameBytes) invalidHost();
  std::string_view rest = name;
  std::string_view label;
  while (true) {
    const auto dot = rest.find('.');
    // Without a further dot this takes the whole rest, so the last label is checked before the
    // loop ends and stays in `label` for the digit test.
    label = rest.substr(0, dot);
    if (label.empty() || label.size() > kMaxLabelBytes || label.front() == '-' || label.back() == '-' ||
        !std::all_of(label.begin(), label.end(), isLabelCharacter)) {
      invalidHost();
    }
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // An all-digit last label is a malformed IPv4 literal, not a name.
  if (std::all_of(label.begin(), label.end(), isDigit)) invalidHost();
  return name;
}

}  // namespace

std::string normalizeReachableHost(std::string_view text) {
  std::string_view host = trimAsciiSpace(text);
  // "[]" becomes empty here and is refused by the next test.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty() || host.find('\0') != std::string_view::npos) invalidHost();
  const std::string literal(host);
  std::array<unsigned char, 16> bytes{};
  std::array<char, INET6_ADDRSTRLEN> canonical{};
  // A colon fits neither IPv4 nor a host name, so a failure here is final: "host:8080" is refused
  // at once.
  if (literal.find(':') != std::string::npos) {
    if (inet_pton(AF_INET6, literal.c_str(), bytes.data()) != 1) invalidHost();
    inet_ntop(AF_INET6, bytes.data(), canonical.data(), canonical.size());
    return canonical.data();
  }
  if (inet_pton(AF_INET, literal.c_str(), bytes.data()) == 1) {
    inet_ntop(AF_INET, bytes.data(), canonical.data(), canonical.size());
    return canonical.data();
  }
  return hostName(host);
}

}  // namespace vessa
