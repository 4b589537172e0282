#pragma once

// One accepted request to share this device's screen with another device of
// the account: it answers the requester's offer, sends the captured screen,
// takes control commands from the data channel and tears everything down
// once, however many callers ask it to.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/providers/listenable.h"
#include "core/text/json.h"
#include "domain/routes/webrtc_p3_signal.h"
#include "services/routes/webrtc_stack.h"

namespace vessa {

class WebRtcP3SignalBus;

inline constexpr char kAndroidScreenEpoch[] = "android-screen-v1";
// Held per pending request and per session before its remote description.
inline constexpr std::size_t kAndroidScreenCandidateLimit = 64;
// Longer data-channel texts are dropped unread.
inline constexpr std::size_t kAndroidScreenMessageUnits = 32768;
// A channel holding more than this cannot keep up with its peer.
inline constexpr std::uint64_t kAndroidScreenBacklogBytes = 65536;
// Each of: close the data channel, close the peer, dispose the peer.
inline constexpr Duration kAndroidScreenTeardownStepLimit = seconds(3);

enum class AndroidScreenPhase { connecting, streaming, closed, failed };

// One track of the captured screen.
class AndroidScreenMediaTrack {
 public:
  virtual ~AndroidScreenMediaTrack() = default;
  virtual Task<void> stop() = 0;
};

// The captured screen as the platform hands it over.
class AndroidScreenMediaStream {
 public:
  virtual ~AndroidScreenMediaStream() = default;
  virtual std::vector<std::shared_ptr<AndroidScreenMediaTrack>> tracks() const = 0;
  virtual Task<void> dispose() = 0;
};

// What the platform makes for an accepted request. The peer already carries
// the local stream; the hook runs first when the session closes, the
// handler performs one valid command on the device.
struct AndroidScreenMedia {
  std::shared_ptr<WebRtcStackPeer> peer;
  std::shared_ptr<AndroidScreenMediaStream> localStream;
  std::function<Task<void>()> stopHook;
  std::function<Task<void>(Json command)> inputHandler;
};

// A request awaiting the user's answer: the offer, the requesting device's
// name and the ICE signals that came for it.
struct AndroidScreenRequest {
  WebRtcP3Signal offer;
  std::string deviceName;
  std::vector<WebRtcP3Signal> candidates;

  bool operator==(const AndroidScreenRequest&) const = default;
};

using AndroidScreenMediaOpener = std::function<Task<AndroidScreenMedia>(AndroidScreenRequest)>;

// Main loop only. Listeners hear every change of phase, input and error.
class AndroidScreenSession : public Listenable, public std::enable_shared_from_this<AndroidScreenSession> {
 public:
  static std::shared_ptr<AndroidScreenSession> create(std::shared_ptr<WebRtcP3SignalBus> bus,
                                                      std::string localInstallationId, std::string remoteInstallationId,
                                                      std::string sessionId);
  ~AndroidScreenSession() override;

  // Opens the media for the request, applies its offer and candidates and
  // sends the answer and this side's candidates; the session streams once
  // the peers are connected. A failure fails the session.
  Task<void> start(AndroidScreenRequest request, AndroidScreenMediaOpener open);

  // This feature's epoch, this session's id, addressed from the remote
  // installation to the local one.
  bool matches(const WebRtcP3Signal& signal) const;
  // Signals are processed one after the other in arrival order; the peer's
  // `close` ends the session without a signal back.
  void handleSignal(const WebRtcP3Signal& signal);
  // Ignored once closed.
  Future<void> fail(std::string message, bool sendSignal = true);
  // The one close; every call gets the same future.
  Future<void> close(bool sendSignal = true);
  // No more notifications; the close goes on by itself.
  void dispose();

  AndroidScreenPhase phase() const { return phase_; }
  bool inputAvailable() const { return inputAvailable_; }
  const std::optional<std::string>& error() const { return error_; }
  bool isClosed() const { return closed_; }
  bool remoteDescriptionSet() const { return remoteDescriptionSet_; }
  std::size_t pendingCandidates() const { return pendingCandidates_.size(); }
  const std::optional<MonoTime>& lastActivity() const { return lastActivity_; }
  const std::string& sessionId() const { return sessionId_; }
  const std::string& remoteInstallationId() const { return remoteInstallationId_; }

 private:
  AndroidScreenSession(std::shared_ptr<WebRtcP3SignalBus> bus, std::string localInstallationId,
                       std::string remoteInstallationId, std::string sessionId);

  static Task<void> chained(std::shared_ptr<AndroidScreenSession> self, Future<void> previous,
                            std::optional<WebRtcP3Signal> signal);
  static Task<void> runCommand(std::shared_ptr<AndroidScreenSession> self, Future<void> previous, Json command);
  static Task<void> sendText(std::shared_ptr<AndroidScreenSession> self,
                             std::shared_ptr<WebRtcStackDataChannel> channel, std::string text);
  // The next signal step, or with none the candidates kept so far.
  void enqueue(std::optional<WebRtcP3Signal> signal);
  void bindChannel(std::shared_ptr<WebRtcStackDataChannel> channel);
  void receive(const WebRtcChannelMessage& message);
  void sendData(const Json& message);
  Task<void> send(WebRtcP3SignalKind kind, std::optional<std::string> sdp = std::nullopt,
                  std::optional<std::string> candidate = std::nullopt, std::optional<std::string> mid = std::nullopt,
                  std::optional<std::int64_t> line = std::nullopt);
  Task<void> runClose(bool sendSignal);
  // Each step bounded and its failure swallowed: teardown goes on.
  static Task<void> releaseStream(std::shared_ptr<AndroidScreenMediaStream> stream);
  static Task<void> releasePeer(std::shared_ptr<WebRtcStackPeer> peer);
  void notify();

  std::shared_ptr<WebRtcP3SignalBus> bus_;
  std::string localInstallationId_;
  std::string remoteInstallationId_;
  std::string sessionId_;
  AndroidScreenPhase phase_ = AndroidScreenPhase::connecting;
  bool inputAvailable_ = true;
  std::optional<std::string> error_;
  std::shared_ptr<AndroidScreenMediaStream> localStream_;
  std::shared_ptr<WebRtcStackPeer> peer_;
  std::shared_ptr<WebRtcStackDataChannel> channel_;
  std::function<Task<void>()> stopHook_;
  std::function<Task<void>(Json)> inputHandler_;
  bool remoteDescriptionSet_ = false;
  std::vector<WebRtcIceCandidate> pendingCandidates_;
  bool closed_ = false;
  bool disposed_ = false;
  std::optional<MonoTime> lastActivity_;
  std::vector<StreamSubscription> subscriptions_;
  Future<void> signalChain_ = Future<void>::fromValue();
  Future<void> commandChain_ = Future<void>::fromValue();
  std::optional<Future<void>> closing_;
};

}  // namespace vessa
