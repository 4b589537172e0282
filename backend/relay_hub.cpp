/*
 * Pairs sockets on the loop thread and passes bytes between them. An agent socket is registered
 * per user and installation; a client naming that installation gets a session, the agent is told
 * of it, and the accept socket that answers is joined to the client by id. claim reserves a
 * session before the accept upgrade and openAccept completes the join. A socket that was added
 * leaves through closed, which forgets it together with its session and peer, so a data socket in
 * sockets_ has its session in sessions_.
 */
#include "backend/relay_hub.h"

#include <glib.h>
#include <sodium.h>

#include <algorithm>

#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa::backend {

namespace {

constexpr int kUnsupportedData = 1003;
constexpr int kTooBig = 1009;

// Monotonic, so a change of the wall clock neither expires sockets nor keeps them alive.
std::int64_t nowMicros() { return g_get_monotonic_time(); }

std::int64_t microsOf(std::chrono::milliseconds span) { return static_cast<std::int64_t>(span.count()) * 1000; }

// 32 random bytes as base64url without padding: 43 characters.
std::string newSessionId() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  // The length macro counts the ending zero byte, 44 for 32 bytes, so text can be returned as a C
  // string.
  char text[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return text;
}

}  // namespace

RelayHub::RelayHub(RelayLimits limits, SharedRelayPolicy policy) : limits_(limits), policy_(std::move(policy)) {
  // Idle sockets and unanswered sessions are found by a sweep a few times
  // per idle span, so a socket closes at most a quarter span late.
  const auto period = std::clamp<std::int64_t>(limits_.idle.count() / 4, 50, 1000);
  // With the default idle of 120 s the quarter is 30 s and the clamp makes it 1 s, which is also
  // how often agentWait is checked. The source holds a bare this, hence its removal in the
  // destructor.
  sweepSource_ = g_timeout_add(static_cast<guint>(period), &RelayHub::sweep, this);
}

RelayHub::~RelayHub() {
  if (sweepSource_ != 0) g_source_remove(sweepSource_);
}

// Reads the policy afresh for each new socket; sockets already open are left alone when it
// changes. On true the connection has been closed and must not be added.
bool RelayHub::closedByPolicy(RelayConnection& connection) {
  switch (policy_->load()) {
    case RelayPolicy::ok:
      return false;
    case RelayPolicy::suspended:
      connection.close(4405, "service_suspended");
      return true;
    case RelayPolicy::unavailable:
      connection.close(4406, "policy_unavailable");
      return true;
  }
  return false;
}

RelayHub::SocketId RelayHub::add(Socket socket) {
  socket.lastFrameMicros = nowMicros();
  const SocketId id = nextId_++;
  sockets_.emplace(id, std::move(socket));
  return id;
}

std::size_t RelayHub::sessionsOf(const std::string& userId) const {
  return static_cast<std::size_t>(std::count_if(sessions_.begin(), sessions_.end(),
                                                [&](const auto& entry) { return entry.second.userId == userId; }));
}

// A claim only marks the session. accept stays 0 until openAccept, so the client's agentWait keeps
// running and ends a session whose claimed upgrade never arrives.
RelayHub::Claim RelayHub::claim(const std::string& session, const std::string& userId,
                                const std::string& installationId) {
  const auto found = sessions_.find(session);
  // A session already claimed looks the same as one that never existed, even to its own target.
  if (found == sessions_.end() || found->second.claimed) return Claim::unknown;
  if (found->second.userId != userId || found->second.target != installationId) return Claim::notTarget;
  found->second.claimed = true;
  return Claim::claimed;
}

RelayHub::SocketId RelayHub::openAgent(const RelayAdmission& caller, std::shared_ptr<RelayConnection> connection) {
  if (closedByPolicy(*connection)) return 0;
  const auto key = std::make_pair(caller.userId, caller.installationId);
  // end takes the older socket out of agents_ before the new id goes in, so the close the older
  // one reports later finds nothing to remove. The policy check comes first: a refused newcomer
  // does not displace a working agent.
  if (const auto older = agents_.find(key); older != agents_.end()) end(older->second, 4409, "replaced");
  const SocketId id = add(Socket{RelayRole::agent, std::move(connection), caller.userId, caller.installationId, {}});
  agents_[key] = id;
  return id;
}

RelayHub::SocketId RelayHub::openClient(const RelayAdmission& caller, const std::string& target,
                                        std::shared_ptr<RelayConnection> connection) {
  if (closedByPolicy(*connection)) return 0;
  // Waiting and joined sessions both count. With the default of 8, a ninth is refused.
  if (sessionsOf(caller.userId) >= limits_.sessionsPerUser) {
    connection->close(4429, "too_many_sessions");
    return 0;
  }
  const auto agent = agents_.find({caller.userId, target});
  if (agent == agents_.end()) {
    connection->close(4404, "no_agent");
    return 0;
  }
  std::string session = newSessionId();
  const SocketId id =
      add(Socket{RelayRole::connect, std::move(connection), caller.userId, caller.installationId, session});
  Session made;
  made.userId = caller.userId;
  made.target = target;
  made.client = id;
  made.createdMicros = nowMicros();
  sessions_.emplace(session, std::move(made));
  // An agents_ entry goes away with its socket in closed, so at() finds the host. Telling it of a
  // client counts as a frame and puts off its idle close.
  Socket& host = sockets_.at(agent->second);
  host.lastFrameMicros = nowMicros();
  host.connection->sendText(
      toJsonText(Json{{"type", "incoming"}, {"session", session}, {"from_installation_id", caller.installationId}}));
  return id;
}

RelayHub::SocketId RelayHub::openAccept(const std::string& session, std::shared_ptr<RelayConnection> connection) {
  const auto found = sessions_.find(session);
  if (found == sessions_.end()) {
    // The client left while the upgrade was on its way.
    if (!closedByPolicy(*connection)) connection->close(4404, "no_session");
    return 0;
  }
  if (closedByPolicy(*connection)) {
    // The client would wait for nothing: it hears the same close.
    const bool suspended = policy_->load() == RelayPolicy::suspended;
    end(found->second.client, suspended ? 4405 : 4406, suspended ? "service_suspended" : "policy_unavailable");
    return 0;
  }
  Session& joined = found->second;
  const SocketId id = add(Socket{RelayRole::accept, std::move(connection), joined.userId, joined.target, session});
  joined.accept = id;
  Socket& accept = sockets_.at(id);
  // Held frames go out in their order before control returns to the loop, so no later client frame
  // can overtake them.
  for (const std::string& bytes : joined.held) accept.connection->sendBinary(bytes);
  joined.held.clear();
  joined.heldBytes = 0;
  return id;
}

void RelayHub::receivedText(SocketId id, const std::string& text) {
  const auto found = sockets_.find(id);
  if (found == sockets_.end()) return;
  Socket& socket = found->second;
  socket.lastFrameMicros = nowMicros();
  if (socket.role != RelayRole::agent) {
    end(id, kUnsupportedData, "binary frames only");
    return;
  }
  Json frame;
  try {
    frame = parseJson(text);
  } catch (const FormatError&) {
    end(id, kUnsupportedData, "frames are JSON objects");
    return;
  }
  // JSON such as [1] parses, yet value() below would throw on anything but an object.
  if (!frame.is_object()) {
    end(id, kUnsupportedData, "frames are JSON objects");
    return;
  }
  // Other types are left for newer agents and relays to agree on.
  if (frame.value("type", Json()) == "ping") socket.connection->sendText(R"({"type":"pong"})");
}

void RelayHub::receivedBinary(SocketId id, std::string bytes) {
  const auto found = sockets_.find(id);
  if (found == sockets_.end()) return;
  Socket& socket = found->second;
  const std::int64_t now = nowMicros();
  socket.lastFrameMicros = now;
  if (socket.role == RelayRole::agent) {
    end(id, kUnsupportedData, "frames are JSON text");
    return;
  }
  // The limit itself passes: by default 65536 bytes go through and 65537 end the session.
  if (bytes.size() > limits_.frameBytes) {
    end(id, kTooBig, "frame_too_large");
    return;
  }
  Session& session = sessions_.at(socket.session);
  const SocketId peer = socket.role == RelayRole::connect ? session.accept : session.client;
  // Only a client can lack a peer, since an accept socket is made for a session that has one. By
  // default four full 64 KiB frames fill the 256 KiB exactly, and one more byte ends the session.
  if (peer == 0) {
    if (session.heldBytes + bytes.size() > limits_.heldBytes) {
      end(id, kTooBig, "too_much_before_join");
      return;
    }
    session.heldBytes += bytes.size();
    session.held.push_back(std::move(bytes));
    return;
  }
  Socket& other = sockets_.at(peer);
  // Traffic in one direction keeps both sockets from going idle.
  other.lastFrameMicros = now;
  other.connection->sendBinary(bytes);
}

void RelayHub::end(SocketId id, int code, const std::string& reason) {
  const auto found = sockets_.find(id);
  if (found == sockets_.end()) return;
  const std::shared_ptr<RelayConnection> connection = found->second.connection;
  // Forgotten (and its peer ended) before the close, which may tell of
  // itself at once.
  closed(id, code, reason);
  connection->close(code, reason);
}

// Reached from end and from a socket that closed by itself; an id already forgotten is ignored.
// That stops the recursion: ending a client erases its session and ends the accept socket, whose
// own call finds no session and returns.
void RelayHub::closed(SocketId id, int code, const std::string& reason) {
  const auto found = sockets_.find(id);
  if (found == sockets_.end()) return;
  Socket socket = std::move(found->second);
  sockets_.erase(found);
  // Losing the agent leaves its sessions alone: joined pairs go on without it.
  if (socket.role == RelayRole::agent) {
    const auto agent = agents_.find({socket.userId, socket.installationId});
    if (agent != agents_.end() && agent->second == id) agents_.erase(agent);
    return;
  }
  const auto session = sessions_.find(socket.session);
  if (session == sessions_.end()) return;
  // Read before the erase, since the id lives in the session. It is 0 when no agent has joined,
  // and end ignores that because ids start at 1.
  const SocketId peer = socket.role == RelayRole::connect ? session->second.accept : session->second.client;
  sessions_.erase(session);
  end(peer, code, reason);
}

int RelayHub::sweep(void* hub) {
  static_cast<RelayHub*>(hub)->sweepNow();
  return G_SOURCE_CONTINUE;
}

void RelayHub::sweepNow() {
  const std::int64_t now = nowMicros();
  // Ids are gathered first because end erases from the maps being walked. A pair gone idle
  // together puts both ids in the list, and the second end finds nothing.
  std::vector<SocketId> idle;
  for (const auto& [id, socket] : sockets_) {
    if (now - socket.lastFrameMicros >= microsOf(limits_.idle)) idle.push_back(id);
  }
  std::vector<SocketId> unanswered;
  for (const auto& [id, session] : sessions_) {
    if (session.accept == 0 && now - session.createdMicros >= microsOf(limits_.agentWait)) {
      unanswered.push_back(session.client);
    }
  }
  for (const SocketId id : idle) end(id, 4408, "idle");
  for (const SocketId id : unanswered) end(id, 4404, "agent_timeout");
}

}  // namespace vessa::backend
