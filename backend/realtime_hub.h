#pragma once

// The realtime channels on the server's loop: the sockets, who joined which
// private channel, presence on "device-routes:" and broadcasts between a
// user's devices, and the change notices committed writes send on "nav:".
// Joins and token updates are checked on the store thread, through
// `authorize`; a socket's frames are handled one after another, in order.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backend/realtime_access.h"
#include "backend/realtime_notices.h"
#include "core/async/clock.h"
#include "core/async/task.h"

namespace vessa::backend {

// One accepted WebSocket, as the hub writes to it.
class RealtimeConnection {
 public:
  virtual ~RealtimeConnection() = default;
  virtual void send(const std::string& text) = 0;
  virtual void close(int code, const std::string& reason) = 0;
};

class RealtimeHub {
 public:
  struct Hooks {
    // Runs behind every batch already queued for the store.
    std::function<Task<RealtimeAccess>(std::string token)> authorize;
    // The server's clock (the one tokens expire by).
    std::function<std::int64_t()> nowMicros;
  };

  static constexpr Duration kDefaultHeartbeatTimeout = seconds(60);

  explicit RealtimeHub(Hooks hooks, Duration heartbeatTimeout = kDefaultHeartbeatTimeout);
  ~RealtimeHub();
  RealtimeHub(const RealtimeHub&) = delete;
  RealtimeHub& operator=(const RealtimeHub&) = delete;

  using SocketId = std::uint64_t;
  SocketId opened(std::shared_ptr<RealtimeConnection> connection);
  void received(SocketId socket, std::string text);
  // The socket is gone: its channels leave and its presences drop.
  void closed(SocketId socket);
  // Committed writes' notices and ended sessions, in commit order.
  void deliver(std::vector<RealtimeEvent> events);

  std::size_t socketCount() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vessa::backend
