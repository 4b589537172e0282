#pragma once

// The realtime WebSocket on the HTTP server: the upgrade is refused without
// the publishable key, an accepted socket's text frames go to the hub.

#include <memory>
#include <string>

typedef struct _SoupServer SoupServer;

namespace vessa::backend {

class RealtimeHub;

inline constexpr const char* kRealtimePath = "/realtime/v1/websocket";

// Serves the socket at kRealtimePath and below `proxyBasePath`.
void addRealtimeSocket(SoupServer* server, const std::string& proxyBasePath, const std::string& publishableKey,
                       const std::shared_ptr<RealtimeHub>& hub);

}  // namespace vessa::backend
