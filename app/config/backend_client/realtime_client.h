#pragma once

// The backend's realtime channels as the application uses them: private
// channels by name over one WebSocket, broadcasts by event name, presence,
// and the access token they are authorised with. Frames are JSON objects
// {topic, event, payload, ref, join_ref}. The socket opens with the first
// subscription, sends a heartbeat every 25 s, reconnects after 1, 2, 5, then
// every 10 s, and joins its channels again; a channel refused or dropped by
// the server joins again after the same waits, unless the server closed it.
// Main loop only.

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/backend_client/supabase_realtime_socket_io.h"
#include "core/async/clock.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/async/task.h"
#include "core/async/timer.h"

namespace vessa {

enum class RealtimeSubscribeStatus { subscribed, channelError, closed, timedOut };

struct RealtimeChannelOptions {
  bool isPrivate = true;
  // Presence entries of this client are listed under this key.
  std::string presenceKey;
  bool presenceEnabled = false;
  // Whether a broadcast waits for the server's acknowledgement.
  bool broadcastAck = false;
  // Whether this client hears its own broadcasts.
  bool broadcastSelf = false;
};

struct RealtimePresence {
  std::string presenceRef;
  Json payload;
  friend bool operator==(const RealtimePresence&, const RealtimePresence&) = default;
};

struct RealtimePresenceEntry {
  std::string key;
  std::vector<RealtimePresence> presences;
  friend bool operator==(const RealtimePresenceEntry&, const RealtimePresenceEntry&) = default;
};

// The server refused a join or closed a channel; the message is its reason.
class RealtimeChannelError : public AppError {
 public:
  using AppError::AppError;
  std::string_view kind() const noexcept override { return "realtime-channel"; }

 protected:
  std::string_view prefix() const noexcept override { return "Realtime"; }
};

namespace detail {
struct RealtimeCore;
}

class RealtimeChannel : public std::enable_shared_from_this<RealtimeChannel> {
 public:
  using BroadcastHandler = std::function<void(const Json& message)>;
  using StatusCallback = std::function<void(RealtimeSubscribeStatus status, std::exception_ptr error)>;

  RealtimeChannel(std::weak_ptr<detail::RealtimeCore> core, std::string name, RealtimeChannelOptions options);
  RealtimeChannel(const RealtimeChannel&) = delete;
  RealtimeChannel& operator=(const RealtimeChannel&) = delete;

  const std::string& name() const { return name_; }
  // "realtime:" and the name.
  const std::string& topic() const { return topic_; }

  // Registered before subscribing. A broadcast handler receives the message
  // {type: "broadcast", event, payload}.
  void onBroadcast(std::string event, BroadcastHandler handler);
  void onPresenceSync(std::function<void()> handler);
  // Joins, and joins again after trouble; every outcome goes to `callback`.
  void subscribe(StatusCallback callback);

  // True when the server accepted the payload as this client's presence.
  Task<bool> track(Json payload);
  Task<bool> untrack();
  // The presences of every key, as the last sync left them.
  std::vector<RealtimePresenceEntry> presenceState() const;
  // True when the broadcast went out on a joined channel (and, with
  // acknowledgements on, the server accepted it).
  Task<bool> sendBroadcast(std::string event, Json payload);

  bool isJoined() const { return state_ == State::joined; }

 private:
  friend struct detail::RealtimeCore;
  friend class RealtimeClient;
  enum class State { closed, joining, joined, errored, leaving };

  void join();
  void joined(const Json& reply, const std::string& joinRef);
  void trouble(RealtimeSubscribeStatus status, std::exception_ptr error, bool rejoin);
  void scheduleRejoin();
  void received(const std::string& event, const Json& payload, const std::optional<std::string>& joinRef);
  void applyPresenceState(const Json& state);
  void applyPresenceDiff(const Json& diff);
  void report(RealtimeSubscribeStatus status, std::exception_ptr error);
  Json joinPayload() const;

  std::weak_ptr<detail::RealtimeCore> core_;
  std::string name_;
  std::string topic_;
  RealtimeChannelOptions options_;
  State state_ = State::closed;
  bool wanted_ = false;
  std::optional<std::string> joinRef_;
  int rejoinTries_ = 0;
  Timer rejoinTimer_;
  std::multimap<std::string, BroadcastHandler> broadcastHandlers_;
  std::vector<std::function<void()>> presenceHandlers_;
  StatusCallback callback_;
  std::map<std::string, std::vector<RealtimePresence>> presences_;
};

class RealtimeClient {
 public:
  using Transport = std::function<std::shared_ptr<WebSocketChannel>(const std::string& url, WebSocketHeaders headers)>;

  static constexpr Duration kHeartbeatInterval = seconds(25);
  static constexpr Duration kPushTimeout = seconds(10);

  struct Config {
    // ws(s)://<host>/realtime/v1/websocket?apikey=<key>&vsn=1.0.0
    std::string socketUrl;
    WebSocketHeaders headers;
    Transport transport;
    // A heartbeat still unanswered at the next one gives the socket up.
    Duration heartbeatInterval = kHeartbeatInterval;
  };
  // The socket address of a backend project (http becomes ws, https wss).
  static std::string socketUrlFor(const std::string& projectUrl, const std::string& publishableKey);

  explicit RealtimeClient(Config config);
  ~RealtimeClient();
  RealtimeClient(const RealtimeClient&) = delete;
  RealtimeClient& operator=(const RealtimeClient&) = delete;

  // The token channels join with; joined channels are handed a new one at
  // once. None leaves them as they are.
  void setAuth(std::optional<std::string> accessToken);
  std::shared_ptr<RealtimeChannel> channel(std::string name, RealtimeChannelOptions options = {});
  // Leaves the channel and forgets it; the socket closes with the last one.
  Task<void> removeChannel(std::shared_ptr<RealtimeChannel> channel);
  bool isConnected() const;
  std::vector<std::shared_ptr<RealtimeChannel>> channels() const;

 private:
  std::shared_ptr<detail::RealtimeCore> core_;
};

}  // namespace vessa
