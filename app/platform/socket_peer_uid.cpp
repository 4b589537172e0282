#include "platform/socket_peer_uid.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/io/file_io.h"

namespace vessa {
namespace {

class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The port of an IPv4 127.0.0.1 end, or nothing.
std::optional<int> loopbackPort(const sockaddr_storage& address) {
  if (address.ss_family != AF_INET) return std::nullopt;
  const auto& inet = reinterpret_cast<const sockaddr_in&>(address);
  if (inet.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) return std::nullopt;
  return ntohs(inet.sin_port);
}

// An exact lookup of one socket by its four-tuple, as the socket sees it:
// the peer's local end is our remote end.
std::optional<unsigned> sockDiagUid(int peerPort, int ourPort) {
  OwnedFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_INET_DIAG));
  if (diag.get() < 0) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } query{};
  query.header.nlmsg_len = sizeof(query);
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST;
  query.request.sdiag_family = AF_INET;
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = ~0u;
  query.request.id.idiag_sport = htons(static_cast<std::uint16_t>(peerPort));
  query.request.id.idiag_dport = htons(static_cast<std::uint16_t>(ourPort));
  query.request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
  query.request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
  query.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  query.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag.get(), &query, sizeof(query), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel)) !=
      static_cast<ssize_t>(sizeof(query))) {
    return std::nullopt;
  }
  // The kernel answers while handling the send, so the reply is already
  // queued; a non-blocking read finding none means no answer.
  alignas(nlmsghdr) std::array<char, 8192> reply;
  ssize_t received = ::recv(diag.get(), reply.data(), reply.size(), MSG_DONTWAIT);
  if (received <= 0) return std::nullopt;
  auto remaining = static_cast<unsigned>(received);
  for (auto* header = reinterpret_cast<nlmsghdr*>(reply.data()); NLMSG_OK(header, remaining);
       header = NLMSG_NEXT(header, remaining)) {
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    if (found->id.idiag_sport != query.request.id.idiag_sport ||
        found->id.idiag_dport != query.request.id.idiag_dport) {
      continue;
    }
    return found->idiag_uid;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> hexWord(std::string_view text) {
  std::uint32_t value = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (error != std::errc() || stop != text.data() + text.size()) return std::nullopt;
  return value;
}

// "ADDRESS:PORT" as the table prints it: the address as the words of the
// network-order value in this machine's order, the port in host order.
bool isLoopbackEnd(std::string_view end, int port) {
  const auto colon = end.find(':');
  if (colon == std::string_view::npos) return false;
  const auto address = end.substr(0, colon);
  const auto printedPort = hexWord(end.substr(colon + 1));
  if (!printedPort || static_cast<int>(*printedPort) != port) return false;
  if (address.size() == 8) return hexWord(address) == htonl(INADDR_LOOPBACK);
  if (address.size() != 32) return false;
  const std::array<std::uint32_t, 4> mapped = {0, 0, htonl(0xFFFF), htonl(INADDR_LOOPBACK)};
  for (std::size_t word = 0; word < 4; ++word) {
    if (hexWord(address.substr(word * 8, 8)) != mapped[word]) return false;
  }
  return true;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const auto start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    auto stop = line.find_first_of(" \t", start);
    if (stop == std::string_view::npos) stop = line.size();
    fields.push_back(line.substr(start, stop - start));
    at = stop;
  }
  return fields;
}

// A busy machine's tables run to megabytes; past this the peer is unknown.
constexpr std::size_t kProcTableLimit = 64u * 1024u * 1024u;

std::optional<unsigned> procNetTcpUid(int peerPort, int ourPort) {
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    // A table this process may not read is one source fewer, not a fault.
    const auto table = readFileHead(path, kProcTableLimit);
    if (!table) continue;
    if (auto uid = uidFromProcNetTcp(*table, peerPort, ourPort)) return uid;
  }
  return std::nullopt;
}

}  // namespace

std::optional<unsigned> uidFromProcNetTcp(std::string_view table, int localPort, int remotePort) {
  std::size_t at = table.find('\n');  // the heading
  while (at != std::string_view::npos && at < table.size()) {
    auto stop = table.find('\n', at + 1);
    const auto line = table.substr(at + 1, stop == std::string_view::npos ? std::string_view::npos : stop - at - 1);
    at = stop;
    const auto fields = fieldsOf(line);
    // sl, local, remote, state, queues, timer, retransmits, uid, ...
    if (fields.size() < 8) continue;
    if (!isLoopbackEnd(fields[1], localPort) || !isLoopbackEnd(fields[2], remotePort)) continue;
    unsigned uid = 0;
    const auto [end, error] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), uid);
    if (error == std::errc() && end == fields[7].data() + fields[7].size()) return uid;
  }
  return std::nullopt;
}

std::optional<unsigned> loopbackPeerUid(int connectedFd) {
  sockaddr_storage ours{};
  sockaddr_storage theirs{};
  socklen_t oursSize = sizeof(ours);
  socklen_t theirsSize = sizeof(theirs);
  if (::getsockname(connectedFd, reinterpret_cast<sockaddr*>(&ours), &oursSize) != 0) return std::nullopt;
  if (::getpeername(connectedFd, reinterpret_cast<sockaddr*>(&theirs), &theirsSize) != 0) return std::nullopt;
  const auto ourPort = loopbackPort(ours);
  const auto peerPort = loopbackPort(theirs);
  if (!ourPort || !peerPort) return std::nullopt;
  if (auto uid = sockDiagUid(*peerPort, *ourPort)) return uid;
  return procNetTcpUid(*peerPort, *ourPort);
}

}  // namespace vessa
