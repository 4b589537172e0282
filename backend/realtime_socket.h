#pragma once

// The realtime WebSocket on the HTTP server: the upgrade is refused without
// the publishable key, an accepted socket's text frames go to the hub.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _SoupWebsocketConnection SoupWebsocketConnection;

namespace vessa::backend {

class RealtimeConnection;
class RealtimeHub;

inline constexpr const char* kRealtimePath = "/realtime/v1/websocket";

// A socket as the hubs write to it; holds a reference to it. Writes to a
// socket no longer open are dropped.
std::shared_ptr<RealtimeConnection> soupRealtimeConnection(SoupWebsocketConnection* connection);

// What becomes of an accepted socket's frames, and of its end.
struct SocketFollower {
  std::function<void(std::string text)> text;
  std::function<void(std::string bytes)> binary;
  std::function<void()> closed;
};

// Calls the follower for every frame until the socket closes, then once for
// the close; holds a reference to the connection until then.
void followSocket(SoupWebsocketConnection* connection, SocketFollower follower);

// Once an upgrade's 101 is out, as libsoup's own WebSocket handler does: the
// connection leaves the HTTP server and becomes a server socket taking frames
// up to `maxIncomingPayload`, which the caller owns a reference to. None when
// the connection is gone, or when `keep` is false (it is closed then).
SoupWebsocketConnection* takeUpgradedSocket(SoupServerMessage* message, bool keep, std::uint64_t maxIncomingPayload);

// Serves the socket at kRealtimePath and below `proxyBasePath`.
void addRealtimeSocket(SoupServer* server, const std::string& proxyBasePath, const std::string& publishableKey,
                       const std::shared_ptr<RealtimeHub>& hub);

}  // namespace vessa::backend
