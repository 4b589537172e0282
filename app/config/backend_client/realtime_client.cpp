#include "config/backend_client/realtime_client.h"

#include <glib.h>

#include <algorithm>
#include <array>

#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"
#include "core/async/stream.h"
#include "core/async/timer.h"

namespace vessa {

namespace {

constexpr const char* kHeartbeatTopic = "phoenix";

// Waits before the next attempt, by how many failed in a row.
Duration retryDelay(int failures) {
  static constexpr std::array<Duration, 4> kDelays = {seconds(1), seconds(2), seconds(5), seconds(10)};
  return kDelays[static_cast<std::size_t>(std::clamp(failures, 0, static_cast<int>(kDelays.size()) - 1))];
}

std::string textOr(const Json& object, const char* key, std::string fallback = {}) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : fallback;
}

std::optional<std::string> refOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  return std::nullopt;
}

std::string reasonOf(const Json& reply) {
  const auto response = reply.find("response");
  if (response != reply.end() && response->is_object()) return textOr(*response, "reason", "refused");
  return "refused";
}

}  // namespace

namespace detail {

struct RealtimeCore : std::enable_shared_from_this<RealtimeCore> {
  struct Pending {
    Completer<Json> reply;
    Timer timeout;
  };

  RealtimeClient::Config config;
  std::optional<std::string> accessToken;
  std::vector<std::shared_ptr<RealtimeChannel>> channels;
  std::shared_ptr<WebSocketChannel> socket;
  StreamSubscription socketMessages;
  bool connected = false;
  std::uint64_t generation = 0;
  int reconnectFailures = 0;
  Timer reconnectTimer;
  Timer heartbeatTimer;
  std::optional<std::string> pendingHeartbeat;
  std::uint64_t nextRef = 1;
  std::map<std::string, Pending> pending;

  std::string makeRef() { return std::to_string(nextRef++); }

  bool wantsSocket() const {
    return std::any_of(channels.begin(), channels.end(), [](const auto& channel) { return channel->wanted_; });
  }

  void connect() {
    if (socket != nullptr) return;
    reconnectTimer.cancel();
    const std::uint64_t current = ++generation;
    socket = config.transport(config.socketUrl, config.headers);
    std::weak_ptr<RealtimeCore> weak = weak_from_this();
    socketMessages = socket->stream().listen(
        [weak, current](const WebSocketMessage& message) {
          if (auto core = weak.lock(); core && core->generation == current) core->received(message);
        },
        [weak, current](std::exception_ptr error) {
          if (auto core = weak.lock(); core && core->generation == current) core->lost(error);
        },
        [weak, current] {
          if (auto core = weak.lock(); core && core->generation == current) core->lost(nullptr);
        });
    socket->ready().onCompleteWith([weak, current](const Future<void>& ready) {
      auto core = weak.lock();
      if (!core || core->generation != current || ready.hasError()) return;
      core->opened();
    });
  }

  void opened() {
    connected = true;
    reconnectFailures = 0;
    pendingHeartbeat.reset();
    std::weak_ptr<RealtimeCore> weak = weak_from_this();
    heartbeatTimer = Timer::periodic(config.heartbeatInterval, [weak] {
      if (auto core = weak.lock()) core->heartbeat();
    });
    for (const auto& channel : std::vector(channels)) {
      if (channel->wanted_ && channel->state_ != RealtimeChannel::State::joined) channel->join();
    }
  }

  // The socket is gone, by the server's doing or the network's.
  void lost(std::exception_ptr error) {
    dropSocket();
    const auto cause = error != nullptr ? error
                                        : std::make_exception_ptr(RealtimeChannelError("the realtime socket closed"));
    for (const auto& channel : std::vector(channels)) {
      if (channel->state_ == RealtimeChannel::State::joined || channel->state_ == RealtimeChannel::State::joining) {
        channel->trouble(RealtimeSubscribeStatus::channelError, cause, false);
      }
    }
    if (!wantsSocket()) return;
    std::weak_ptr<RealtimeCore> weak = weak_from_this();
    reconnectTimer = Timer::oneShot(retryDelay(reconnectFailures++), [weak] {
      if (auto core = weak.lock(); core && core->wantsSocket()) core->connect();
    });
  }

  void dropSocket() {
    ++generation;
    connected = false;
    heartbeatTimer.cancel();
    pendingHeartbeat.reset();
    socketMessages.cancel();
    if (socket != nullptr) {
      auto closing = std::exchange(socket, nullptr);
      try {
        closing->sink().close(1000, std::nullopt);
      } catch (const std::exception& error) {
        logFailure("realtime", "closing the socket", error.what());
      }
    }
    auto failed = std::exchange(pending, {});
    for (auto& [ref, push] : failed) {
      push.reply.tryCompleteError(std::make_exception_ptr(RealtimeChannelError("the realtime socket closed")));
    }
  }

  void disconnect() {
    dropSocket();
    reconnectTimer.cancel();
    reconnectFailures = 0;
  }

  // A dead link answers no heartbeat: the next tick gives it up.
  void heartbeat() {
    if (!connected) return;
    if (pendingHeartbeat) {
      logLine("realtime: heartbeat unanswered, reconnecting");
      lost(nullptr);
      return;
    }
    const std::string ref = makeRef();
    if (send(kHeartbeatTopic, "heartbeat", Json::object(), ref, std::nullopt)) pendingHeartbeat = ref;
  }

  bool send(const std::string& topic, const std::string& event, const Json& payload,
            const std::optional<std::string>& ref, const std::optional<std::string>& joinRef) {
    if (socket == nullptr) return false;
    Json frame = {{"topic", topic},
                  {"event", event},
                  {"payload", payload},
                  {"ref", ref ? Json(*ref) : Json(nullptr)},
                  {"join_ref", joinRef ? Json(*joinRef) : Json(nullptr)}};
    try {
      socket->sink().add(WebSocketMessage::text(toJsonText(frame)));
      return true;
    } catch (const std::exception& error) {
      logFailure("realtime", "send " + event, error.what());
      return false;
    }
  }

  // The reply's payload {status, response}; fails when the socket goes or
  // no reply comes in time.
  Future<Json> push(const std::string& topic, const std::string& event, const Json& payload,
                    const std::optional<std::string>& joinRef) {
    const std::string ref = makeRef();
    if (!connected || !send(topic, event, payload, ref, joinRef)) {
      return Future<Json>::fromError(std::make_exception_ptr(RealtimeChannelError("the realtime socket is not open")));
    }
    Pending& entry = pending[ref];
    std::weak_ptr<RealtimeCore> weak = weak_from_this();
    entry.timeout = Timer::oneShot(RealtimeClient::kPushTimeout, [weak, ref, event] {
      auto core = weak.lock();
      if (!core) return;
      const auto found = core->pending.find(ref);
      if (found == core->pending.end()) return;
      found->second.reply.tryCompleteError(std::make_exception_ptr(TimeoutError(event + " had no reply in time")));
      core->pending.erase(found);
    });
    return entry.reply.future();
  }

  void received(const WebSocketMessage& message) {
    Json frame;
    try {
      frame = parseJson(message.data);
    } catch (const FormatError&) {
      logLine("realtime: dropped a frame that is not JSON");
      return;
    }
    if (!frame.is_object()) return;
    const std::string topic = textOr(frame, "topic");
    const std::string event = textOr(frame, "event");
    const Json payload = frame.value("payload", Json::object());
    const std::optional<std::string> ref = refOf(frame.value("ref", Json(nullptr)));
    const std::optional<std::string> joinRef = refOf(frame.value("join_ref", Json(nullptr)));
    if (event == "phx_reply" && ref) {
      if (topic == kHeartbeatTopic && ref == pendingHeartbeat) {
        pendingHeartbeat.reset();
        return;
      }
      if (const auto found = pending.find(*ref); found != pending.end()) {
        auto reply = found->second.reply;
        pending.erase(found);
        reply.tryComplete(payload.is_object() ? payload : Json::object());
      }
      return;
    }
    for (const auto& channel : std::vector(channels)) {
      if (channel->topic_ == topic) channel->received(event, payload, joinRef);
    }
  }
};

}  // namespace detail

RealtimeChannel::RealtimeChannel(std::weak_ptr<detail::RealtimeCore> core, std::string name,
                                 RealtimeChannelOptions options)
    : core_(std::move(core)), name_(std::move(name)), topic_("realtime:" + name_), options_(std::move(options)) {}

void RealtimeChannel::onBroadcast(std::string event, BroadcastHandler handler) {
  broadcastHandlers_.emplace(std::move(event), std::move(handler));
}

void RealtimeChannel::onPresenceSync(std::function<void()> handler) { presenceHandlers_.push_back(std::move(handler)); }

void RealtimeChannel::subscribe(StatusCallback callback) {
  auto core = core_.lock();
  if (!core) throw StateError("the realtime client is gone");
  callback_ = std::move(callback);
  wanted_ = true;
  rejoinTries_ = 0;
  if (core->connected) {
    join();
  } else {
    state_ = State::joining;
    core->connect();
  }
}

Json RealtimeChannel::joinPayload() const {
  auto core = core_.lock();
  Json payload = {{"config",
                   {{"broadcast", {{"ack", options_.broadcastAck}, {"self", options_.broadcastSelf}}},
                    {"presence", {{"key", options_.presenceKey}, {"enabled", options_.presenceEnabled}}},
                    {"private", options_.isPrivate}}}};
  if (core && core->accessToken) payload["access_token"] = *core->accessToken;
  return payload;
}

void RealtimeChannel::join() {
  auto core = core_.lock();
  if (!core || !wanted_) return;
  rejoinTimer_.cancel();
  state_ = State::joining;
  // The join's ref names this membership: frames of an older one are ignored.
  const std::string ref = core->makeRef();
  joinRef_ = ref;
  if (!core->connected || !core->send(topic_, "phx_join", joinPayload(), ref, ref)) return;
  Completer<Json> reply;
  auto& entry = core->pending[ref];
  entry.reply = reply;
  std::weak_ptr<RealtimeChannel> weak = weak_from_this();
  std::weak_ptr<detail::RealtimeCore> weakCore = core;
  entry.timeout = Timer::oneShot(RealtimeClient::kPushTimeout, [weakCore, ref] {
    auto held = weakCore.lock();
    if (!held) return;
    const auto found = held->pending.find(ref);
    if (found == held->pending.end()) return;
    found->second.reply.tryCompleteError(std::make_exception_ptr(TimeoutError("join had no reply in time")));
    held->pending.erase(found);
  });
  reply.future().onCompleteWith([weak, ref](const Future<Json>& answered) {
    auto channel = weak.lock();
    if (!channel || channel->joinRef_ != ref || channel->state_ != State::joining) return;
    if (auto error = answered.error()) {
      const bool timedOut = errorAs<TimeoutError>(error) != nullptr;
      // A socket that went away reported the trouble already.
      if (timedOut) channel->trouble(RealtimeSubscribeStatus::timedOut, error, true);
      return;
    }
    channel->joined(answered.value(), ref);
  });
}

void RealtimeChannel::joined(const Json& reply, const std::string&) {
  if (textOr(reply, "status") != "ok") {
    trouble(RealtimeSubscribeStatus::channelError, std::make_exception_ptr(RealtimeChannelError(reasonOf(reply))),
            true);
    return;
  }
  state_ = State::joined;
  rejoinTries_ = 0;
  report(RealtimeSubscribeStatus::subscribed, nullptr);
}

void RealtimeChannel::trouble(RealtimeSubscribeStatus status, std::exception_ptr error, bool rejoin) {
  state_ = State::errored;
  report(status, error);
  if (rejoin) scheduleRejoin();
}

void RealtimeChannel::scheduleRejoin() {
  if (!wanted_) return;
  std::weak_ptr<RealtimeChannel> weak = weak_from_this();
  rejoinTimer_ = Timer::oneShot(retryDelay(rejoinTries_++), [weak] {
    auto channel = weak.lock();
    if (!channel || !channel->wanted_ || channel->state_ == State::joined) return;
    auto core = channel->core_.lock();
    // Without a socket, its reconnection joins again.
    if (core && core->connected) channel->join();
  });
}

void RealtimeChannel::report(RealtimeSubscribeStatus status, std::exception_ptr error) {
  if (callback_) callback_(status, std::move(error));
}

void RealtimeChannel::received(const std::string& event, const Json& payload,
                               const std::optional<std::string>& joinRef) {
  if (joinRef && joinRef != joinRef_) return;
  if (event == "broadcast") {
    if (state_ != State::joined || !payload.is_object()) return;
    const std::string name = textOr(payload, "event");
    const auto [first, last] = broadcastHandlers_.equal_range(name);
    for (auto handler = first; handler != last; ++handler) handler->second(payload);
  } else if (event == "presence_state") {
    applyPresenceState(payload);
  } else if (event == "presence_diff") {
    applyPresenceDiff(payload);
  } else if (event == "phx_close") {
    // The server ended the membership for good (the session ended).
    if (state_ == State::closed) return;
    wanted_ = false;
    rejoinTimer_.cancel();
    state_ = State::closed;
    report(RealtimeSubscribeStatus::closed,
           std::make_exception_ptr(RealtimeChannelError(textOr(payload, "reason", "closed by the server"))));
  } else if (event == "phx_error") {
    if (state_ != State::joined && state_ != State::joining) return;
    trouble(RealtimeSubscribeStatus::channelError,
            std::make_exception_ptr(RealtimeChannelError(textOr(payload, "reason", "channel error"))), true);
  }
}

namespace {

std::vector<RealtimePresence> presencesOf(const Json& entry) {
  std::vector<RealtimePresence> presences;
  const auto metas = entry.is_object() ? entry.find("metas") : entry.end();
  if (metas == entry.end() || !metas->is_array()) return presences;
  for (const Json& meta : *metas) {
    if (!meta.is_object()) continue;
    RealtimePresence presence;
    presence.presenceRef = textOr(meta, "phx_ref");
    presence.payload = meta;
    presence.payload.erase("phx_ref");
    presences.push_back(std::move(presence));
  }
  return presences;
}

}  // namespace

void RealtimeChannel::applyPresenceState(const Json& state) {
  presences_.clear();
  if (state.is_object()) {
    for (const auto& [key, entry] : state.items()) {
      auto presences = presencesOf(entry);
      if (!presences.empty()) presences_[key] = std::move(presences);
    }
  }
  for (const auto& handler : std::vector(presenceHandlers_)) handler();
}

void RealtimeChannel::applyPresenceDiff(const Json& diff) {
  if (!diff.is_object()) return;
  if (const auto leaves = diff.find("leaves"); leaves != diff.end() && leaves->is_object()) {
    for (const auto& [key, entry] : leaves->items()) {
      auto found = presences_.find(key);
      if (found == presences_.end()) continue;
      for (const RealtimePresence& left : presencesOf(entry)) {
        std::erase_if(found->second, [&](const RealtimePresence& p) { return p.presenceRef == left.presenceRef; });
      }
      if (found->second.empty()) presences_.erase(found);
    }
  }
  if (const auto joins = diff.find("joins"); joins != diff.end() && joins->is_object()) {
    for (const auto& [key, entry] : joins->items()) {
      for (RealtimePresence& joined : presencesOf(entry)) presences_[key].push_back(std::move(joined));
    }
  }
  for (const auto& handler : std::vector(presenceHandlers_)) handler();
}

std::vector<RealtimePresenceEntry> RealtimeChannel::presenceState() const {
  std::vector<RealtimePresenceEntry> entries;
  for (const auto& [key, presences] : presences_) entries.push_back(RealtimePresenceEntry{key, presences});
  return entries;
}

Task<bool> RealtimeChannel::track(Json payload) {
  auto self = shared_from_this();
  auto core = core_.lock();
  if (!core || state_ != State::joined) co_return false;
  Json message = {{"type", "presence"}, {"event", "track"}, {"payload", std::move(payload)}};
  auto reply = core->push(topic_, "presence", message, joinRef_);
  try {
    const Json answer = co_await reply;
    co_return textOr(answer, "status") == "ok";
  } catch (const std::exception& error) {
    logFailure("realtime", "track on " + name_, error.what());
    co_return false;
  }
}

Task<bool> RealtimeChannel::untrack() {
  auto self = shared_from_this();
  auto core = core_.lock();
  if (!core || state_ != State::joined) co_return false;
  Json message = {{"type", "presence"}, {"event", "untrack"}};
  auto reply = core->push(topic_, "presence", message, joinRef_);
  try {
    const Json answer = co_await reply;
    co_return textOr(answer, "status") == "ok";
  } catch (const std::exception& error) {
    logFailure("realtime", "untrack on " + name_, error.what());
    co_return false;
  }
}

Task<bool> RealtimeChannel::sendBroadcast(std::string event, Json payload) {
  auto self = shared_from_this();
  auto core = core_.lock();
  if (!core || state_ != State::joined || !core->connected) co_return false;
  Json message = {{"type", "broadcast"}, {"event", event}, {"payload", std::move(payload)}};
  if (!options_.broadcastAck) co_return core->send(topic_, "broadcast", message, core->makeRef(), joinRef_);
  auto reply = core->push(topic_, "broadcast", message, joinRef_);
  try {
    const Json answer = co_await reply;
    co_return textOr(answer, "status") == "ok";
  } catch (const std::exception& error) {
    logFailure("realtime", "broadcast " + event + " on " + name_, error.what());
    co_return false;
  }
}

std::string RealtimeClient::socketUrlFor(const std::string& projectUrl, const std::string& publishableKey) {
  std::string base = projectUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.starts_with("https://")) {
    base = "wss://" + base.substr(8);
  } else if (base.starts_with("http://")) {
    base = "ws://" + base.substr(7);
  }
  const GlibString escaped(g_uri_escape_string(publishableKey.c_str(), nullptr, false));
  return base + "/realtime/v1/websocket?apikey=" + escaped.get() + "&vsn=1.0.0";
}

RealtimeClient::RealtimeClient(Config config) : core_(std::make_shared<detail::RealtimeCore>()) {
  core_->config = std::move(config);
}

RealtimeClient::~RealtimeClient() {
  for (const auto& channel : core_->channels) channel->wanted_ = false;
  core_->disconnect();
}

void RealtimeClient::setAuth(std::optional<std::string> accessToken) {
  const bool changed = accessToken != core_->accessToken;
  core_->accessToken = std::move(accessToken);
  if (!changed || !core_->accessToken || !core_->connected) return;
  for (const auto& channel : core_->channels) {
    if (channel->isJoined()) {
      core_->send(channel->topic(), "access_token", Json{{"access_token", *core_->accessToken}}, core_->makeRef(),
                  channel->joinRef_);
    }
  }
}

std::shared_ptr<RealtimeChannel> RealtimeClient::channel(std::string name, RealtimeChannelOptions options) {
  auto created = std::make_shared<RealtimeChannel>(core_, std::move(name), std::move(options));
  core_->channels.push_back(created);
  return created;
}

Task<void> RealtimeClient::removeChannel(std::shared_ptr<RealtimeChannel> channel) {
  auto core = core_;
  std::erase(core->channels, channel);
  const bool wasJoined = channel->isJoined();
  channel->wanted_ = false;
  channel->rejoinTimer_.cancel();
  if (wasJoined && core->connected) {
    channel->state_ = RealtimeChannel::State::leaving;
    auto reply = core->push(channel->topic(), "phx_leave", Json::object(), channel->joinRef_);
    try {
      co_await reply;
    } catch (const std::exception& error) {
      logFailure("realtime", "leave " + channel->name(), error.what());
    }
  }
  if (channel->state_ != RealtimeChannel::State::closed) {
    channel->state_ = RealtimeChannel::State::closed;
    channel->report(RealtimeSubscribeStatus::closed, nullptr);
  }
  if (!core->wantsSocket()) core->disconnect();
}

bool RealtimeClient::isConnected() const { return core_->connected; }

std::vector<std::shared_ptr<RealtimeChannel>> RealtimeClient::channels() const { return core_->channels; }

}  // namespace vessa
