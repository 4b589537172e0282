#include "services/virtual_display/vd_session.h"

#include <gio/gio.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "platform/method_channel_task.h"
#include "services/virtual_display/vd_datagram_registry.h"
#include "services/virtual_display/vd_framing.h"
#include "services/virtual_display/vd_host_messages.h"
#include "services/virtual_display/vd_session_internal.h"

namespace vessa {

namespace {

constexpr const char* kControlChannel = "vessa.vd/control";
constexpr const char* kFramesChannel = "vessa.vd/frames";
constexpr const char* kAudioChannel = "vessa.vd/audio";
constexpr std::size_t kReadChunkBytes = 64 * 1024;
constexpr Duration kCloseFlushLimit = seconds(2);

const Json* presentField(const Json& message, std::string_view key) {
  if (!message.is_object()) return nullptr;
  auto found = message.find(key);
  return found == message.end() || found->is_null() ? nullptr : &*found;
}

Json optionalJson(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

void vdSpawn(Task<void> task, const char* label) { spawn(std::move(task), label); }

VdSession::Impl::Impl(VdSessionCallbacks callbacks_, VdSessionEnvironment environment)
    : callbacks(std::move(callbacks_)),
      clock(environment.clock),
      shardEncoder(std::move(environment.shardEncoder)),
      control(environment.messenger, kControlChannel),
      framesChannel(environment.messenger, kFramesChannel),
      audioChannel(environment.messenger, kAudioChannel) {
  Completer<void> idle;
  idle.complete();
  controlTail = idle.future();
}

VdSession::Impl::~Impl() {
  if (statsTimer) clock.cancelTimer(*statsTimer);
}

namespace {

// `keep` holds the session for as long as its stream is read.
Task<void> readLoop(std::shared_ptr<VdSession> keep, VdSession::Impl* impl) {
  GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(impl->socket.get()));
  while (!impl->closed) {
    std::vector<std::uint8_t> chunk;
    bool failed = false;
    try {
      chunk = co_await vdReadChunk(input, kReadChunkBytes, impl->readCancel.get());
    } catch (...) {
      failed = true;
    }
    if (impl->closed) co_return;
    if (failed || chunk.empty()) {
      impl->closeSoon();
      co_return;
    }
    impl->onData(chunk);
  }
  (void)keep;
}

Task<void> runControl(std::shared_ptr<VdSession> keep, VdSession::Impl* impl, Future<void> previous, Json message) {
  co_await previous.settled();
  try {
    co_await impl->handleControl(std::move(message));
  } catch (...) {
    logFailure("virtual display", "control message failed", std::current_exception());
  }
  (void)keep;
}

}  // namespace

std::shared_ptr<VdSession> VdSession::start(GSocketConnection* socket, VdSessionCallbacks callbacks,
                                            VdSessionEnvironment environment) {
  auto impl = std::make_unique<Impl>(std::move(callbacks), environment);
  impl->socket.reset(G_SOCKET_CONNECTION(g_object_ref(socket)));
  impl->readCancel.reset(g_cancellable_new());
  impl->writer = std::make_shared<VdSocketWriter>(g_io_stream_get_output_stream(G_IO_STREAM(socket)));
  // Small control frames and chunks must not wait for coalescing.
  g_socket_set_option(g_socket_connection_get_socket(socket), IPPROTO_TCP, TCP_NODELAY, 1, nullptr);
  std::shared_ptr<VdSession> session(new VdSession(std::move(impl)));
  session->impl_->owner = session.get();
  session->impl_->self = session;
  vdSpawn(readLoop(session, session->impl_.get()), "display session read");
  return session;
}

VdSession::VdSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

VdSession::~VdSession() = default;

Future<void> VdSession::close(bool replaced) {
  if (!impl_->closing) {
    impl_->closing = impl_->closeSession(replaced).start();
  }
  return *impl_->closing;
}

bool VdSession::isClosed() const { return impl_->closed; }

void VdSession::sendStateSync() { impl_->sendStateSync(); }

void VdSession::sendTextFocus(bool active, bool multiline, bool secure) {
  if (!impl_->helloDone) return;
  VdTextFocusMessage message;
  message.active = active;
  message.multiline = multiline;
  message.secure = secure;
  impl_->send(message.toJson());
}

void VdSession::sendLocalTakeover() { impl_->send(vdOpMessage("localTakeover")); }

// --- reading and sending ---------------------------------------------------------

void VdSession::Impl::onData(std::span<const std::uint8_t> bytes) {
  try {
    parser.add(bytes, [this](VdFrame frame) {
      auto* controlFrame = std::get_if<VdControl>(&frame);
      if (controlFrame == nullptr) return;
      auto keep = self.lock();
      controlTail = runControl(keep, this, controlTail, std::move(controlFrame->message)).start();
    });
  } catch (const FormatError&) {
    sendError(vdErrorCodeName(VdErrorCode::badProto), vd_error_text::kMalformedFrame);
    closeSoon();
  }
}

// Not awaited: the close waits for the control message being handled, which
// may be the caller.
void VdSession::Impl::closeSoon() {
  if (auto keep = self.lock()) (void)keep->close();
}

void VdSession::Impl::send(const Json& message) {
  if (closed) return;
  auto written = writer->write(encodeControl(message), false, true);
  // A failed write shows as the end of the stream on the reading side.
  written.onCompleteWith([](const FutureBase& done) { (void)done.error(); });
}

void VdSession::Impl::sendError(std::string_view code, std::string_view message) {
  send(VdErrorMessage{std::string(code), std::string(message)}.toJson());
}

void VdSession::Impl::sendStateSync() {
  if (!helloDone || closed) return;
  VdHostState state = callbacks.readState ? callbacks.readState() : VdHostState{};
  send(VdStateSync{state.quickAccess, state.coverScreen}.toJson());
}

void VdSession::Impl::requestKeyframeQuietly() {
  auto call = [](engine::MethodChannel& channel) -> Task<void> {
    try {
      co_await invokeMethod(channel, "requestKeyframe");
    } catch (...) {
      // The encoder sends a key frame on its own interval anyway.
    }
  };
  vdSpawn(callKeepingAlive(call, std::ref(control)), "display key frame request");
}

void VdSession::Impl::activateVirtual() {
  if (callbacks.activateVirtualDisplay) callbacks.activateVirtualDisplay();
}

void VdSession::Impl::parkVirtual() {
  if (callbacks.parkVirtualDisplay) callbacks.parkVirtualDisplay();
}

// --- dispatch ---------------------------------------------------------------------

Task<void> VdSession::Impl::handleControl(Json message) {
  if (closed) co_return;
  const std::string op = vdOp(message);
  auto keep = self.lock();
  if (vdHelloRule(op) == VdHelloRule::required && !helloDone) {
    sendError(vdErrorCodeName(VdErrorCode::badProto), vdHelloRequiredText(op));
    closeSoon();
    co_return;
  }
  if (op == "hello") {
    if (helloDone) {
      sendError(vdErrorCodeName(VdErrorCode::badProto), vd_error_text::kHelloAlreadyCompleted);
      co_return;
    }
    VdHello hello = VdHello::fromJson(message);
    if (auto refusal = hello.protoRefusal()) {
      sendError(vdErrorCodeName(VdErrorCode::badProto), *refusal);
      closeSoon();
      co_return;
    }
    readsVideoChunks = hello.hasCapability(kVdCapabilityVideoChunk);
    decodesHevc = hello.hasCapability(kVdCapabilityHevc);
    takesDatagramVideo = hello.hasCapability(kVdCapabilityVideoDatagram);
    if (takesDatagramVideo && hello.datagramConnectionId) {
      try {
        datagramLink = VdDatagramRegistry::lookup(*hello.datagramConnectionId);
      } catch (...) {
        datagramLink.reset();
      }
    }
    helloDone = true;
    sendStateSync();
  } else if (op == "videoTransport") {
    if (helloDone) onVideoTransportRequest(message);
  } else if (op == "videoFeedback") {
  } else if (op == "displays") {
    auto list = co_await sendDisplays();
    co_await followWindowGeometry(list);
  } else if (op == "create") {
    resetOffScreenRecovery();
    co_await createCapture(std::move(message), false);
  } else if (op == "resize") {
    if (captureMode != "mirror" && captureMode != "app") co_await createCapture(std::move(message), true);
  } else if (op == "keyframe") {
    if (captureRunning) {
      replayKeyframe();
      requestKeyframeQuietly();
    }
  } else if (op == "wake") {
    co_await wakeDisplay();
  } else if (op == "quickAccess" || op == "coverScreen") {
    auto& set = op == "quickAccess" ? callbacks.setQuickAccess : callbacks.setCoverScreen;
    if (set) {
      try {
        co_await set(vdFlag(message, "enabled"));
      } catch (...) {
        // The watcher's stateSync tells the viewer what the setting is.
      }
    }
  } else if (op == "audio") {
    co_await switchAudio(vdFlag(message, "enabled"), vdFlag(message, "muteHost"),
                         vdOptionalInt(message, "requestId"));
  } else if (op == "bitrate") {
    co_await setVideoBitrate(vdOptionalInt(message, "videoBps"), vdOptionalInt(message, "requestId"));
  } else if (op == "ping") {
    if (helloDone) send(VdPing::fromJson(message).toPongJson());
  } else if (op == "closeWindow") {
    co_await closeWindow(vdOptionalInt(message, "id"));
  } else if (op == "input" || op == "scroll" || op == "text" || op == "key") {
    inject(op, message);
  } else if (op == "destroy") {
    co_await destroyDisplay();
  }
}

// --- creating -----------------------------------------------------------------------

Task<void> VdSession::Impl::createCapture(Json request, bool isResize) {
  const std::string badProto(vdErrorCodeName(VdErrorCode::badProto));
  const std::string internal(vdErrorCodeName(VdErrorCode::internal));
  auto keep = self.lock();

  std::string mode = "virtual";
  if (isResize) {
    if (captureMode) mode = *captureMode;
  } else if (const Json* requested = presentField(request, "mode")) {
    mode = requested->is_string() ? requested->get<std::string>() : std::string();
  }
  auto w = vdOptionalInt(request, "w");
  auto h = vdOptionalInt(request, "h");
  const std::int64_t scale = vdInt(request, "scale", kVdDefaultScale);
  auto displayId = vdOptionalInt(request, "displayId");
  auto windowId = vdOptionalInt(request, "windowId");
  const std::string bundleId = vdString(request, "bundleId");

  if (!vdViewportAndQpValid(request)) {
    sendError(badProto, vd_error_text::kInvalidViewportOrQp);
    co_return;
  }
  Json extras = Json::object();
  if (auto viewportW = vdOptionalInt(request, "viewportW")) extras["viewportW"] = *viewportW;
  if (auto viewportH = vdOptionalInt(request, "viewportH")) extras["viewportH"] = *viewportH;
  extras["maxAllowedFrameQP"] = vdInt(request, "maxAllowedFrameQP", kVdDefaultMaxFrameQp);
  extras["codec"] = decodesHevc && hostEncodesHevc ? "hevc" : "h264";

  if (mode != "mirror" && mode != "virtual" && mode != "app") {
    sendError(internal, vd_error_text::kUnknownCreateMode);
    co_return;
  }
  if (mode == "virtual") {
    const std::int64_t pixelScale = std::max<std::int64_t>(scale, 1);
    if (!w || !h || *w <= 0 || *h <= 0 || *w > kVdMaxVirtualSide / pixelScale ||
        *h > kVdMaxVirtualSide / pixelScale) {
      sendError(internal, vd_error_text::kBadCreateArguments);
      co_return;
    }
  }
  if (mode == "app" && bundleId.empty()) {
    sendError(internal, vd_error_text::kAppNeedsBundleId);
    co_return;
  }
  if (auto requested = vdOptionalInt(request, "fps")) fps = std::clamp(*requested, kVdMinFps, kVdMaxFps);
  if (auto requested = vdOptionalInt(request, "bitrate")) {
    bitrate = std::clamp(*requested, kVdMinBitrate, kVdMaxBitrate);
  }

  if ((mode == "virtual" || mode == "app") && !isResize) {
    bool primaryOnly = false;
    try {
      engine::Value list = co_await invokeMethod(control, "listDisplays");
      if (const auto* map = list.getIf<engine::ValueMap>()) primaryOnly = vdIsTrue((*map)["primaryOnly"]);
    } catch (...) {
      // Creating goes on; the plugin's create tells what it can do.
    }
    if (closed) co_return;
    if (primaryOnly) {
      co_await sendDisplays();
      co_return;
    }
  }
  if (!isResize && presentField(request, "videoTransport") != nullptr) {
    if (!co_await selectVideoTransport(request)) co_return;
    if (closed) co_return;
  }

  Json comparison = Json::object();
  comparison["mode"] = mode;
  Json pluginForm = Json::object();
  pluginForm["mode"] = mode;
  if (mode == "mirror") {
    comparison["displayId"] = optionalJson(displayId);
    if (displayId) pluginForm["displayId"] = *displayId;
  } else if (mode == "app") {
    comparison["bundleId"] = bundleId;
    comparison["displayId"] = optionalJson(displayId);
    comparison["windowId"] = optionalJson(windowId);
    pluginForm["bundleId"] = bundleId;
    if (displayId) pluginForm["displayId"] = *displayId;
    if (windowId) pluginForm["windowId"] = *windowId;
  } else {
    for (Json* form : {&comparison, &pluginForm}) {
      (*form)["w"] = *w;
      (*form)["h"] = *h;
      (*form)["scale"] = scale;
    }
  }
  for (Json* form : {&comparison, &pluginForm}) {
    (*form)["fps"] = fps;
    (*form)["bitrate"] = bitrate;
    for (const auto& [key, value] : extras.items()) (*form)[key] = value;
  }
  const std::string comparisonText = toJsonText(comparison);

  if (captureRunning && lastCreateArgs == comparisonText && lastReady) {
    addTransportTo(*lastReady);
    send(*lastReady);
    readySent = true;
    replayKeyframe();
    requestKeyframeQuietly();
    co_return;
  }

  lastKeyframe.reset();
  clearVideoQueue();
  waitingForKeyframe = false;
  if (mode == "virtual") {
    activateVirtual();
  } else if (captureMode == "virtual") {
    parkVirtual();
  }
  subscribeFrames();

  engine::Value result;
  std::exception_ptr failure;
  try {
    result = co_await invokeMethod(control, "create", vdValueOfJson(pluginForm));
  } catch (...) {
    failure = std::current_exception();
  }
  if (closed) {
    if (mode == "virtual") parkVirtual();
    try {
      co_await invokeMethod(control, "destroy");
    } catch (...) {
      // The session is gone; a capture the plugin could not stop ends with the plugin.
    }
    co_return;
  }
  if (failure) {
    if (mode == "virtual") parkVirtual();
    lastCreateArgs.reset();
    lastReady.reset();
    if (const auto* platform = errorAs<PlatformError>(failure)) {
      if (platform->code() == "permission" && callbacks.permissionRequired) callbacks.permissionRequired();
      const bool known = platform->code() == "permission" || platform->code() == "create_failed" ||
                         platform->code() == "internal";
      sendError(known ? platform->code() : internal, vdPluginText(*platform));
    } else if (errorAs<NotImplementedError>(failure) != nullptr) {
      sendError(internal, vd_error_text::kNotSupported);
    } else {
      sendError(internal, errorMessage(failure));
    }
    co_return;
  }

  const engine::ValueMap empty;
  const auto* answer = result.getIf<engine::ValueMap>();
  const engine::ValueMap& created = answer != nullptr ? *answer : empty;
  captureRunning = true;
  captureMode = mode;
  lastCreateArgs = comparisonText;
  if (mode == "app") {
    Json recreate = Json::object();
    recreate["mode"] = "app";
    recreate["bundleId"] = bundleId;
    if (displayId) recreate["displayId"] = *displayId;
    if (auto createdWindow = vdIntegerPartOf(created["windowId"])) {
      recreate["windowId"] = *createdWindow;
    } else if (windowId) {
      recreate["windowId"] = *windowId;
    }
    recreate["fps"] = fps;
    recreate["bitrate"] = bitrate;
    for (const auto& [key, value] : extras.items()) recreate[key] = value;
    appRecreateArgs = std::move(recreate);
  } else {
    appRecreateArgs.reset();
  }
  startStatsTimer();

  Json ready = vdOpMessage("ready");
  addTransportTo(ready);
  const auto* codec = created["codec"].getIf<std::string>();
  ready["codec"] = codec != nullptr && *codec == "hevc" ? "hevc" : "h264";
  ready["inputAvailable"] = vdFlagOr(created["inputAvailable"], true);
  ready["displayId"] = vdIntegerPartOf(created["displayId"]).value_or(0);
  ready["w"] = vdIntegerPartOf(created["w"]).value_or(w.value_or(0));
  ready["h"] = vdIntegerPartOf(created["h"]).value_or(h.value_or(0));
  ready["scale"] = vdNumberOf(created["scale"], static_cast<double>(scale));
  lastReady = ready;
  send(ready);
  readySent = true;
  if (!replayKeyframe()) requestKeyframeQuietly();
}

void VdSession::Impl::subscribeFrames() {
  if (framesSubscription) return;
  framesSubscription = framesChannel.listen(
      {}, [this](const engine::Value& event) { onNativeFrame(event); },
      [](const engine::MethodError&) {
        // A hiccup of the capture; the next frames follow on the same stream.
      });
}

void VdSession::Impl::startStatsTimer() {
  if (statsTimer || closed) return;
  std::weak_ptr<VdSession> weak = self;
  statsTimer = clock.startTimer(seconds(1), [weak] {
    auto session = weak.lock();
    if (!session) return;
    Impl* impl = session->impl_.get();
    impl->statsTimer.reset();
    if (impl->closed) return;
    impl->startStatsTimer();
    vdSpawn(impl->emitStats(session), "display statistics");
  });
}

// --- destroying ----------------------------------------------------------------------

Task<void> VdSession::Impl::destroyDisplay(bool stopAudioToo) {
  auto keep = self.lock();
  datagramVideo = false;
  pendingDatagramKeyframe.reset();
  readySent = false;
  if (stopAudioToo) co_await stopAudio();
  lastCreateArgs.reset();
  lastReady.reset();
  lastKeyframe.reset();
  appRecreateArgs.reset();
  clearVideoQueue();
  waitingForKeyframe = false;
  resetOffScreenRecovery();
  if (!captureRunning) co_return;
  const auto previous = captureMode;
  captureRunning = false;
  captureMode.reset();
  try {
    co_await invokeMethod(control, "destroy");
  } catch (...) {
    // A capture the plugin cannot stop is replaced by the next create.
  }
  if (previous == "virtual") parkVirtual();
}

// --- input, windows, wake ----------------------------------------------------------------

void VdSession::Impl::inject(const std::string& op, const Json& message) {
  if (!captureRunning) return;
  auto call = [](std::shared_ptr<VdSession> keep, Impl* impl, std::string method, engine::Value arguments) -> Task<void> {
    try {
      co_await invokeMethod(impl->control, method, std::move(arguments));
    } catch (const PlatformError& error) {
      const bool permission = error.code() == "input_permission";
      const bool unavailable = error.code() == "input_unavailable";
      if ((permission || unavailable) && !impl->inputErrorReported) {
        impl->inputErrorReported = true;
        std::string text = error.message();
        if (text.empty()) {
          text = permission ? vd_error_text::kAccessibilityMissing : vd_error_text::kInputNotAvailable;
        }
        impl->sendError(error.code(), text);
      }
    } catch (...) {
      // One lost input event; the next one carries the pointer's place again.
    }
    (void)keep;
  };
  vdSpawn(call(self.lock(), this, op, vdValueOfJson(message)), "display input");
}

Task<void> VdSession::Impl::closeWindow(std::optional<std::int64_t> id) {
  const std::string failed(vdErrorCodeName(VdErrorCode::closeFailed));
  if (!id || *id == 0) {
    sendError(failed, vd_error_text::kCloseNeedsWindowId);
    co_return;
  }
  auto keep = self.lock();
  try {
    engine::ValueMap arguments;
    arguments.append("windowId", *id);
    engine::Value closedWindow = co_await invokeMethod(control, "closeWindow", std::move(arguments));
    if (vdIsTrue(closedWindow)) {
      send(vdCloseWindowReplyJson(*id));
    } else {
      sendError(failed, vd_error_text::kWindowNotClosed);
    }
  } catch (const PlatformError& error) {
    sendError(failed, vdPluginText(error));
  } catch (const NotImplementedError&) {
    sendError(failed, vd_error_text::kCloseNotSupported);
  } catch (...) {
    sendError(failed, errorMessage(std::current_exception()));
  }
}

Task<void> VdSession::Impl::wakeDisplay() {
  const std::string failed(vdErrorCodeName(VdErrorCode::wakeFailed));
  auto keep = self.lock();
  try {
    co_await invokeMethod(control, "wakeDisplay");
    send(vdWakeReplyJson());
  } catch (const PlatformError& error) {
    sendError(failed, vdPluginText(error));
  } catch (const NotImplementedError&) {
    sendError(failed, vd_error_text::kWakeNotSupported);
  } catch (...) {
    sendError(failed, errorMessage(std::current_exception()));
  }
}

// --- closing -----------------------------------------------------------------------------

Task<void> VdSession::Impl::closeSession(bool replaced) {
  auto keep = self.lock();
  if (replaced) sendError(vdErrorCodeName(VdErrorCode::busy), vd_error_text::kBusy);
  // What was sent before the close still reaches the viewer.
  Future<void> flushed = writer->flush();
  closed = true;
  ++generation;
  pathSubscription.reset();
  if (statsTimer) {
    clock.cancelTimer(*statsTimer);
    statsTimer.reset();
  }
  clearVideoQueue();
  clearAudioQueue();
  g_cancellable_cancel(readCancel.get());
  // A viewer that stopped reading must not hold the close forever.
  Completer<void> flushedOrLate;
  const TimerId late = clock.startTimer(kCloseFlushLimit, [flushedOrLate] { flushedOrLate.tryComplete(); });
  flushed.onCompleteWith([flushedOrLate](const FutureBase& done) {
    (void)done.error();
    flushedOrLate.tryComplete();
  });
  co_await flushedOrLate.future();
  clock.cancelTimer(late);
  if (framesSubscription) {
    framesSubscription->cancel();
    framesSubscription.reset();
  }
  co_await stopAudio();
  co_await controlTail.settled();
  co_await destroyDisplay(false);
  GErrorPtr error;
  if (!g_io_stream_close(G_IO_STREAM(socket.get()), nullptr, outPtr(error))) {
    g_socket_close(g_socket_connection_get_socket(socket.get()), nullptr);
  }
  if (callbacks.closed) callbacks.closed(*owner);
}

}  // namespace vessa
