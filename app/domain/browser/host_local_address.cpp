/*
 * Decides whether a web address points at the local machine, by two separate readings.
 * isHostLocalUrl, hostLocalTarget and rewriteToLocalProxy rely on parseWebUri and compare the
 * parsed host with a few exact spellings. isHostLocalWebAddress cuts the host out of the raw text
 * and gives numeric forms to the system's address readers, so it also covers "127.1", link-local
 * addresses and names under ".localhost". The two can answer differently for one address, and a
 * change to one does not carry over to the other.
 */
#include "domain/browser/host_local_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "domain/browser/web_uri.h"

namespace vessa {
namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The host of "scheme://user@host:port/path", brackets of an IPv6 literal
// removed; empty when there is no authority.
std::string hostOf(std::string_view address) {
  const auto separator = address.find("://");
  if (separator == std::string_view::npos) return {};
  std::string_view authority = address.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return {};
    // A zone ("%25eth0") names the interface, not the address.
    const std::string_view literal = authority.substr(1, close - 1);
    return lowered(literal.substr(0, literal.find('%')));
  }
  std::string host = lowered(authority.substr(0, authority.find(':')));
  while (!host.empty() && host.back() == '.') host.pop_back();
  return host;
}

bool isLocalIpv4(in_addr_t networkOrder) {
  const std::uint32_t address = ntohl(networkOrder);
  return (address >> 24) == 127 || address == 0 || (address >> 16) == 0xA9FE;
}

bool isDecimalByteText(std::string_view part) {
  if (part.empty() || part.size() > 3) return false;
  for (const char c : part) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// 127 and three parts of one to three digits each, as written.
bool isLoopbackIpv4Text(std::string_view host) {
  if (!host.starts_with("127.")) return false;
  host.remove_prefix(4);
  for (int part = 0; part < 3; ++part) {
    const auto dot = host.find('.');
    // The first two parts need a dot after them and the last must have none, so "127.0.0" fails at
    // the second part and "127.0.0.1.5" at the third.
    if ((part < 2) != (dot != std::string_view::npos)) return false;
    if (!isDecimalByteText(host.substr(0, dot))) return false;
    host = dot == std::string_view::npos ? std::string_view() : host.substr(dot + 1);
  }
  return true;
}

bool isHostLocal(const WebUri& uri) {
  if (uri.scheme != "http" && uri.scheme != "https") return false;
  if (uri.host.empty()) return false;
  return uri.host == "localhost" || uri.host == "::1" || uri.host == "0.0.0.0" || isLoopbackIpv4Text(uri.host);
}

}  // namespace

bool isHostLocalUrl(std::string_view uri) {
  const auto parsed = parseWebUri(uri);
  return parsed && isHostLocal(*parsed);
}

std::optional<HostLocalTarget> hostLocalTarget(std::string_view uri) {
  const auto parsed = parseWebUri(uri);
  if (!parsed || !isHostLocal(*parsed)) return std::nullopt;
  return HostLocalTarget{parsed->host == "::1" ? "::1" : "127.0.0.1", parsed->effectivePort()};
}

std::string rewriteToLocalProxy(std::string_view uri, int localPort) {
  auto parsed = parseWebUri(uri);
  if (!parsed) return std::string(uri);
  if (parsed->host != "localhost" && parsed->host != "127.0.0.1") parsed->host = "127.0.0.1";
  parsed->port = localPort;
  return parsed->toString();
}

bool isHostLocalWebAddress(std::string_view address) {
  const std::string host = hostOf(address);
  if (host.empty()) return false;
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  // inet_aton takes the short and numeric forms browsers also accept, such
  // as "127.1" and "2130706433".
  in_addr ipv4{};
  // The character test admits decimal, octal and hexadecimal spellings and keeps other text,
  // blanks included, away from inet_aton. Capitals need no place in the list because hostOf has
  // lowered them.
  if (host.find_first_not_of("0123456789abcdefx.") == std::string::npos && inet_aton(host.c_str(), &ipv4) != 0) {
    return isLocalIpv4(ipv4.s_addr);
  }
  in6_addr ipv6{};
  if (inet_pton(AF_INET6, host.c_str(), &ipv6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&ipv6) || IN6_IS_ADDR_LINKLOCAL(&ipv6) || IN6_IS_ADDR_UNSPECIFIED(&ipv6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&ipv6)) {
      in_addr_t mapped = 0;
      static_assert(sizeof(mapped) == 4);
      std::memcpy(&mapped, &ipv6.s6_addr[12], 4);
      return isLocalIpv4(mapped);
    }
  }
  return false;
}

}  // namespace vessa
