#pragma once

// The plain WebSocket under the backend's realtime channels, opened with
// libsoup on the main loop. It pings the server every 25 s, so that a dead
// link is noticed and idle middleboxes keep it open.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/supabase_ws_route.h"

namespace vessa {

using WebSocketHeaders = std::vector<std::pair<std::string, std::string>>;

// Starts opening `uri` (ws or wss; plain ws only to a loopback host) with
// `headers` on the upgrade request, and returns the channel at once. Server
// certificates are checked against the system's trust store. Its sink takes
// messages once ready() completed. A connect that is still being made counts
// as work off the loop, so that a virtual-clock test waits for the server.
std::shared_ptr<WebSocketChannel> openSupabaseRealtimeSocket(const std::string& uri, WebSocketHeaders headers);

// The connector that openSupabaseWebSocket takes, opening every route with
// the same headers.
WebSocketConnector supabaseRealtimeConnector(WebSocketHeaders headers);

}  // namespace vessa
