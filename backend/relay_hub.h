#pragma once

// The relay's sockets on the loop thread: one agent socket per host
// installation, and sessions that join a client's data socket to the accept
// socket its host's agent opens. The protocol is in relay_sockets.h.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/relay_access.h"
#include "backend/relay_sockets.h"

namespace vessa::backend {

// A socket as the hub writes to it. Writes to a socket no longer open are
// dropped.
class RelayConnection {
 public:
  virtual ~RelayConnection() = default;
  virtual void sendText(const std::string& text) = 0;
  virtual void sendBinary(std::string_view bytes) = 0;
  virtual void close(int code, const std::string& reason) = 0;
};

struct RelayLimits {
  std::chrono::milliseconds idle{std::chrono::seconds(120)};
  std::chrono::milliseconds agentWait{std::chrono::seconds(10)};
  std::size_t sessionsPerUser = 8;
  std::size_t frameBytes = 64 * 1024;
  // What a client may send before its host joins.
  std::size_t heldBytes = 256 * 1024;
};

class RelayHub {
 public:
  using SocketId = std::uint64_t;
  enum class Claim { claimed, unknown, notTarget };

  RelayHub(RelayLimits limits, SharedRelayPolicy policy);
  ~RelayHub();
  RelayHub(const RelayHub&) = delete;
  RelayHub& operator=(const RelayHub&) = delete;

  const RelayLimits& limits() const { return limits_; }

  // Before an accept upgrade: the session is the caller's to join, and from
  // now on no one else's.
  Claim claim(const std::string& session, const std::string& userId, const std::string& installationId);

  // An upgraded socket; 0 when the hub closed it at once (the policy, the
  // session limit, no agent, a session gone).
  SocketId openAgent(const RelayAdmission& caller, std::shared_ptr<RelayConnection> connection);
  SocketId openClient(const RelayAdmission& caller, const std::string& target,
                      std::shared_ptr<RelayConnection> connection);
  SocketId openAccept(const std::string& session, std::shared_ptr<RelayConnection> connection);

  void receivedText(SocketId socket, const std::string& text);
  void receivedBinary(SocketId socket, std::string bytes);
  // The socket is gone with this close; its peer follows with the same.
  void closed(SocketId socket, int code, const std::string& reason);

 private:
  struct Socket {
    RelayRole role = RelayRole::agent;
    std::shared_ptr<RelayConnection> connection;
    std::string userId;
    std::string installationId;
    std::string session;
    std::int64_t lastFrameMicros = 0;
  };
  struct Session {
    std::string userId;
    std::string target;
    SocketId client = 0;
    SocketId accept = 0;
    bool claimed = false;
    std::int64_t createdMicros = 0;
    std::vector<std::string> held;
    std::size_t heldBytes = 0;
  };

  // The close the policy asks of every new socket, if any.
  bool closedByPolicy(RelayConnection& connection);
  SocketId add(Socket socket);
  // Closes the socket and its session's other socket with this close.
  void end(SocketId socket, int code, const std::string& reason);
  std::size_t sessionsOf(const std::string& userId) const;
  static int sweep(void* hub);
  void sweepNow();

  RelayLimits limits_;
  SharedRelayPolicy policy_;
  SocketId nextId_ = 1;
  std::map<SocketId, Socket> sockets_;
  std::map<std::string, Session> sessions_;
  // (user, installation) to its agent socket.
  std::map<std::pair<std::string, std::string>, SocketId> agents_;
  unsigned sweepSource_ = 0;
};

}  // namespace vessa::backend
