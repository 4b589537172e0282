#pragma once

// The state a display session shares between its control side
// (vd_session.cpp) and its media send path (vd_session_media.cpp).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"
#include "core/text/json.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "engine/value.h"
#include "services/virtual_display/vd_control_messages.h"
#include "services/virtual_display/vd_datagram_link.h"
#include "services/virtual_display/vd_frame_parser.h"
#include "services/virtual_display/vd_session.h"

typedef struct _GCancellable GCancellable;
typedef struct _GInputStream GInputStream;
typedef struct _GOutputStream GOutputStream;

namespace vessa {

inline constexpr std::size_t kVdMinFrameEvent = 10;
inline constexpr std::size_t kVdMediaHeaderBytes = 9;
inline constexpr std::size_t kVdMaxAccessUnit = 8'388'608;
inline constexpr std::size_t kVdMaxQueuedVideoBytes = 8'404'992;
inline constexpr std::size_t kVdMaxQueuedVideoPieces = 1024;
inline constexpr std::size_t kVdMaxAudioFrameBytes = 131'072;
inline constexpr std::size_t kVdMaxQueuedAudioFrames = 64;
inline constexpr std::int64_t kVdMinDatagramCapacity = 1150;

// Bounds a viewer may ask for: an unbounded virtual display takes the
// machine's memory, and rates outside these make no usable stream.
inline constexpr std::int64_t kVdMinFps = 1;
inline constexpr std::int64_t kVdMaxFps = 120;
inline constexpr std::int64_t kVdMinBitrate = 100'000;
inline constexpr std::int64_t kVdMaxBitrate = 50'000'000;
inline constexpr std::int64_t kVdMaxVirtualSide = 8192;

struct VdOutboundFrame {
  std::vector<std::uint8_t> bytes;
  std::int64_t mediaBytes = 0;
  bool isAudio = false;
  bool startsFrame = false;
  std::int64_t ptsUs = 0;
  bool keyframe = false;
  bool endsFrame = false;
};

// Writes to the socket one at a time (GIO allows one pending write per
// stream); control frames overtake media pieces that have not started.
class VdSocketWriter : public std::enable_shared_from_this<VdSocketWriter> {
 public:
  struct Pending;

  explicit VdSocketWriter(GOutputStream* stream);
  ~VdSocketWriter();
  // Completes once the bytes are written and, when `flush`, flushed.
  Future<void> write(std::vector<std::uint8_t> bytes, bool flush, bool control);
  // Completes after every write queued before it, and a flush.
  Future<void> flush() { return write({}, true, false); }

  void writeFinished();

 private:
  void pump();

  GObjectPtr<GOutputStream> stream_;
  std::deque<std::shared_ptr<Pending>> queue_;
  bool busy_ = false;
};

// One read of up to `limit` bytes; empty at the end of the stream.
Future<std::vector<std::uint8_t>> vdReadChunk(GInputStream* stream, std::size_t limit, GCancellable* cancellable);

// Plugin values and JSON, both ways; maps keep their order.
Json vdJsonOfValue(const engine::Value& value);
engine::Value vdValueOfJson(const Json& json);

// Lenient readers of the plugin's answers.
double vdNumberOf(const engine::Value& value, double fallback);
std::optional<std::int64_t> vdIntegerPartOf(const engine::Value& value);
bool vdIsTrue(const engine::Value& value);
bool vdFlagOr(const engine::Value& value, bool fallback);
Json vdListOr(const engine::Value& value);
// The plugin's own text for a refused call, or its code when it gave none.
std::string vdPluginText(const PlatformError& error);

struct VdSession::Impl {
  Impl(VdSessionCallbacks callbacks, VdSessionEnvironment environment);
  ~Impl();

  VdSession* owner = nullptr;
  std::weak_ptr<VdSession> self;
  VdSessionCallbacks callbacks;
  Clock& clock;
  std::function<Task<std::vector<std::vector<std::uint8_t>>>(std::vector<std::uint8_t>, int)> shardEncoder;
  engine::MethodChannel control;
  engine::EventChannel framesChannel;
  engine::EventChannel audioChannel;

  GObjectPtr<GSocketConnection> socket;
  GObjectPtr<GCancellable> readCancel;
  std::shared_ptr<VdSocketWriter> writer;

  // --- control side --------------------------------------------------------
  VdFrameParser parser;
  Future<void> controlTail;
  bool helloDone = false;
  bool readsVideoChunks = false;
  bool decodesHevc = false;
  bool takesDatagramVideo = false;
  std::shared_ptr<VdDatagramLink> datagramLink;
  bool hostEncodesHevc = false;
  bool closed = false;
  std::optional<Future<void>> closing;
  bool captureRunning = false;
  std::optional<std::string> captureMode;
  std::optional<std::string> lastCreateArgs;
  std::optional<Json> lastReady;
  std::optional<Json> appRecreateArgs;
  std::int64_t fps = kVdDefaultFps;
  std::int64_t bitrate = kVdDefaultBitrate;
  bool inputErrorReported = false;
  std::optional<MonoTime> lastSizeRecreate;
  std::optional<MonoTime> lastRecovery;
  int recoveryCount = 0;
  bool recoveryGivenUp = false;

  void onData(std::span<const std::uint8_t> bytes);
  void send(const Json& message);
  void sendError(std::string_view code, std::string_view message);
  Task<void> handleControl(Json message);
  Task<void> createCapture(Json request, bool isResize);
  Task<void> destroyDisplay(bool stopAudioToo = true);
  void inject(const std::string& op, const Json& message);
  Task<void> closeWindow(std::optional<std::int64_t> id);
  Task<void> wakeDisplay();
  Task<std::optional<engine::ValueMap>> sendDisplays();
  Task<void> followWindowGeometry(const std::optional<engine::ValueMap>& list);
  Task<void> recoverOffScreenWindow(Json arguments);
  void resetOffScreenRecoveryIfSettled();
  void resetOffScreenRecovery();
  static const engine::ValueMap* findWindow(const engine::ValueMap& list, std::int64_t windowId);
  void sendStateSync();
  Task<void> closeSession(bool replaced);
  void closeSoon();
  void requestKeyframeQuietly();
  void subscribeFrames();
  void startStatsTimer();
  void activateVirtual();
  void parkVirtual();

  // --- media send path -----------------------------------------------------
  std::deque<VdOutboundFrame> videoQueue;
  std::deque<VdOutboundFrame> audioQueue;
  std::size_t queuedVideoBytes = 0;
  std::size_t queuedAudioBytes = 0;
  bool writing = false;
  bool drainScheduled = false;
  bool lastWasAudio = false;
  bool waitingForKeyframe = false;
  std::optional<std::vector<std::uint8_t>> lastKeyframe;
  std::int64_t lastPtsUs = 0;
  bool datagramVideo = false;
  bool readySent = false;
  std::int64_t sessionId = 0;
  std::int64_t generation = 0;
  std::int64_t fecPercent = kVdDefaultFecPercent;
  std::int64_t nextFrameId = 0;
  bool datagramInFlight = false;
  std::optional<std::vector<std::uint8_t>> pendingDatagramKeyframe;
  bool datagramWaitingForKeyframe = false;
  std::int64_t lastDroppedTotal = 0;
  std::optional<StreamSubscription> pathSubscription;
  std::int64_t framesSent = 0;
  std::int64_t videoBytesSent = 0;
  std::int64_t audioBytesSent = 0;
  std::int64_t audioDropped = 0;
  std::int64_t videoDropped = 0;
  std::int64_t datagramQueuedBytes = 0;
  std::int64_t datagramDropped = 0;
  std::int64_t audioQueueMs = 0;
  bool audioOn = false;
  // The plugin refused to listen on its audio channel: audio stays off.
  bool audioListenFailed = false;
  std::optional<TimerId> statsTimer;

  void onNativeFrame(const engine::Value& event);
  void onNativeAudio(const engine::Value& event);
  void enqueueVideo(const std::vector<std::uint8_t>& event);
  void enqueueStreamVideo(const std::vector<std::uint8_t>& event, bool keyframe);
  std::optional<std::vector<VdOutboundFrame>> videoFramesFor(const std::vector<std::uint8_t>& event, bool keyframe);
  bool makeRoomForVideo(std::size_t bytes, std::size_t pieces);
  bool discardOldestQueuedVideo(bool keyframe);
  void dropQueuedVideoForKeyframe();
  void clearVideoQueue();
  void clearAudioQueue();
  void scheduleOutboundDrain();
  Task<void> drainOutbound(std::shared_ptr<VdSession> keep);
  std::optional<VdOutboundFrame> takeNextOutbound();
  void updateAudioQueueMs();
  bool replayKeyframe();
  void requestDatagramKeyframe();
  Task<bool> selectVideoTransport(Json request);
  VdTransportBlock videoTransportFields() const;
  void addTransportTo(Json& message) const;
  void sendVideoTransport();
  void fallbackVideo();
  void onVideoTransportRequest(const Json& message);
  Task<void> sendDatagramVideo(std::shared_ptr<VdSession> keep, std::vector<std::uint8_t> event);
  Task<void> emitStats(std::shared_ptr<VdSession> keep);
  Task<void> setVideoBitrate(std::optional<std::int64_t> videoBps, std::optional<std::int64_t> requestId);
  // The audio switch (vd_session_audio.cpp).
  Task<void> switchAudio(bool enabled, bool muteHost, std::optional<std::int64_t> requestId);
  // Ends the capture and answers with the plugin's reply; none when refused.
  Task<std::optional<engine::ValueMap>> stopAudio();
  Task<std::optional<engine::ValueMap>> callSetAudioEnabled(bool enabled, bool muteHost);
  void sendAudioOff(std::optional<std::int64_t> requestId, const std::optional<engine::ValueMap>& stopAnswer);
  void listenForAudio();
  void readDatagramStatus(const IrohDatagramStatus& status);

  // Last: their callbacks reach the state above.
  std::optional<engine::EventSubscription> framesSubscription;
  std::optional<engine::EventSubscription> audioSubscription;
};

// Starts `task` on the loop, keeping its session alive until it ends; its
// failure is logged, never thrown.
void vdSpawn(Task<void> task, const char* label);

}  // namespace vessa
