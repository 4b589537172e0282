/*
 * Keeps the realtime sockets, the channels they joined and the presences they track, and passes
 * frames between them. Each socket has an inbox that one coroutine empties frame by frame, so a
 * client's frames take effect in the order they came. Joins and token updates wait for the
 * authorize hook; meanwhile sockets and channels can vanish, so code looks them up by id and topic
 * again after a wait. A timer drops silent sockets and ends channels with expired tokens, while
 * deliver brings in server notices and ended sessions. Sockets, subscribers and presences mirror
 * one another, which is why removal goes through leave and drop.
 */
#include "backend/realtime_hub.h"

#include <deque>
#include <map>
#include <optional>
#include <set>

#include "backend/realtime_frames.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/async/timer.h"

namespace vessa::backend {

namespace {

// The channel protocol's reserved topic: frames on it concern the socket itself and need no join.
constexpr std::string_view kHeartbeatTopic = "phoenix";
// A socket's frames wait for the one being handled; past this many the
// client is flooding and the socket closes.
constexpr std::size_t kMaxQueuedFrames = 256;
constexpr int kPolicyViolation = 1008;
constexpr int kNormalClosure = 1000;

// One socket's membership in one topic. It is filled in completely before it is stored, so a
// stored channel has passed authorization.
struct Channel {
  std::string topic;
  RealtimeTopic parsed;
  std::optional<std::string> joinRef;
  // Kept so that installationOf can ask again about the same session without a new token from the
  // client.
  std::string token;
  RealtimeAccess access;
  // Whether the sender also receives its own broadcasts.
  bool self = false;
  // Whether an accepted broadcast gets an ok reply; refusals are answered either way.
  bool ack = false;
  bool presenceEnabled = false;
  std::string presenceKey;
  // The presence this channel tracks, by its ref.
  std::optional<std::string> presenceRef;
};

// Lives in the sockets map, so a pointer to it holds until drop erases the entry. Code that still
// needs the connection after a drop copies the shared pointer first.
struct Socket {
  std::shared_ptr<RealtimeConnection> connection;
  std::map<std::string, Channel, std::less<>> channels;
  std::deque<std::string> inbox;
  // True while a handleQueued coroutine is working through the inbox; it keeps received from
  // starting a second one, which could overtake the first.
  bool handling = false;
  // Set on opening and by heartbeat frames; other traffic does not move it.
  MonoTime lastHeartbeat;
};

struct Presence {
  std::string key;
  Json payload;
};

Json okResponse(Json response = Json::object()) { return Json{{"status", "ok"}, {"response", std::move(response)}}; }

Json errorResponse(std::string_view reason) {
  return Json{{"status", "error"}, {"response", Json{{"reason", reason}}}};
}

Json metaOf(const std::string& ref, const Json& payload) {
  Json meta = Json::object();
  meta["phx_ref"] = ref;
  for (const auto& [key, value] : payload.items()) {
    // A phx_ref in the client's payload is skipped, so it cannot replace the one the server gave
    // out.
    if (key != "phx_ref") meta[key] = value;
  }
  return meta;
}

MonoTime monotonicNow() { return EventLoop::current().clock().monotonicNow(); }

}  // namespace

// Held by shared pointer because a coroutine can outlast the hub while it waits for authorization.
// The hub and handleQueued own it; the sweep timer has only a weak pointer.
struct RealtimeHub::State : std::enable_shared_from_this<RealtimeHub::State> {
  Hooks hooks;
  Duration heartbeatTimeout;
  std::map<SocketId, Socket> sockets;
  // Topic -> the sockets joined to it.
  std::map<std::string, std::set<SocketId>, std::less<>> subscribers;
  // Topic -> presence ref -> what is tracked under it.
  std::map<std::string, std::map<std::string, Presence>, std::less<>> presences;
  // Ids count up and are not handed out again, so a coroutine holding an old id finds nothing
  // rather than a newer socket.
  SocketId nextSocket = 1;
  std::uint64_t nextPresenceRef = 1;
  Timer sweep;

  Socket* socket(SocketId id) {
    const auto found = sockets.find(id);
    return found == sockets.end() ? nullptr : &found->second;
  }

  Channel* channel(SocketId id, std::string_view topic) {
    Socket* held = socket(id);
    if (held == nullptr) return nullptr;
    const auto found = held->channels.find(topic);
    return found == held->channels.end() ? nullptr : &found->second;
  }

  void send(SocketId id, const RealtimeFrame& frame) {
    if (Socket* held = socket(id)) held->connection->send(writeRealtimeFrame(frame));
  }

  void reply(SocketId id, const RealtimeFrame& to, Json payload) {
    // A client that sent no ref has nothing to match an answer to, so it gets none, not even for
    // an error.
    if (!to.ref) return;
    send(id, RealtimeFrame{to.topic, "phx_reply", std::move(payload), to.ref, to.joinRef});
  }

  // Sends one frame text to every socket joined to the topic, but the one
  // left out.
  void fanOut(const std::string& topic, const std::string& text, std::optional<SocketId> except = std::nullopt) {
    const auto found = subscribers.find(topic);
    if (found == subscribers.end()) return;
    for (const SocketId id : found->second) {
      if (id == except) continue;
      if (Socket* held = socket(id)) held->connection->send(text);
    }
  }

  void presenceDiff(const std::string& topic, const Json& joins, const Json& leaves) {
    fanOut(topic, writeRealtimeFrame(RealtimeFrame{topic, "presence_diff",
                                                   Json{{"joins", joins}, {"leaves", leaves}}, std::nullopt,
                                                   std::nullopt}));
  }

  // Groups the topic's presences by key. Refs "1" and "2" both tracked under key "a" give one
  // member "a" with two metas, each carrying its own phx_ref.
  Json presenceState(const std::string& topic) {
    Json state = Json::object();
    if (const auto found = presences.find(topic); found != presences.end()) {
      for (const auto& [ref, presence] : found->second) {
        if (!state.contains(presence.key)) state[presence.key] = Json{{"metas", Json::array()}};
        state[presence.key]["metas"].push_back(metaOf(ref, presence.payload));
      }
    }
    return state;
  }

  // Drops what the channel tracks; the topic's sockets hear it left.
  void untrack(Channel& channel) {
    if (!channel.presenceRef) return;
    // The ref is cleared as it is taken, so a second call returns at once and the leave is
    // announced a single time.
    const std::string ref = *std::exchange(channel.presenceRef, std::nullopt);
    auto topic = presences.find(channel.topic);
    if (topic == presences.end()) return;
    const auto found = topic->second.find(ref);
    if (found == topic->second.end()) return;
    Json leaves = Json::object();
    leaves[found->second.key] = Json{{"metas", Json::array({metaOf(ref, found->second.payload)})}};
    topic->second.erase(found);
    // Empty topics are removed, so the map does not grow with topics that nobody tracks on any
    // more.
    if (topic->second.empty()) presences.erase(topic);
    presenceDiff(channel.topic, Json::object(), leaves);
  }

  // The channel ends on the server's side; the client hears why.
  void endChannel(SocketId id, const std::string& topic, std::string_view event, std::string_view reason) {
    Socket* held = socket(id);
    if (held == nullptr) return;
    const auto found = held->channels.find(topic);
    if (found == held->channels.end()) return;
    // Copied before leave destroys the channel; the closing frame needs it so that the client can
    // tell which join ended. For the same reason the topic passed in must not refer to the
    // channel's own text.
    const std::optional<std::string> joinRef = found->second.joinRef;
    leave(id, *held, found);
    send(id, RealtimeFrame{topic, std::string(event), Json{{"reason", reason}}, std::nullopt, joinRef});
  }

  // Undoes a join in both maps. The presence goes first, while the socket is still subscribed, so
  // the leaving socket also hears its own leave.
  void leave(SocketId id, Socket& held, std::map<std::string, Channel, std::less<>>::iterator channel) {
    // A copy, because erasing the channel destroys the key it comes from.
    const std::string topic = channel->first;
    untrack(channel->second);
    held.channels.erase(channel);
    if (auto subscribed = subscribers.find(topic); subscribed != subscribers.end()) {
      subscribed->second.erase(id);
      if (subscribed->second.empty()) subscribers.erase(subscribed);
    }
  }

  // Leaves the channels one by one before erasing the socket, so other devices hear of lost
  // presences and no subscriber set keeps the id. Unknown ids are ignored, which makes a second
  // drop harmless.
  void drop(SocketId id) {
    Socket* held = socket(id);
    if (held == nullptr) return;
    while (!held->channels.empty()) leave(id, *held, held->channels.begin());
    sockets.erase(id);
  }

  void sweepSockets() {
    // Silence is measured on the monotonic clock, which wall-clock changes do not touch; token
    // expiry is compared with the server's time, the clock it was given in.
    const MonoTime now = monotonicNow();
    const std::int64_t serverNow = hooks.nowMicros();
    // Collected first and acted on afterwards, since dropping a socket or ending a channel changes
    // the maps this loop walks.
    std::vector<SocketId> silent;
    std::vector<std::pair<SocketId, std::string>> expired;
    for (const auto& [id, held] : sockets) {
      if (now - held.lastHeartbeat > heartbeatTimeout) {
        silent.push_back(id);
        continue;
      }
      for (const auto& [topic, channel] : held.channels) {
        // A token expiring exactly now already counts as expired.
        if (channel.access.expiresAtMicros <= serverNow) expired.emplace_back(id, topic);
      }
    }
    for (const SocketId id : silent) {
      if (Socket* held = socket(id)) {
        // Holds the connection past drop, which erases the socket's own pointer to it.
        auto connection = held->connection;
        drop(id);
        connection->close(kNormalClosure, "heartbeat timeout");
      }
    }
    // An error rather than a close: the client joins again with the token it
    // has by then.
    for (const auto& [id, topic] : expired) endChannel(id, topic, "phx_error", "token expired");
  }

  Task<void> handleQueued(SocketId id);
  Task<void> handle(SocketId id, RealtimeFrame frame);
  Task<void> join(SocketId id, RealtimeFrame frame);
  Task<void> updateToken(SocketId id, RealtimeFrame frame);
  Task<void> broadcast(SocketId id, RealtimeFrame frame);
  Task<void> presence(SocketId id, RealtimeFrame frame);
  // The channel's installation, looked up again while the session has not
  // reported one; none when it still has none or the channel is gone.
  Task<std::optional<std::string>> installationOf(SocketId id, std::string topic);
};

RealtimeHub::RealtimeHub(Hooks hooks, Duration heartbeatTimeout) : state_(std::make_shared<State>()) {
  state_->hooks = std::move(hooks);
  state_->heartbeatTimeout = heartbeatTimeout;
  std::weak_ptr<State> weak = state_;
  // The weak pointer keeps the timer from holding the state alive, and a tick after the state is
  // gone does nothing.
  state_->sweep = Timer::periodic(seconds(1), [weak] {
    if (auto state = weak.lock()) state->sweepSockets();
  });
}

RealtimeHub::~RealtimeHub() {
  state_->sweep.cancel();
  // Coroutines still waiting keep the state itself alive; with the sockets gone their next lookup
  // finds nothing and they stop.
  state_->sockets.clear();
}

RealtimeHub::SocketId RealtimeHub::opened(std::shared_ptr<RealtimeConnection> connection) {
  const SocketId id = state_->nextSocket++;
  Socket& held = state_->sockets[id];
  held.connection = std::move(connection);
  // A new socket gets a full timeout before its first heartbeat is due.
  held.lastHeartbeat = monotonicNow();
  return id;
}

void RealtimeHub::received(SocketId id, std::string text) {
  Socket* held = state_->socket(id);
  if (held == nullptr) return;
  // The frame being handled has already left the inbox, so 256 can wait behind it; the next one
  // closes the socket.
  if (held->inbox.size() >= kMaxQueuedFrames) {
    auto connection = held->connection;
    state_->drop(id);
    connection->close(kPolicyViolation, "too many frames waiting");
    return;
  }
  held->inbox.push_back(std::move(text));
  if (held->handling) return;
  held->handling = true;
  spawn(state_->handleQueued(id), "realtime frames");
}

void RealtimeHub::closed(SocketId id) { state_->drop(id); }

// A notice is broadcast to the user's nav topic. Any other event ends the channels of the listed
// sessions, while their sockets stay open.
void RealtimeHub::deliver(std::vector<RealtimeEvent> events) {
  for (RealtimeEvent& event : events) {
    if (event.kind == RealtimeEvent::Kind::notice) {
      const std::string topic = "realtime:nav:" + event.userId;
      // Without listeners the frame is not even written; the notice is simply skipped.
      if (!state_->subscribers.contains(topic)) continue;
      // Written once, whatever the number of devices.
      const std::string text = writeRealtimeFrame(RealtimeFrame{
          topic, "broadcast", Json{{"type", "broadcast"}, {"event", "nav"}, {"payload", std::move(event.payload)}},
          std::nullopt, std::nullopt});
      state_->fanOut(topic, text);
      continue;
    }
    const std::set<std::string> ended(event.sessionIds.begin(), event.sessionIds.end());
    // Gathered before closing because endChannel erases from the maps being walked.
    std::vector<std::pair<SocketId, std::string>> closing;
    for (const auto& [id, held] : state_->sockets) {
      for (const auto& [topic, channel] : held.channels) {
        // Both user and session must match, so the user's other sessions keep their channels.
        if (channel.access.userId == event.userId && ended.contains(channel.access.sessionId)) {
          closing.emplace_back(id, topic);
        }
      }
    }
    for (const auto& [id, topic] : closing) state_->endChannel(id, topic, "phx_close", "session ended");
  }
}

std::size_t RealtimeHub::socketCount() const { return state_->sockets.size(); }

Task<void> RealtimeHub::State::handleQueued(SocketId id) {
  // Keeps the state alive across the waits below, also for the handlers, which use the bare this
  // pointer and run inside this coroutine.
  auto self = shared_from_this();
  while (true) {
    // Looked up anew on each round, since the socket may have been dropped while the last frame
    // was handled.
    Socket* held = socket(id);
    if (held == nullptr) co_return;
    if (held->inbox.empty()) {
      // No wait lies between finding the inbox empty and clearing the flag, so the next frame
      // received starts a new coroutine and none is left lying.
      held->handling = false;
      co_return;
    }
    const std::string text = std::move(held->inbox.front());
    held->inbox.pop_front();
    auto frame = readRealtimeFrame(text);
    if (!frame) {
      // Nothing of the frame goes to the log: it may hold a token.
      auto connection = held->connection;
      drop(id);
      connection->close(kPolicyViolation, "not a realtime frame");
      co_return;
    }
    try {
      co_await handle(id, std::move(*frame));
    } catch (const std::exception& error) {
      // A handler that throws costs the client that one frame; the socket stays open and the next
      // frame follows.
      logFailure("realtime", "frame", error.what());
    }
  }
}

Task<void> RealtimeHub::State::handle(SocketId id, RealtimeFrame frame) {
  if (frame.topic == kHeartbeatTopic) {
    if (frame.event == "heartbeat") {
      if (Socket* held = socket(id)) held->lastHeartbeat = monotonicNow();
      reply(id, frame, okResponse());
    } else {
      reply(id, frame, errorResponse("unknown event"));
    }
    co_return;
  }
  if (frame.event == "phx_join") {
    co_await join(id, std::move(frame));
  } else if (frame.event == "phx_leave") {
    Socket* held = socket(id);
    if (held != nullptr) {
      if (auto found = held->channels.find(frame.topic); found != held->channels.end()) leave(id, *held, found);
    }
    // Leaving a topic that was not joined is answered ok too, so a repeated leave does no harm.
    reply(id, frame, okResponse());
  } else if (frame.event == "access_token") {
    co_await updateToken(id, std::move(frame));
  } else if (frame.event == "broadcast") {
    co_await broadcast(id, std::move(frame));
  } else if (frame.event == "presence") {
    co_await presence(id, std::move(frame));
  } else {
    reply(id, frame, errorResponse("unknown event"));
  }
}

// Checks the topic and token, then the user, then the config, and stores the channel last. A
// refused join therefore changes nothing: an earlier channel on the same topic stays as it was.
Task<void> RealtimeHub::State::join(SocketId id, RealtimeFrame frame) {
  const auto topic = parseRealtimeTopic(frame.topic);
  if (!topic) {
    reply(id, frame, errorResponse("unknown topic"));
    co_return;
  }
  const auto token = frame.payload.find("access_token");
  if (token == frame.payload.end() || !token->is_string() || token->get_ref<const std::string&>().empty()) {
    reply(id, frame, errorResponse("access_token required"));
    co_return;
  }
  Channel channel;
  channel.topic = frame.topic;
  channel.parsed = *topic;
  // Without a join_ref the frame's own ref stands in, so later server frames can still name this
  // join.
  channel.joinRef = frame.joinRef ? frame.joinRef : frame.ref;
  channel.token = token->get<std::string>();
  channel.access = co_await hooks.authorize(channel.token);
  // The socket may have closed during authorization; there is then nobody to answer.
  if (socket(id) == nullptr) co_return;
  if (!channel.access.refusal.empty()) {
    reply(id, frame, errorResponse(channel.access.refusal));
    co_return;
  }
  // The token's user must be the one named in the topic: a token of "u1" cannot join
  // "realtime:nav:u2".
  if (channel.access.userId != topic->userId) {
    reply(id, frame, errorResponse("not allowed"));
    co_return;
  }
  const Json config = frame.payload.value("config", Json::object());
  // Row changes reach clients as this server's own broadcasts; a binding
  // that would say SUBSCRIBED and never deliver is refused at the join.
  if (config.is_object()) {
    const Json changes = config.value("postgres_changes", Json::array());
    if (!changes.is_array() || !changes.empty()) {
      reply(id, frame, errorResponse("postgres_changes are not served; row changes come as broadcasts"));
      co_return;
    }
  }
  if (config.is_object()) {
    const Json broadcastConfig = config.value("broadcast", Json::object());
    if (broadcastConfig.is_object()) {
      channel.self = broadcastConfig.value("self", false);
      channel.ack = broadcastConfig.value("ack", false);
    }
    const Json presenceConfig = config.value("presence", Json::object());
    // Presence is read for device-routes topics alone; on a nav topic it stays disabled whatever
    // the client asks.
    if (presenceConfig.is_object() && topic->kind == RealtimeTopicKind::deviceRoutes) {
      const Json key = presenceConfig.value("key", Json(""));
      channel.presenceKey = key.is_string() ? key.get<std::string>() : std::string();
      // A key turns presence on unless "enabled" says otherwise: {"key": "a"} is on, {"key": "a",
      // "enabled": false} is off, and no key at all is off. A value that is not a boolean counts
      // as off.
      const Json enabled = presenceConfig.value("enabled", Json(!channel.presenceKey.empty()));
      channel.presenceEnabled = enabled.is_boolean() && enabled.get<bool>();
    }
  }
  // Dereferenced without a test because nothing has waited since the check after authorization.
  Socket& held = *socket(id);
  // A second join of a topic replaces the first.
  if (auto previous = held.channels.find(frame.topic); previous != held.channels.end()) leave(id, held, previous);
  // Read out before the channel is moved into the map.
  const bool presenceEnabled = channel.presenceEnabled;
  held.channels[frame.topic] = std::move(channel);
  subscribers[frame.topic].insert(id);
  reply(id, frame, okResponse());
  if (presenceEnabled) {
    // Sent after the ok reply and built after any earlier channel has left, so the list holds no
    // presence of the replaced join.
    send(id, RealtimeFrame{frame.topic, "presence_state", presenceState(frame.topic), std::nullopt, frame.joinRef});
  }
}

// Swaps in a fresh token so that the channel outlives the old one's expiry. A token that is
// missing from the frame only gets an error reply, while a refused one ends the channel.
Task<void> RealtimeHub::State::updateToken(SocketId id, RealtimeFrame frame) {
  if (channel(id, frame.topic) == nullptr) {
    reply(id, frame, errorResponse("not joined"));
    co_return;
  }
  const auto token = frame.payload.find("access_token");
  if (token == frame.payload.end() || !token->is_string()) {
    reply(id, frame, errorResponse("access_token required"));
    co_return;
  }
  const std::string text = token->get<std::string>();
  const RealtimeAccess access = co_await hooks.authorize(text);
  // The pointer from before the wait would dangle if the channel had ended meanwhile, hence the
  // new lookup.
  Channel* joined = channel(id, frame.topic);
  if (joined == nullptr) co_return;
  if (!access.refusal.empty()) {
    endChannel(id, frame.topic, "phx_close", access.refusal);
    co_return;
  }
  // A channel stays with the session that joined it.
  if (access.sessionId != joined->access.sessionId || access.userId != joined->access.userId) {
    endChannel(id, frame.topic, "phx_close", "token of another session");
    co_return;
  }
  joined->token = text;
  joined->access = access;
  reply(id, frame, okResponse());
}

// Can end the channel when the token is now refused, so callers must look the channel up again
// afterwards. The topic is taken by value to stay valid across the wait.
Task<std::optional<std::string>> RealtimeHub::State::installationOf(SocketId id, std::string topic) {
  Channel* joined = channel(id, topic);
  if (joined == nullptr) co_return std::nullopt;
  if (joined->access.installationId) co_return joined->access.installationId;
  const std::string token = joined->token;
  const RealtimeAccess access = co_await hooks.authorize(token);
  joined = channel(id, topic);
  if (joined == nullptr) co_return std::nullopt;
  if (!access.refusal.empty()) {
    endChannel(id, topic, "phx_close", access.refusal);
    co_return std::nullopt;
  }
  // Remembered on the channel, so later calls answer without asking the hook again.
  if (access.sessionId == joined->access.sessionId) joined->access.installationId = access.installationId;
  co_return joined->access.installationId;
}

// Passes a device's message on to the topic's other sockets after checking that it names the
// sender's own installation.
Task<void> RealtimeHub::State::broadcast(SocketId id, RealtimeFrame frame) {
  Channel* joined = channel(id, frame.topic);
  if (joined == nullptr) {
    reply(id, frame, errorResponse("not joined"));
    co_return;
  }
  // Devices apply what arrives on "nav:" as the account's own rows.
  if (joined->parsed.kind == RealtimeTopicKind::nav) {
    reply(id, frame, errorResponse("broadcasts on this channel come from the server only"));
    co_return;
  }
  const Json& message = frame.payload;
  const auto event = message.find("event");
  const auto payload = message.find("payload");
  if (event == message.end() || !event->is_string() || payload == message.end() || !payload->is_object()) {
    reply(id, frame, errorResponse("broadcast needs an event and an object payload"));
    co_return;
  }
  // Points into the frame, which this coroutine owns, so it stays valid across the wait; the
  // channel pointer does not and is fetched again.
  const auto from = payload->find("from_installation_id");
  const std::optional<std::string> sender = co_await installationOf(id, frame.topic);
  joined = channel(id, frame.topic);
  if (joined == nullptr) co_return;
  // A session that has not reported an installation yet has no sender to compare with and is
  // refused as well.
  if (from == payload->end() || !from->is_string() || !sender || from->get_ref<const std::string&>() != *sender) {
    reply(id, frame, errorResponse("from_installation_id is not this session's installation"));
    co_return;
  }
  const std::string text = writeRealtimeFrame(RealtimeFrame{
      frame.topic, "broadcast", Json{{"type", "broadcast"}, {"event", *event}, {"payload", *payload}}, std::nullopt,
      std::nullopt});
  const bool self = joined->self;
  if (joined->ack) reply(id, frame, okResponse());
  // Without "self" the sender's socket is left out; with it, the sender gets the same text as the
  // others.
  fanOut(frame.topic, text, self ? std::nullopt : std::optional<SocketId>(id));
}

Task<void> RealtimeHub::State::presence(SocketId id, RealtimeFrame frame) {
  Channel* joined = channel(id, frame.topic);
  if (joined == nullptr) {
    reply(id, frame, errorResponse("not joined"));
    co_return;
  }
  if (!joined->presenceEnabled) {
    reply(id, frame, errorResponse("presence is not enabled on this channel"));
    co_return;
  }
  // A missing or non-text event reads as empty and ends in the error reply below.
  const std::string event = frame.payload.value("event", Json("")).is_string()
                                ? frame.payload.value("event", Json("")).get<std::string>()
                                : std::string();
  if (event == "untrack") {
    // Needs no installation check, since it can only remove what this very channel tracks.
    untrack(*joined);
    reply(id, frame, okResponse());
    co_return;
  }
  const auto payload = frame.payload.find("payload");
  if (event != "track" || payload == frame.payload.end() || !payload->is_object()) {
    reply(id, frame, errorResponse("presence needs track with an object payload, or untrack"));
    co_return;
  }
  const std::optional<std::string> installation = co_await installationOf(id, frame.topic);
  joined = channel(id, frame.topic);
  if (joined == nullptr) co_return;
  // Other devices read the payload as this installation's routes: the key
  // and the payload must both name the installation the session reported.
  const auto named = payload->find("installation_id");
  if (!installation || joined->presenceKey != *installation || named == payload->end() || !named->is_string() ||
      named->get_ref<const std::string&>() != *installation) {
    reply(id, frame, errorResponse("presence key is not this session's installation"));
    co_return;
  }
  // A channel tracks one presence at a time. Tracking again under a new ref first announces the
  // old one's leave, say ref "1", and then the join of ref "2".
  untrack(*joined);
  const std::string ref = std::to_string(nextPresenceRef++);
  joined->presenceRef = ref;
  presences[frame.topic][ref] = Presence{joined->presenceKey, *payload};
  Json joins = Json::object();
  joins[joined->presenceKey] = Json{{"metas", Json::array({metaOf(ref, *payload)})}};
  reply(id, frame, okResponse());
  // Goes to the tracking socket as well, after its ok reply.
  presenceDiff(frame.topic, joins, Json::object());
}

}  // namespace vessa::backend
