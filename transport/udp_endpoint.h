#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native_handles.h"
#include "node_ticket.h"

struct gnutls_privkey_st;
typedef struct gnutls_privkey_st* gnutls_privkey_t;
struct gnutls_certificate_credentials_st;
typedef struct gnutls_certificate_credentials_st* gnutls_certificate_credentials_t;

// An endpoint: one UDP socket on every local address and the node key that
// names it to peers.
namespace vessa::transport {

class NodeKeyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PrivateKeyDeleter {
  void operator()(gnutls_privkey_t key) const;
};

// A fresh Ed25519 key, kept in memory only: an endpoint's identity lasts as
// long as the endpoint.
class NodeKey {
 public:
  static NodeKey generate();

  // The lowercase hex of the 32-byte public key.
  const std::string& nodeId() const { return nodeId_; }
  // Lent for signing; the key stays this object's.
  gnutls_privkey_t privateKey() const { return key_.get(); }

 private:
  NodeKey(std::unique_ptr<gnutls_privkey_st, PrivateKeyDeleter> key, std::string nodeId)
      : key_(std::move(key)), nodeId_(std::move(nodeId)) {}
  std::unique_ptr<gnutls_privkey_st, PrivateKeyDeleter> key_;
  std::string nodeId_;
};

std::string lowercaseHex(const uint8_t* bytes, std::size_t size);

// "vlt1:" + node id + "@" + the comma-separated "host:port" entries, an IPv6
// host in brackets.
std::string formatTicket(std::string_view nodeId, const std::vector<std::string>& hosts, uint16_t port);

// The addresses of this machine's interfaces that are up, loopback only when
// there is no other. IPv6 link-local addresses are left out: their zone is a
// local interface name a peer cannot use.
std::vector<std::string> interfaceHosts(bool includeIpv6);

class NodeCredentials;
class QuicConnection;
struct PendingDial;

class UdpEndpoint final : public NativeObject, public std::enable_shared_from_this<UdpEndpoint> {
 public:
  static constexpr HandleType kType = HandleType::endpoint;

  // Binds [::] dual-stack (0.0.0.0 where the machine has no IPv6) to `port`,
  // 0 for any free port. Throws std::system_error when the socket cannot be
  // made or bound.
  static std::shared_ptr<UdpEndpoint> bind(uint16_t port);
  ~UdpEndpoint() override;

  int fd() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  uint16_t port() const { return port_; }
  bool isDualStack() const { return dualStack_; }
  void setKey(NodeKey key);
  const std::string& nodeId() const;
  std::string ticket() const;
  int32_t sizeEstimate() const override;

  // The stream ports that hear of incoming connections until the endpoint
  // closes; taken once, when it does.
  void addAcceptSink(int64_t port) { acceptSinks_.push_back(port); }
  std::vector<int64_t> takeAcceptSinks() { return std::move(acceptSinks_); }
  bool hasAcceptSinks() const { return !acceptSinks_.empty(); }
  const std::vector<int64_t>& acceptSinks() const { return acceptSinks_; }
  void dropAcceptSink(int64_t port) { std::erase(acceptSinks_, port); }
  void closeSocket();

  // ---- what the QUIC connections share ----
  // The certificate of the node key; present once the key is set.
  gnutls_certificate_credentials_t credentials() const;
  // The bound wildcard address, the local side of every path.
  const PeerAddress& localAddress() const { return local_; }
  // Best effort: a datagram the socket cannot take now is lost, and QUIC
  // sends it again.
  void send(const PeerAddress& to, const uint8_t* data, std::size_t size) const;
  // Back-to-back datagrams of `segment` bytes each (the last may be
  // shorter) in one system call where the kernel segments UDP, one by one
  // where it does not.
  void sendSegments(const PeerAddress& to, const uint8_t* data, std::size_t size, std::size_t segment);
  // What peers need to turn an address of a ticket into one this socket
  // can send to; none when the socket cannot reach that family.
  std::optional<PeerAddress> reachable(const PeerAddress& address) const;
  std::span<const uint8_t> resetSecret() const { return resetSecret_; }
  // Seals the Retry tokens that prove a dialler's address.
  std::span<const uint8_t> tokenSecret() const { return tokenSecret_; }
  void registerConnectionId(const std::string& id, QuicConnection* connection) { byId_[id] = connection; }
  void unregisterConnectionId(const std::string& id) { byId_.erase(id); }
  QuicConnection* connectionById(const std::string& id) const;
  std::vector<std::shared_ptr<QuicConnection>>& connections() { return connections_; }
  std::vector<std::shared_ptr<PendingDial>>& dials() { return dials_; }

  UdpEndpoint(int fd, uint16_t port, bool dualStack);

 private:
  int fd_;
  uint16_t port_;
  bool dualStack_;
  bool kernelSegments_ = true;
  PeerAddress local_;
  std::optional<NodeKey> key_;
  std::unique_ptr<NodeCredentials> credentials_;
  std::array<uint8_t, 32> resetSecret_{};
  std::array<uint8_t, 32> tokenSecret_{};
  std::vector<int64_t> acceptSinks_;
  std::unordered_map<std::string, QuicConnection*> byId_;
  std::vector<std::shared_ptr<QuicConnection>> connections_;
  std::vector<std::shared_ptr<PendingDial>> dials_;
};

}  // namespace vessa::transport
