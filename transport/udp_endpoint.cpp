/*
 * Opens the UDP socket the QUIC connections share and makes the Ed25519 key whose public half
 * names the node. `bind` creates the socket, reads back its port and hands both to the
 * constructor, which records the wildcard local address and draws two random secrets; `setKey`
 * must follow before `credentials`, `nodeId` or `ticket` give anything useful. Outgoing packets
 * pass through `sendSegments` or `send`, while `connectionById` looks up the connection registered
 * for an id. Closing the socket sets the descriptor to -1, which both send paths check before
 * touching it.
 */
#include "udp_endpoint.h"

#include <arpa/inet.h>
#include <gnutls/abstract.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "node_certificate.h"
#include "quic_connection.h"
#include "quic_dial.h"

namespace vessa::transport {
namespace {

constexpr std::size_t kPublicKeyBytes = 32;

// GnuTLS reports failure through its negative return code, not errno, so the code is passed in and
// turned into text here.
[[noreturn]] void throwGnutls(const char* what, int code) {
  throw NodeKeyError(std::string("cannot make the node key (") + what + "): " + gnutls_strerror(code));
}

struct PublicKeyDeleter {
  void operator()(gnutls_pubkey_t key) const { gnutls_pubkey_deinit(key); }
};

// GnuTLS allocates the exported bytes, so they go back through `gnutls_free`. Copying is deleted
// because two owners would free the same buffer twice; a datum that was never filled frees null,
// which does nothing.
struct ExportedDatum {
  ExportedDatum() = default;
  ExportedDatum(const ExportedDatum&) = delete;
  ExportedDatum& operator=(const ExportedDatum&) = delete;
  ~ExportedDatum() { gnutls_free(datum.data); }
  gnutls_datum_t datum{nullptr, 0};
};

// The public half, read through a public-key object so the private half is
// never copied out of the key.
std::string nodeIdOf(gnutls_privkey_t key) {
  gnutls_pubkey_t made = nullptr;
  int code = gnutls_pubkey_init(&made);
  if (code < 0) throwGnutls("pubkey_init", code);
  const std::unique_ptr<gnutls_pubkey_st, PublicKeyDeleter> pub(made);
  code = gnutls_pubkey_import_privkey(pub.get(), key, 0, 0);
  if (code < 0) throwGnutls("pubkey_import_privkey", code);
  gnutls_ecc_curve_t curve = GNUTLS_ECC_CURVE_INVALID;
  ExportedDatum x;
  ExportedDatum y;
  // Without the NO_LZ flag a coordinate whose top bit is set gets a leading zero byte, making it
  // 33 bytes and failing the size check below. An Ed25519 key is carried by x alone, so y is
  // exported only because the call takes both.
  code = gnutls_pubkey_export_ecc_raw2(pub.get(), &curve, &x.datum, &y.datum, GNUTLS_EXPORT_FLAG_NO_LZ);
  if (code < 0) throwGnutls("export public key", code);
  if (curve != GNUTLS_ECC_CURVE_ED25519 || x.datum.size != kPublicKeyBytes) {
    throw NodeKeyError(
        "cannot make the node key: the public key is not a "
        "32-byte Ed25519 key");
  }
  return lowercaseHex(x.datum.data, x.datum.size);
}

// The socket until the endpoint takes it over.
struct SocketOwner {
  explicit SocketOwner(int fd) : fd(fd) {}
  SocketOwner(const SocketOwner&) = delete;
  SocketOwner& operator=(const SocketOwner&) = delete;
  ~SocketOwner() {
    if (fd >= 0) ::close(fd);
  }
  // Leaves -1 behind, so the destructor no longer closes the descriptor. Until then a throw on the
  // way out of `bind` closes it.
  int take() { return std::exchange(fd, -1); }
  int fd;
};

[[noreturn]] void throwErrno(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

}  // namespace

std::string lowercaseHex(const uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // High half first, so the byte 0xA7 becomes "a7" and each byte gives exactly two characters.
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return out;
}

void PrivateKeyDeleter::operator()(gnutls_privkey_t key) const { gnutls_privkey_deinit(key); }

NodeKey NodeKey::generate() {
  gnutls_privkey_t made = nullptr;
  int code = gnutls_privkey_init(&made);
  if (code < 0) throwGnutls("privkey_init", code);
  std::unique_ptr<gnutls_privkey_st, PrivateKeyDeleter> key(made);
  // Key generation takes a bit count; the macro packs the curve into that argument instead.
  code = gnutls_privkey_generate(key.get(), GNUTLS_PK_EDDSA_ED25519, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_ED25519), 0);
  if (code < 0) throwGnutls("generate", code);
  // Derived while `key` still owns the handle, since the move on the next line leaves it null.
  std::string id = nodeIdOf(key.get());
  return NodeKey(std::move(key), std::move(id));
}

std::string formatTicket(std::string_view nodeId, const std::vector<std::string>& hosts, uint16_t port) {
  std::string ticket = "vlt1:";
  ticket.append(nodeId);
  ticket += '@';
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    if (i > 0) ticket += ',';
    // A colon in the host can only mean IPv6 here, and without brackets it would run into the
    // port. Hosts "a" and "b::c" with port 7 give "a:7,[b::c]:7"; an empty list leaves the ticket
    // ending at "@".
    const bool ipv6 = hosts[i].find(':') != std::string::npos;
    ticket += ipv6 ? "[" + hosts[i] + "]" : hosts[i];
    ticket += ':' + std::to_string(port);
  }
  return ticket;
}

std::vector<std::string> interfaceHosts(bool includeIpv6) {
  ifaddrs* made = nullptr;
  // A failed listing looks the same to the caller as a machine with no usable address: an empty
  // list, not an exception.
  if (getifaddrs(&made) != 0) return {};
  const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(made, &freeifaddrs);
  std::vector<std::string> others;
  std::vector<std::string> loopbacks;
  for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
    // An interface can be listed without an address, so the pointer is checked before its family
    // is read.
    if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const int family = entry->ifa_addr->sa_family;
    if (family == AF_INET) {
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
    } else if (family == AF_INET6 && includeIpv6) {
      const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      if (IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr)) continue;
      if (!inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text)) continue;
    } else {
      continue;
    }
    auto& into = (entry->ifa_flags & IFF_LOOPBACK) ? loopbacks : others;
    if (std::find(into.begin(), into.end(), text) == into.end()) into.emplace_back(text);
  }
  return others.empty() ? loopbacks : others;
}

std::shared_ptr<UdpEndpoint> UdpEndpoint::bind(uint16_t port) {
  bool dualStack = true;
  SocketOwner socketFd(socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  // Only a missing IPv6 family leads to the IPv4 attempt. Other failures, such as running out of
  // descriptors, keep their errno and are thrown below.
  if (socketFd.fd < 0 && errno == EAFNOSUPPORT) {
    dualStack = false;
    socketFd.fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  }
  if (socketFd.fd < 0) throwErrno("cannot open a UDP socket");
  const int fd = socketFd.fd;
  // Composed ahead of the bind calls, so building the text cannot disturb errno between a failure
  // and `throwErrno` reading it.
  const std::string bindFailure = "cannot bind UDP port " + std::to_string(port);
  uint16_t bound = 0;
  if (dualStack) {
    const int off = 0;
    // Off by default on most systems, but not on all: IPv4 peers reach the
    // same socket only with it off.
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) < 0)
      throwErrno("cannot make the socket dual-stack");
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) throwErrno(bindFailure);
    socklen_t size = sizeof address;
    // With port 0 the kernel picks the port, and only the socket knows which; the ticket and the
    // local address need the real number.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) < 0) throwErrno("cannot read the bound port");
    bound = ntohs(address.sin6_port);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) throwErrno(bindFailure);
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) < 0) throwErrno("cannot read the bound port");
    bound = ntohs(address.sin_port);
  }
  return std::make_shared<UdpEndpoint>(socketFd.take(), bound, dualStack);
}

UdpEndpoint::UdpEndpoint(int fd, uint16_t port, bool dualStack)
    : NativeObject(kType), fd_(fd), port_(port), dualStack_(dualStack) {
  // The local address has the same family as the socket, and its port is the bound one, never the
  // 0 a caller may have asked for.
  if (dualStack_) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    address.sin6_port = htons(port_);
    std::memcpy(&local_.storage, &address, sizeof address);
    local_.length = sizeof address;
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port_);
    std::memcpy(&local_.storage, &address, sizeof address);
    local_.length = sizeof address;
  }
  if (gnutls_rnd(GNUTLS_RND_RANDOM, resetSecret_.data(), resetSecret_.size()) != 0 ||
      gnutls_rnd(GNUTLS_RND_RANDOM, tokenSecret_.data(), tokenSecret_.size()) != 0) {
    throw NodeKeyError("no random bytes for the endpoint's secrets");
  }
}

UdpEndpoint::~UdpEndpoint() {
  // Connections that outlive the endpoint must not reach back into it.
  for (const auto& connection : connections_) connection->detachFromEndpoint();
  closeSocket();
}

void UdpEndpoint::setKey(NodeKey key) {
  // Must come before the move below, which empties `key`. If building the credentials throws, the
  // previous key and credentials both stay in place.
  credentials_ = std::make_unique<NodeCredentials>(key);
  key_.emplace(std::move(key));
}

gnutls_certificate_credentials_t UdpEndpoint::credentials() const {
  return credentials_ ? credentials_->get() : nullptr;
}

void UdpEndpoint::send(const PeerAddress& to, const uint8_t* data, std::size_t size) const {
  if (fd_ < 0) return;
  [[maybe_unused]] const ssize_t sent = ::sendto(fd_, data, size, MSG_DONTWAIT, to.get(), to.length);
}

void UdpEndpoint::sendSegments(const PeerAddress& to, const uint8_t* data, std::size_t size, std::size_t segment) {
  if (fd_ < 0 || size == 0) return;
  // A buffer of 3000 bytes with a segment of 1200 leaves in one call as datagrams of 1200, 1200
  // and 600. A buffer that fits one segment needs no splitting and takes the plain path below.
  if (kernelSegments_ && size > segment) {
    iovec vector{const_cast<uint8_t*>(data), size};
    // The control buffer is read and written as a `cmsghdr`, so it needs that type's alignment.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
    msghdr message{};
    message.msg_name = const_cast<sockaddr*>(to.get());
    message.msg_namelen = to.length;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_UDP;
    header->cmsg_type = UDP_SEGMENT;
    header->cmsg_len = CMSG_LEN(sizeof(uint16_t));
    // The kernel expects a 16-bit segment size, so `segment` must fit in 65535.
    const auto segmentSize = static_cast<uint16_t>(segment);
    std::memcpy(CMSG_DATA(header), &segmentSize, sizeof segmentSize);
    if (::sendmsg(fd_, &message, MSG_DONTWAIT) >= 0) return;
    const bool unsupported = errno == EIO || errno == EINVAL || errno == ENOPROTOOPT || errno == EOPNOTSUPP;
    // Anything else loses these packets like any the socket cannot take now.
    if (!unsupported) return;
    // The kernel or the device cannot segment: one by one from now on.
    kernelSegments_ = false;
  }
  // Also reached right after the kernel refuses segmentation, so the buffer in hand is still sent.
  // `segment` must be above zero, or the offset would never advance.
  for (std::size_t offset = 0; offset < size; offset += segment) {
    send(to, data + offset, std::min(segment, size - offset));
  }
}

std::optional<PeerAddress> UdpEndpoint::reachable(const PeerAddress& address) const {
  // An IPv6 socket takes only IPv6 socket addresses, so IPv4 peers are written in their mapped
  // form.
  if (dualStack_) return mappedToIpv6(address);
  if (address.storage.ss_family == AF_INET) return address;
  return std::nullopt;
}

QuicConnection* UdpEndpoint::connectionById(const std::string& id) const {
  // `find` keeps an unknown id from adding an entry. The pointer is borrowed, so an id must be
  // unregistered before its connection is destroyed.
  const auto found = byId_.find(id);
  return found == byId_.end() ? nullptr : found->second;
}

const std::string& UdpEndpoint::nodeId() const {
  // Returned by reference when no key is set, so it has to outlive the call.
  static const std::string none;
  return key_ ? key_->nodeId() : none;
}

// The interfaces are read anew on each call, so a later ticket reflects addresses that have come
// or gone since.
std::string UdpEndpoint::ticket() const { return formatTicket(nodeId(), interfaceHosts(dualStack_), port_); }

int32_t UdpEndpoint::sizeEstimate() const {
  // The socket's kernel buffers are not ours to count; the object and key are.
  return static_cast<int32_t>(sizeof(UdpEndpoint) + sizeof(NodeKey) + 256);
}

void UdpEndpoint::closeSocket() {
  if (fd_ >= 0) ::close(fd_);
  // Makes a second call harmless, which the destructor relies on when the socket was closed
  // earlier, and keeps a reused descriptor number from being closed or written to.
  fd_ = -1;
}

}  // namespace vessa::transport
