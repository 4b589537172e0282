#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native_handles.h"

struct gnutls_privkey_st;
typedef struct gnutls_privkey_st* gnutls_privkey_t;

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

class UdpEndpoint final : public NativeObject {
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
  void closeSocket();

  UdpEndpoint(int fd, uint16_t port, bool dualStack)
      : NativeObject(kType), fd_(fd), port_(port), dualStack_(dualStack) {}

 private:
  int fd_;
  uint16_t port_;
  bool dualStack_;
  std::optional<NodeKey> key_;
  std::vector<int64_t> acceptSinks_;
};

}  // namespace vessa::transport
