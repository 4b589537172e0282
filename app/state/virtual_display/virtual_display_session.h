#pragma once

// The viewer's side of one open remote display: reaches the host's display
// service through a port forward of the host connection, keeps reconnecting
// while the screen is open, feeds the video to the decoder, sends the user's
// input and publishes everything the screens show as observable values.
// Main loop only; time comes from the loop's clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/async/timer.h"
#include "core/providers/listenable.h"
#include "core/text/json.h"
#include "domain/virtual_display/vd_bitrate_ladder.h"
#include "domain/virtual_display/vd_catalogue.h"
#include "domain/virtual_display/vd_source_preference.h"
#include "domain/virtual_display/vd_source_selection.h"
#include "services/virtual_display/vd_framing.h"
#include "state/virtual_display/vd_audio_player.h"
#include "state/virtual_display/vd_decoder_feed.h"

namespace vessa {

class AppLocalizations;

class ForwardChannel;
class HostConnection;
class SshHandle;
class VdDatagramAssembler;
class VdDatagramLink;
struct VdDatagramFrame;

enum class VdPhase { connecting, streaming, error };

struct VdError {
  std::string code;
  std::string msg;
  bool operator==(const VdError&) const = default;
};

struct VdTextFocus {
  bool active = false;
  bool secure = false;
  bool multiline = false;
  bool operator==(const VdTextFocus&) const = default;
};

// One per statistics message of the host; the counter tells them apart so
// that each one notifies.
struct VdStats {
  std::uint64_t serial = 0;
  bool operator==(const VdStats&) const = default;
};

struct VdWakeResult {
  std::string message;
  bool ok = false;
  bool operator==(const VdWakeResult&) const = default;
};

struct VdHostStates {
  bool coverScreen = false;
  bool quickAccess = false;
  bool operator==(const VdHostStates&) const = default;
};

struct VdVideoSize {
  std::int64_t h = 0;
  std::int64_t w = 0;
  bool operator==(const VdVideoSize&) const = default;
};

// The host's catalogue as the last `displays` reply gave it.
struct VdHostSnapshot {
  std::vector<VdApplication> applications;
  bool canWake = false;
  std::vector<VdDisplay> displays;
  bool locked = false;
  bool primaryOnly = false;
  bool operator==(const VdHostSnapshot&) const = default;
};

// What the session needs of the decoder client: a texture to render into,
// packets in, and a signal per decoded frame.
class VdVideoDecoderPort {
 public:
  virtual ~VdVideoDecoderPort() = default;
  // The texture id; fails when the decoder cannot start.
  virtual Task<std::int64_t> init() = 0;
  // Not awaited; failures are the decoder's own.
  virtual void feed(std::vector<std::uint8_t> packet) = 0;
  virtual Task<void> dispose() = 0;
  virtual Task<bool> supportsHevc() = 0;
  // One event per decoded frame the decoder made available.
  virtual Stream<std::monostate> decodedFrames() = 0;
};

// The largest access unit fed, and the frame size limits of chunk assembly.
inline constexpr std::size_t kVdMaxAssembledBytes = 8'388'608;
inline constexpr int kVdMaxAssembledChunks = 1024;

struct VirtualDisplaySessionOptions {
  // The port of the host's display service as seen from the host.
  int port = 0;  // 0: the configured display port
  // The video datagram link of a handle, none on routes without one.
  std::function<std::shared_ptr<VdDatagramLink>(const SshHandle&)> datagramLinkOf;
  // Rebuilds datagram frames; empty is the transport library's decoder.
  std::function<Task<std::vector<std::uint8_t>>(int, std::vector<int>, int, std::vector<std::vector<std::uint8_t>>)>
      shardRebuild;
};

struct VirtualDisplaySessionParams {
  std::shared_ptr<HostConnection> connection;
  bool deferredStart = false;
  bool audioEnabled = true;
  bool muteHostAudio = true;
  VdSourcePreference preference;
  std::function<std::optional<std::int64_t>()> requestedWindow;
  // Stores a mirror preference when the session falls back to mirroring.
  std::function<void(VdSourcePreference)> storeMirrorPreference;
  std::unique_ptr<VdVideoDecoderPort> decoder;
  // None: a player over this build's output, which cannot play.
  std::unique_ptr<VdAudioPlayer> audioPlayer;
  VirtualDisplaySessionOptions options;
};

// The session's own error and audio messages are English: they are logged and
// the host hears some of them. A view words one in the language of `texts`;
// any other message (the host's) stays as it came.
std::string vdSessionMessageIn(const AppLocalizations& texts, std::string_view message);

class VirtualDisplaySession : public std::enable_shared_from_this<VirtualDisplaySession> {
 public:
  static std::shared_ptr<VirtualDisplaySession> create(VirtualDisplaySessionParams params);
  ~VirtualDisplaySession();
  VirtualDisplaySession(const VirtualDisplaySession&) = delete;
  VirtualDisplaySession& operator=(const VirtualDisplaySession&) = delete;

  // The connect loop; only the first call runs it, none after dispose.
  Future<void> start();
  void pause();
  void resume();
  void retry();
  void dispose();

  void sendInput(const std::string& kind, double x, double y, std::int64_t n = 1);
  void sendScroll(double x, double y, double dx, double dy, bool finish = false);
  void sendKey(const std::string& k, const std::vector<std::string>& mods = {});
  void sendText(const std::string& s);
  void updateViewport(double width, double height);
  bool wakeDisplay();
  bool armAutoWake();
  bool consumeAutoWakeAck();
  void startNow();
  Future<bool> setCoverScreen(bool enabled);
  Future<bool> setQuickAccess(bool enabled);

  // Source choices of the picker and the frame.
  void applyPreference(const VdSourcePreference& preference);
  void selectWindow(std::int64_t windowId);
  // Whether the request was handed to the stream; the next displays reply
  // shows the outcome.
  bool closeWindow(std::int64_t windowId);

  // The user's sound choices (the dock's sound button and sheet).
  void setAudioEnabled(bool enabled);
  void setMuteHostAudio(bool mute);

  // Observable state; the views read it, and clear only the one-shot notices.
  ValueNotifier<VdPhase> phase{VdPhase::connecting};
  ValueNotifier<std::optional<VdError>> error{std::nullopt};
  ValueNotifier<std::optional<VdStats>> stats{std::nullopt};
  ValueNotifier<std::optional<VdError>> inputError{std::nullopt};
  ValueNotifier<std::optional<VdError>> audioError{std::nullopt};
  ValueNotifier<std::optional<VdWakeResult>> wakeResult{std::nullopt};
  ValueNotifier<bool> wakeInFlight{false};
  ValueNotifier<bool> wakeOffered{false};
  ValueNotifier<bool> deferredStart{false};
  ValueNotifier<std::optional<std::string>> createMode{std::nullopt};
  ValueNotifier<bool> localTakeover{false};
  ValueNotifier<std::optional<VdHostStates>> hostStates{std::nullopt};
  ValueNotifier<VdTextFocus> textFocus{VdTextFocus{}};
  ValueNotifier<std::optional<std::int64_t>> textureId{std::nullopt};
  ValueNotifier<std::optional<VdVideoSize>> videoSize{std::nullopt};
  ValueNotifier<std::vector<VdDisplay>> displays{{}};
  ValueNotifier<std::vector<VdApplication>> applications{{}};
  ValueNotifier<VdHostSnapshot> hostSnapshot{VdHostSnapshot{}};
  ValueNotifier<std::optional<std::int64_t>> selectedWindowId{std::nullopt};
  ValueNotifier<bool> audioAvailable{false};
  ValueNotifier<bool> audioEnabled{true};
  ValueNotifier<bool> muteHostAudio{true};
  ValueNotifier<bool> canMuteHost{false};
  ValueNotifier<bool> hostAudioMuted{false};
  ValueNotifier<bool> audioPlaying{false};
  // Held off while the host is locked, the display sleeps, the session is
  // paused or another app took the output; what the user wants is kept.
  ValueNotifier<bool> audioSuspended{false};
  ValueNotifier<std::optional<bool>> headless{std::nullopt};
  ValueNotifier<bool> primaryOnly{false};
  ValueNotifier<bool> inputAvailable{true};
  ValueNotifier<bool> awaitingFirstFrame{false};
  ValueNotifier<bool> firstFrameDecoded{false};

  // The host connection the session reaches the host through; the views
  // read its phase.
  const std::shared_ptr<HostConnection>& connection() const { return connection_; }

  // Read by the bitrate ladder, which clears them.
  std::optional<double> lastRoundTripMs() const { return roundTripMs_; }
  std::uint64_t droppedFrames() const { return droppedFrames_; }
  const std::vector<double>& arrivalIntervalsMs() const { return intervalsMs_; }
  std::int64_t transportGeneration() const { return transportGeneration_; }
  bool datagramMode() const { return datagramMode_; }
  bool datagramBound() const { return link_ != nullptr; }
  // The bitrate the host's encoder was last confirmed to use, which every
  // create request carries.
  std::int64_t videoBitrate() const { return videoBitrate_; }

  struct Private {};
  VirtualDisplaySession(Private, VirtualDisplaySessionParams params);

 private:
  // An unanswered wake frees the wake action after this long.
  static constexpr Duration kWakeLimit = seconds(10);

  struct Assembly {
    std::vector<std::uint8_t> bytes;
    std::int64_t ptsUs = 0;
    bool keyframe = false;
    int chunks = 0;
  };

  static Task<void> connectLoop(std::shared_ptr<VirtualDisplaySession> self);
  Task<void> pumpStream(std::shared_ptr<ForwardChannel> channel, std::uint64_t generation);
  Future<void> waitForWake(std::optional<Duration> limit);
  void wakeUp();
  bool sendControl(const Json& message);
  void closeStream();
  void onConnState();
  void onFrame(VdFrame frame, std::uint64_t generation);
  void onControl(const Json& message);
  void onDisplaysReply(const Json& message);
  void onReady(const Json& message);
  void onErrorReply(const Json& message);
  void setPhase(VdPhase next);
  void setError(std::string code, std::string msg);
  void promoteToStreaming();
  void resetPerStream();

  // Video.
  void consumeVideo(std::span<const std::uint8_t> accessUnit, std::int64_t ptsUs, bool keyframe);
  void consumeVideoChunk(const VdVideoChunk& chunk);
  void dropFrameAndRequestKeyframe(std::optional<std::int64_t> discardedPts);
  void requestKeyframeOnce();
  void certifyPixels();
  void armFirstFrameFallback();
  void onFirstDecodedFrame();
  void resetStreamGeneration();
  void resetFrameFeedback();

  // Source.
  void sendCreateRequest();
  void holdForWake();
  void forgetLastCreate();

  // Datagrams.
  Task<void> startDatagram(std::shared_ptr<SshHandle> handle, std::uint64_t generation);
  void receiveDatagram(std::vector<std::uint8_t> bytes, std::uint64_t generation);
  static Task<void> finishDatagram(std::weak_ptr<VirtualDisplaySession> weak,
                                   Future<std::optional<VdDatagramFrame>> added, std::uint64_t generation,
                                   std::int64_t transport);
  void reportDatagramDrops();
  bool acceptVideoTransport(const Json& message);
  void fallbackDatagram();
  void stopDatagram();
  void datagramTick();

  // Bitrate.
  enum class BitrateUpdate { applied, rejected, superseded, timedOut, unavailable };
  struct PendingBitrate {
    std::int64_t requestId = 0;
    std::uint64_t streamGeneration = 0;
    Completer<BitrateUpdate> done;
  };
  void adaptVideoBitrate(const Json& stats);
  Future<BitrateUpdate> setVideoBitrate(std::int64_t bps, std::uint64_t generation);
  void applyBitrateReply(const Json& message, std::uint64_t generation);
  void clearBitrateRequest(std::int64_t requestId, BitrateUpdate outcome);
  void supersedeBitrateRequest();
  double datagramLossRate(std::optional<double> frameP95Ms);
  // A new connection or the end of a stream: the host's support is asked again.
  void installStreamLadder();
  void installTransportLadder(bool datagrams);
  void countCreateRequest();

  // Audio (virtual_display_session_audio.cpp).
  using AudioStep = std::function<Task<void>(VirtualDisplaySession&)>;
  void enqueueAudio(AudioStep step);
  static Task<void> runAudioStep(std::weak_ptr<VirtualDisplaySession> weak, Future<void> before, AudioStep step);
  void sendAudioRequest(bool enabled, std::optional<bool> muteHost = std::nullopt);
  void requestAudioIfWanted();
  void probeAudioCapability(bool hostOffersAudio, std::uint64_t generation);
  void applyAudioReply(const Json& message, std::uint64_t generation);
  Task<void> applyAudioReplyNow(Json message, std::uint64_t generation);
  Task<void> failAudio(std::string code, std::string message, bool notifyHost = true);
  void enqueueFailAudio(std::string code, std::string message, bool notifyHost);
  void suspendAudio();
  void handleAudioOutputSuspension(std::uint64_t generation);
  void enqueueAudioStop();
  void clearAudioRequest();
  bool audioStillWanted(std::uint64_t generation) const;

  // Input.
  void flushMove();
  void releaseHeldButton();
  void clearWake();

  std::int64_t nowUs() const;

  std::shared_ptr<HostConnection> connection_;
  std::function<std::optional<std::int64_t>()> requestedWindow_;
  std::function<void(VdSourcePreference)> storeMirrorPreference_;
  std::shared_ptr<VdVideoDecoderPort> decoder_;
  VirtualDisplaySessionOptions options_;

  bool started_ = false;
  bool disposed_ = false;
  bool active_ = true;
  bool takeoverSeen_ = false;
  Completer<void> startDone_;
  std::optional<Completer<void>> wait_;
  Timer waitTimer_;
  ListenerRegistration connListener_;
  std::shared_ptr<ForwardChannel> channel_;
  Timer displaysPoll_;
  std::uint64_t streamGeneration_ = 0;
  Completer<void> streamFinished_;
  bool streamOpen_ = false;

  bool displaysReceived_ = false;
  bool readyReceived_ = false;
  bool hostBitrate_ = false;
  bool decoderHevc_ = false;
  VdSourceSelection selection_;
  // A create request went out on this stream and is remembered.
  bool createRemembered_ = false;
  bool pixelsCertified_ = false;
  bool createInFlight_ = false;
  Timer firstFrameTimer_;
  StreamSubscription decodedFrames_;
  bool framesSubscribed_ = false;

  std::int64_t pingId_ = 0;
  std::optional<std::int64_t> pingSentUs_;
  std::optional<double> roundTripMs_;

  std::optional<Assembly> assembly_;
  std::optional<std::int64_t> discardedPts_;
  bool keyframeRequested_ = false;
  std::uint64_t droppedFrames_ = 0;
  std::optional<std::int64_t> previousFrameUs_;
  std::optional<std::int64_t> previousPts_;
  std::optional<std::int64_t> latestPts_;
  std::vector<double> intervalsMs_;

  std::shared_ptr<VdDatagramLink> link_;
  bool hostOffersDatagram_ = false;
  std::int64_t transportSessionId_ = 0;
  std::int64_t transportGeneration_ = 0;
  std::unique_ptr<VdDatagramAssembler> assembler_;
  bool datagramMode_ = false;
  bool fallbackLatched_ = false;
  bool switchPending_ = false;
  std::optional<std::int64_t> lastDatagramUs_;
  std::uint64_t reportedLost_ = 0;
  Timer datagramTimer_;
  StreamSubscription datagramPackets_;
  StreamSubscription datagramPaths_;

  double lastX_ = 0;
  double lastY_ = 0;
  std::optional<std::string> heldRelease_;
  std::optional<Json> pendingMove_;
  Timer moveTimer_;
  std::optional<std::pair<double, double>> viewport_;
  std::optional<std::pair<double, double>> pendingViewport_;
  Timer viewportTimer_;
  Timer wakeTimer_;
  bool autoWakeArmed_ = false;
  bool autoWakeAck_ = false;
  std::uint64_t statsSerial_ = 0;

  std::unique_ptr<VdAudioPlayer> audioPlayer_;
  std::optional<std::int64_t> pendingAudioRequestId_;
  std::optional<bool> pendingAudioEnabled_;
  std::int64_t audioRequestCounter_ = 0;
  std::optional<VdAudioConfig> audioConfig_;
  Future<void> audioChain_ = Future<void>::fromValue();
  // The stream generation playback started on, for the platform's takeover.
  std::uint64_t audioGeneration_ = 0;
  // An "unavailable" failure waits in the chain: later displays replies add none.
  bool audioUnavailableQueued_ = false;

  VdBitrateLadder ladder_ = VdBitrateLadder::forStream();
  std::int64_t videoBitrate_ = ladder_.currentBps();
  std::optional<PendingBitrate> pendingBitrate_;
  Timer bitrateTimer_;
  std::int64_t bitrateRequests_ = 0;
  std::uint64_t createRequests_ = 0;
  // The dropped-frame count at the last statistics step; the difference is
  // this second's local video loss.
  std::uint64_t droppedAtLastStats_ = 0;
  std::uint64_t reportedMissingShards_ = 0;
  std::uint64_t reportedReceivedShards_ = 0;
};

}  // namespace vessa
