/*
 * Parses tickets of the form vlt1:, a node id, @, then comma-separated host:port entries, into
 * socket addresses that can be compared, printed, mapped to IPv6 and ordered for use. Parsing is
 * all or nothing: one bad entry rejects the whole ticket with a message. Hosts must be numeric, as
 * inet_pton does no name lookup. Ports are kept in network byte order inside the socket
 * structures.
 */
#include "node_ticket.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace vessa::transport {
namespace {

constexpr std::string_view kPrefix = "vlt1:";
constexpr std::size_t kNodeIdDigits = 64;
// More than any machine's interface list; a longer ticket is not ours.
constexpr std::size_t kMaxEntries = 32;

bool isLowerHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<uint16_t> parsePort(std::string_view digits) {
  // Refusing a leading zero gives each port one spelling ("080" fails) and rules out 0. Five
  // digits reach at most 99999, so the sum below cannot overflow.
  if (digits.empty() || digits.size() > 5 || digits.front() == '0') return std::nullopt;
  uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

std::optional<PeerAddress> parseEntry(std::string_view entry) {
  // Searches from the end because an IPv6 host has colons of its own.
  const std::size_t colon = entry.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<uint16_t> port = parsePort(entry.substr(colon + 1));
  if (!port) return std::nullopt;
  std::string_view host = entry.substr(0, colon);
  PeerAddress address;
  if (!host.empty() && host.front() == '[') {
    // At least one character must stand between the brackets.
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    const std::string inside(host.substr(1, host.size() - 2));
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(*port);
    if (inet_pton(AF_INET6, inside.c_str(), &v6.sin6_addr) != 1) return std::nullopt;
    std::memcpy(&address.storage, &v6, sizeof v6);
    address.length = sizeof v6;
    return address;
  }
  const std::string text(host);
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(*port);
  // An IPv6 host without brackets ends here too, since it does not parse as IPv4.
  if (text.empty() || inet_pton(AF_INET, text.c_str(), &v4.sin_addr) != 1) return std::nullopt;
  std::memcpy(&address.storage, &v4, sizeof v4);
  address.length = sizeof v4;
  return address;
}

}  // namespace

bool PeerAddress::isIpv6() const {
  if (storage.ss_family != AF_INET6) return false;
  const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
  // An IPv4 address in mapped form counts as IPv4, although its family is AF_INET6.
  return !IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr);
}

// Compares family, port and address bytes, not scope or flow fields. A plain IPv4 address and its
// mapped form are unequal, so bring both to one form with mappedToIpv6 first.
bool PeerAddress::operator==(const PeerAddress& other) const {
  if (storage.ss_family != other.storage.ss_family) return false;
  if (storage.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
    const auto* b = reinterpret_cast<const sockaddr_in6*>(&other.storage);
    return a->sin6_port == b->sin6_port && std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0;
  }
  if (storage.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
    const auto* b = reinterpret_cast<const sockaddr_in*>(&other.storage);
    return a->sin_port == b->sin_port && a->sin_addr.s_addr == b->sin_addr.s_addr;
  }
  // Any other family is unequal, even to itself.
  return false;
}

// Writes the host:port form parseEntry reads, with brackets around IPv6. Any family but AF_INET6
// is read as IPv4.
std::string PeerAddress::text() const {
  char host[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
    inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
  inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(v4->sin_port));
}

PeerAddress mappedToIpv6(const PeerAddress& address) {
  if (address.storage.ss_family != AF_INET) return address;
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address.storage);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  // Already in network order, so it is copied without htons.
  v6.sin6_port = v4->sin_port;
  // The mapped form is ten zero bytes, two of FF, then the four IPv4 bytes.
  v6.sin6_addr.s6_addr[10] = 0xFF;
  v6.sin6_addr.s6_addr[11] = 0xFF;
  std::memcpy(&v6.sin6_addr.s6_addr[12], &v4->sin_addr, 4);
  PeerAddress mapped;
  std::memcpy(&mapped.storage, &v6, sizeof v6);
  mapped.length = sizeof v6;
  return mapped;
}

TicketParse parseNodeTicket(std::string_view text) {
  // substr clamps to a shorter text, so a ticket of two characters fails the comparison instead of
  // throwing.
  if (text.substr(0, kPrefix.size()) != kPrefix) return {std::nullopt, "the ticket does not start with vlt1:"};
  text.remove_prefix(kPrefix.size());
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos) return {std::nullopt, "the ticket has no @ before its addresses"};
  const std::string_view nodeId = text.substr(0, at);
  if (nodeId.size() != kNodeIdDigits || !isLowerHex(nodeId)) {
    return {std::nullopt, "the ticket's node id is not 64 lowercase hex digits"};
  }
  NodeTicket ticket{std::string(nodeId), {}};
  std::string_view rest = text.substr(at + 1);
  if (rest.empty()) return {std::nullopt, "the ticket lists no address"};
  while (true) {
    const std::size_t comma = rest.find(',');
    // Without a comma, the npos count takes all that remains.
    const std::string_view entry = rest.substr(0, comma);
    const std::optional<PeerAddress> address = parseEntry(entry);
    if (!address) return {std::nullopt, "the ticket's address \"" + std::string(entry) + "\" is not host:port"};
    // Tested before the push, so 32 entries pass and a valid 33rd rejects the ticket.
    if (ticket.addresses.size() == kMaxEntries) return {std::nullopt, "the ticket lists too many addresses"};
    ticket.addresses.push_back(*address);
    if (comma == std::string_view::npos) break;
    // After a trailing comma `rest` is empty, and the next round refuses that empty entry.
    rest.remove_prefix(comma + 1);
  }
  return {std::move(ticket), {}};
}

// Interleaves the families, IPv6 first, keeping the order within each: v4a, v4b, v6a, v4c becomes
// v6a, v4a, v4b, v4c. Once one family runs out, the other follows unbroken.
std::vector<PeerAddress> alternateByFamily(const std::vector<PeerAddress>& addresses) {
  std::vector<PeerAddress> v6;
  std::vector<PeerAddress> v4;
  for (const PeerAddress& address : addresses) (address.isIpv6() ? v6 : v4).push_back(address);
  std::vector<PeerAddress> ordered;
  for (std::size_t i = 0; i < v6.size() || i < v4.size(); ++i) {
    if (i < v6.size()) ordered.push_back(v6[i]);
    if (i < v4.size()) ordered.push_back(v4[i]);
  }
  return ordered;
}

}  // namespace vessa::transport
