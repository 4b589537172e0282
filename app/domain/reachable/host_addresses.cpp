/*
 * Puts a machine's candidate addresses in the order to try them, and extracts IPv4 addresses from
 * the text of an interface listing. Both paths drop duplicates by comparing exact text, so two
 * spellings of one IPv6 address count as different. The parser works line by line, splitting into
 * words and checking the word after "inet" strictly.
 */
#include "domain/reachable/host_addresses.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

#include "domain/reachable/direct_address.h"

namespace vessa {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The four parts of a dotted quad; none for anything else, and for parts
// with a leading zero, which some readers take for octal.
std::optional<std::array<int, 4>> dottedQuad(std::string_view text) {
  std::array<int, 4> parts{};
  std::size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    int value = 0;
    // Reading stops after three digits, so value stays at or below 999 and cannot overflow. In
    // "1234.0.0.1" the 4 is left over and fails the test for a dot.
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - start < 3) {
      value = value * 10 + (text[at] - '0');
      ++at;
    }
    const std::size_t digits = at - start;
    // A lone "0" passes, while "01" and an empty part do not.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    parts[static_cast<std::size_t>(part)] = value;
  }
  if (at != text.size()) return std::nullopt;
  return parts;
}

// Loopback, link-local and unspecified addresses name no other machine.
bool dialable(const std::array<int, 4>& parts) {
  if (parts[0] == 127 || parts[0] == 0) return false;
  return !(parts[0] == 169 && parts[1] == 254);
}

// The views point into the caller's text and are valid only as long as it is.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> found;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    const std::size_t start = at;
    while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    if (at > start) found.push_back(line.substr(start, at - start));
  }
  return found;
}

}  // namespace

std::vector<std::string> prioritizeTailnetAddresses(const std::vector<std::string>& addresses) {
  std::vector<std::string> unique;
  for (const auto& address : addresses) {
    if (!contains(unique, address)) unique.push_back(address);
  }
  std::vector<std::string> ordered;
  auto takeFirst = [&](bool ipv6) {
    for (const auto& address : unique) {
      // A colon alone does not prove IPv6, but the tailnet test beside it refuses other text that
      // has one, such as "host:80".
      const bool isIpv6 = address.find(':') != std::string::npos;
      if (isIpv6 == ipv6 && isTailnetAddress(address)) {
        ordered.push_back(address);
        return;
      }
    }
  };
  takeFirst(false);
  takeFirst(true);
  for (const auto& address : unique) {
    if (isTailnetAddress(address) && !contains(ordered, address)) ordered.push_back(address);
  }
  for (const auto& address : unique) {
    if (!contains(ordered, address)) ordered.push_back(address);
  }
  return ordered;
}

std::vector<std::string> parseHostReportedIPv4s(std::string_view output) {
  std::vector<std::string> found;
  std::size_t at = 0;
  while (at < output.size() && found.size() < kHostReportedAddressLimit) {
    // On a last line without a newline, find gives npos and min turns it into the text's length;
    // at then passes the end and the loop stops.
    const std::size_t end = std::min(output.find('\n', at), output.size());
    const auto line = words(output.substr(at, end - at));
    at = end + 1;
    // The interface's own address follows "inet"; broadcast, peer and
    // destination addresses follow other words.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      // The whole word must match, so "inet6" lines are passed over.
      if (line[i] != "inet") continue;
      std::string_view address = line[i + 1];
      if (address.rfind("addr:", 0) == 0) address.remove_prefix(5);
      if (const auto slash = address.find('/'); slash != std::string_view::npos) address = address.substr(0, slash);
      const auto parts = dottedQuad(address);
      // A refused address ends its line without using up any of the limit.
      if (!parts || !dialable(*parts)) break;
      std::string text(address);
      if (!contains(found, text)) found.push_back(std::move(text));
      break;
    }
  }
  return found;
}

}  // namespace vessa
