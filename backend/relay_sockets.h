#pragma once

// The relay's WebSockets: a client reaches a host of the same account that
// has no direct path, through a byte pipe the relay joins.
//
// Every route is a WebSocket upgrade on the backend's HTTP port (also below
// the proxy path), with two headers:
//   Authorization: Bearer <access token>     a live session's token
//   x-vessa-installation-id: <installation>  the caller's own device
// The installation must be a device of the token's user that is neither
// revoked nor removed. The upgrade is refused with 401 for a missing or bad
// token, 403 for an installation that fails these checks (or cannot host
// where hosting is needed), 400 for a missing query parameter or a request
// that is no upgrade, and 404 for a session the relay does not hold.
//
// GET /relay/v1/agent
//   A host's control socket; its installation can host. JSON text frames:
//     relay -> agent  {"type":"incoming","session":"<id>","from_installation_id":"<client installation>"}
//     agent -> relay  {"type":"ping"}   every 25 s; answered {"type":"pong"}
//   <id> is 32 random bytes, base64url without padding. One agent socket per
//   installation: a newer one closes the older with 4409 "replaced".
// GET /relay/v1/connect?target=<installation>
//   A client's data socket to a host of the same account (the target must be
//   a device of the caller's user that can host, else 403). Once open: with no
//   agent socket for the target it closes with 4404 "no_agent"; otherwise the
//   agent is sent "incoming", and unless the agent opens the session's
//   accept socket within 10 s it closes with 4404 "agent_timeout". Binary
//   frames sent before the join are held and delivered first; past 256 KiB
//   in all it closes with 1009 "too_much_before_join".
// GET /relay/v1/accept?session=<id>
//   The agent's data socket for one session; the caller's installation must
//   be the session's target (403). A session is joined once; afterwards, and
//   for any id the relay never made, the answer is 404.
//
// Joined sockets carry binary frames both ways, as they were sent, at most
// 64 KiB each; a bigger one closes both sides with 1009. Text frames on a
// data socket, and binary frames or non-JSON text on an agent socket, close
// it with 1003. When either side closes, the other is closed with the same
// code and reason (1000 when the closing side gave none, 1001 when its
// connection dropped without a close).
//
// Close codes the relay sends:
//   4404 "no_agent" / "agent_timeout" / "no_session"  no host to join
//   4405 "service_suspended"   the relay is suspended: new sockets close at once
//   4406 "policy_unavailable"  the relay's policy cannot be read: likewise
//   4408 "idle"                no frame either way for the idle time (120 s)
//   4409 "replaced"            a newer agent socket of the same installation
//   4429 "too_many_sessions"   the account has 8 sessions joined or waiting

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/async/task.h"

typedef struct _SoupServer SoupServer;

namespace vessa::backend {

class Backend;
class RelayHub;
struct RelayAdmission;
struct RelayCheck;

inline constexpr const char* kRelayAgentPath = "/relay/v1/agent";
inline constexpr const char* kRelayConnectPath = "/relay/v1/connect";
inline constexpr const char* kRelayAcceptPath = "/relay/v1/accept";

// What an operator set the relay to; only tests change it here.
enum class RelayPolicy { ok, suspended, unavailable };
using SharedRelayPolicy = std::shared_ptr<std::atomic<RelayPolicy>>;

// Checks the caller's token and installation, behind the store's queue.
using RelayAdmit = std::function<Task<RelayAdmission>(RelayCheck check)>;

// Serves the three routes, and below `proxyBasePath`.
void addRelaySockets(SoupServer* server, const std::string& proxyBasePath, RelayAdmit admit,
                     const std::shared_ptr<RelayHub>& hub);

// Test mode: PUT /_test/relay_policy {"policy": "ok" | "suspended" |
// "unavailable"} sets what new relay sockets meet.
void registerRelayPolicyRoute(Backend& backend, SharedRelayPolicy policy);

}  // namespace vessa::backend
