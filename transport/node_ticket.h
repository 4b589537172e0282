#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The ticket a peer dials: "vlt1:" + the 64 lowercase hex digits of the node
// id + "@" + comma-separated "host:port" entries, an IPv6 host in brackets.
namespace vessa::transport {

struct PeerAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;

  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
  sockaddr* get() { return reinterpret_cast<sockaddr*>(&storage); }
  bool isIpv6() const;
  bool operator==(const PeerAddress& other) const;
  std::string text() const;
};

// An IPv4 address as a dual-stack socket sees it (::ffff:a.b.c.d), so that
// what the ticket names and what the socket receives compare equal.
PeerAddress mappedToIpv6(const PeerAddress& address);

struct NodeTicket {
  std::string nodeId;
  // As the ticket lists them.
  std::vector<PeerAddress> addresses;
};

// Nothing outside the exact form passes: no spaces, no empty entries, no
// zone, no port 0, no upper-case hex. The text says what is wrong.
struct TicketParse {
  std::optional<NodeTicket> ticket;
  std::string problem;
};
TicketParse parseNodeTicket(std::string_view text);

// The order a dial tries them in: IPv6 and IPv4 by turns, IPv6 first.
std::vector<PeerAddress> alternateByFamily(const std::vector<PeerAddress>& addresses);

}  // namespace vessa::transport
