/*
 * Runs the viewer's side of a display stream through a forwarded SSH channel. connectLoop() waits
 * until it may connect, opens the channel, greets the host, lets pumpStream() read until the
 * stream ends, then cleans up and starts over. Parsed frames go through onFrame() to the control
 * dispatch, the decoder or the audio player. A displays reply leads to a create request, and the
 * host's ready together with a decoded picture leads to the streaming phase. streamGeneration_
 * changes at the start and end of a stream, so late callbacks can be told apart. Calls from
 * outside change flags, close the stream or end the loop's current wait.
 */
#include "state/virtual_display/virtual_display_session.h"

#include <cmath>
#include <utility>

#include "config/virtual_display/display_port.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "l10n/english_kept_texts.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "services/ssh/ssh_handle.h"
#include "services/virtual_display/vd_control_messages.h"
#include "services/virtual_display/vd_datagram_assembler.h"
#include "services/virtual_display/vd_datagram_link.h"
#include "services/virtual_display/vd_frame_parser.h"

namespace vessa {

namespace {

// Longer than the ping interval on purpose: a quiet host still answers a ping every 15 seconds, so
// 25 seconds without a byte mean that the stream is dead.
constexpr Duration kWatchdog = seconds(25);
constexpr Duration kPingEvery = seconds(15);
constexpr Duration kDisplaysPoll = seconds(1);
constexpr Duration kFirstFrameFallback = seconds(3);
constexpr Duration kAfterError = seconds(15);
constexpr Duration kAfterStream = seconds(1);
// Frames whose time stamps lie further apart than 100 ms are a pause in the picture and not a
// measure of its pace, so they are left out of the intervals.
constexpr std::int64_t kMaxIntervalGapUs = 100'000;
constexpr std::size_t kMaxIntervals = 240;
constexpr std::string_view kNoFramesText = "the host reported the source is ready but sent no decodable video";

// Session errors are kept in English and matched against these texts to find their translation, so
// a text missing here is shown untranslated.
constexpr FixedText kVdMessages[] = {
    &AppLocalizations::displayAudioRequestNotSent,     &AppLocalizations::displayAudioNotSupported,
    &AppLocalizations::displayAudioCaptureNotStarted,  &AppLocalizations::displayAudioCodecUnsupported,
    &AppLocalizations::displayAudioNoDecoderConfig,    &AppLocalizations::displayAudioInvalidDecoderConfig,
    &AppLocalizations::displayAudioEmptyDecoderConfig, &AppLocalizations::displayAudioIncompleteConfig,
    &AppLocalizations::displayAudioPlaybackNotStarted, &AppLocalizations::displayAudioTakenOver,
};

bool hasWord(const Json& message, std::string_view word) {
  for (const auto& item : vdStringList(message, "capabilities")) {
    if (item == word) return true;
  }
  return false;
}

// Keeps the decoder alive until its dispose has run, however soon the
// session itself goes.
Task<void> disposeDecoder(std::shared_ptr<VdVideoDecoderPort> decoder) { co_await decoder->dispose(); }

}  // namespace

// Tries the fixed texts first and then the decoder failure with its detail. A message that matches
// neither, such as a host's own wording, comes back unchanged.
std::string vdSessionMessageIn(const AppLocalizations& texts, std::string_view message) {
  // The decoder's failure is the one message that carries a detail.
  if (auto worded = rewordedFromEnglish(texts, message, kVdMessages)) return *worded;
  return rewordedFromEnglish(texts, message, &AppLocalizations::displayDecoderInitFailed)
      .value_or(std::string(message));
}

// The suspension handler needs a weak pointer to the session, which does not exist until
// make_shared has returned, so it is set here and not in the constructor.
std::shared_ptr<VirtualDisplaySession> VirtualDisplaySession::create(VirtualDisplaySessionParams params) {
  auto session = std::make_shared<VirtualDisplaySession>(Private{}, std::move(params));
  std::weak_ptr<VirtualDisplaySession> weak = session;
  session->audioPlayer_->setSuspensionHandler([weak] {
    // The audio generation is read when the suspension happens, so the handler speaks of the audio
    // running then and not of the one at creation.
    if (auto self = weak.lock()) self->handleAudioOutputSuspension(self->audioGeneration_);
  });
  return session;
}

// selection_ is built from the member requestedWindow_, not from the moved-out parameter, so
// requestedWindow_ has to be declared before it.
VirtualDisplaySession::VirtualDisplaySession(Private, VirtualDisplaySessionParams params)
    : connection_(std::move(params.connection)),
      requestedWindow_(std::move(params.requestedWindow)),
      storeMirrorPreference_(std::move(params.storeMirrorPreference)),
      decoder_(std::move(params.decoder)),
      options_(std::move(params.options)),
      selection_(std::move(params.preference), requestedWindow_) {
  if (options_.port == 0) options_.port = displayPort();
  if (!options_.datagramLinkOf) {
    options_.datagramLinkOf = [](const SshHandle& handle) { return vdDatagramLinkOf(handle.videoDatagram()); };
  }
  deferredStart.setValue(params.deferredStart);
  // A player without an output stands in when none is given, so the rest of the code uses
  // audioPlayer_ without a null check.
  audioPlayer_ = params.audioPlayer ? std::move(params.audioPlayer) : std::make_unique<VdAudioPlayer>(nullptr);
  audioEnabled.setValue(params.audioEnabled);
  muteHostAudio.setValue(params.muteHostAudio);
  selectedWindowId.setValue(selection_.selectedWindowId());
  // An immediate start may wake the host by itself once; holdForWake() uses this up.
  if (!params.deferredStart) autoWakeArmed_ = true;
}

VirtualDisplaySession::~VirtualDisplaySession() { dispose(); }

std::int64_t VirtualDisplaySession::nowUs() const {
  return EventLoop::current().clock().monotonicNow().time_since_epoch().count();
}

// --- lifecycle ---------------------------------------------------------------

Future<void> VirtualDisplaySession::start() {
  // Repeated calls share one future. It completes when the connect loop ends, or in dispose() if
  // the loop never ran.
  if (started_ || disposed_) return startDone_.future();
  started_ = true;
  connListener_ = connection_->state().addListener([this] { onConnState(); });
  // The loop owns a reference to the session, so a started session stays alive until the loop
  // ends, which takes dispose() or a local takeover.
  spawn(connectLoop(shared_from_this()), "display session");
  return startDone_.future();
}

// There is one waiter at a time; an earlier one is released first. Without a limit only wakeUp()
// ends the wait.
Future<void> VirtualDisplaySession::waitForWake(std::optional<Duration> limit) {
  if (wait_) wait_->tryComplete();
  wait_.emplace();
  auto future = wait_->future();
  waitTimer_.cancel();
  if (limit) waitTimer_ = Timer::oneShot(*limit, [this] { wakeUp(); });
  return future;
}

// A wake with nobody waiting is not remembered. The loop copes with that by reading the flags and
// the connection state again before it waits for them.
void VirtualDisplaySession::wakeUp() {
  waitTimer_.cancel();
  if (wait_) {
    wait_->tryComplete();
    wait_.reset();
  }
}

// Holding the pointer by value keeps s valid across the waits. The session may be disposed during
// any co_await, so disposed_ is checked after each one, and a new wait needs the same check.
Task<void> VirtualDisplaySession::connectLoop(std::shared_ptr<VirtualDisplaySession> self) {
  auto& s = *self;
  while (!s.disposed_) {
    s.setPhase(VdPhase::connecting);
    if (!s.active_ || s.deferredStart.value()) {
      co_await s.waitForWake(std::nullopt);
      continue;
    }
    auto handle = s.connection_->currentHandle();
    if (s.connection_->currentState().phase != ConnPhase::connected || !handle) {
      co_await s.waitForWake(std::nullopt);
      continue;
    }
    std::function<void()> release;
    // Held only while the channel is being opened, and released after forward() has either
    // succeeded or failed.
    if (auto* session = dynamic_cast<SshSessionHandle*>(handle.get())) release = session->retainActiveStream();
    s.videoBitrate_ = kVdDefaultBitrate;
    if (s.disposed_ || !s.active_) {
      if (release) release();
      continue;
    }
    std::shared_ptr<ForwardChannel> channel;
    std::exception_ptr failure;
    try {
      channel = co_await handle->forward("127.0.0.1", s.options_.port);
    } catch (...) {
      // The exception is carried out of the handler because co_await is not allowed inside a catch
      // block; the decoder start below does the same.
      failure = std::current_exception();
    }
    if (release) release();
    if (failure) {
      if (s.disposed_) break;
      s.setError("forward_failed", errorMessage(failure));
      // No time limit here: the next attempt comes when something calls wakeUp(), such as retry()
      // or a renewed connection.
      co_await s.waitForWake(std::nullopt);
      continue;
    }
    if (s.disposed_) {
      channel->close();
      break;
    }
    s.channel_ = channel;
    s.streamOpen_ = true;
    ++s.streamGeneration_;
    // This stream keeps its own copy of the number; once the member has moved on, callbacks
    // holding the copy no longer match.
    const std::uint64_t generation = s.streamGeneration_;
    s.installStreamLadder();
    co_await s.startDatagram(handle, generation);
    if (s.disposed_) break;
    s.resetPerStream();

    // The texture outlives a stream, so a reconnect keeps it and does not initialise the decoder
    // again.
    if (!s.textureId.value()) {
      std::optional<std::int64_t> texture;
      try {
        texture = co_await s.decoder_->init();
      } catch (...) {
        failure = std::current_exception();
      }
      if (failure) {
        s.closeStream();
        if (s.disposed_) break;
        // Worded in English so that vdSessionMessageIn() can recognise and translate it later.
        s.setError("internal", englishAppLocalizations().displayDecoderInitFailed(errorMessage(failure)));
        co_await s.waitForWake(std::nullopt);
        continue;
      }
      if (s.disposed_) {
        s.closeStream();
        break;
      }
      s.textureId.setValue(texture);
    }
    // The decoder serves every stream of the session, so one subscription is enough; a second
    // would report each decoded frame twice.
    if (!s.framesSubscribed_) {
      s.framesSubscribed_ = true;
      std::weak_ptr<VirtualDisplaySession> weak = self;
      s.decodedFrames_ = s.decoder_->decodedFrames().listen([weak](const std::monostate&) {
        if (auto session = weak.lock()) session->onFirstDecodedFrame();
      });
    }
    bool hevc = false;
    try {
      hevc = co_await s.decoder_->supportsHevc();
    } catch (...) {
      // A failed query counts as no HEVC support, so the hello does not claim it and the stream
      // can go on.
      hevc = false;
    }
    s.decoderHevc_ = hevc;
    if (s.disposed_) break;

    std::optional<std::string> linkId;
    if (s.link_) linkId = s.link_->connectionId();
    Json hello = VdHello::forViewer(linkId, s.decoderHevc_).toJson();
    s.sendControl(hello);
    s.sendControl(vdOpMessage("displays"));
    // Each reply also runs sendCreateRequest() while no error stands, so the poll is what notices
    // a changed source or a host that woke up. The timer holds a bare reference and must be
    // cancelled before the loop lets go of the session.
    s.displaysPoll_ = Timer::periodic(kDisplaysPoll, [&s] { s.sendControl(vdOpMessage("displays")); });

    // pause() or a lost connection may have closed the stream during the waits above. The channel
    // then no longer matches and reading is skipped, but the cleanup below still has to run.
    if (s.channel_ == channel) co_await s.pumpStream(channel, generation);

    s.stopDatagram();
    s.displaysPoll_.cancel();
    // Raised again after the end, so results still on their way for this stream find no match,
    // even before the next one opens.
    ++s.streamGeneration_;
    s.installStreamLadder();
    s.supersedeBitrateRequest();
    s.pingId_ = 0;
    s.pingSentUs_.reset();
    s.roundTripMs_.reset();
    s.resetFrameFeedback();
    if (s.disposed_) {
      s.readyReceived_ = false;
      s.clearAudioRequest();
      s.enqueueAudioStop();
      s.closeStream();
      break;
    }
    s.canMuteHost.setValue(false);
    s.hostAudioMuted.setValue(false);
    s.resetStreamGeneration();
    s.readyReceived_ = false;
    s.clearAudioRequest();
    s.audioPlaying.setValue(false);
    s.enqueueAudioStop();
    s.closeStream();
    // After a takeover at the host the loop ends for good instead of connecting again.
    if (s.takeoverSeen_) break;
    // With an error the next attempt waits up to 15 seconds, after an ordinary end 1 second.
    // Without a connection there is no wait here, since the top of the loop waits for it.
    if (s.error.value()) {
      co_await s.waitForWake(kAfterError);
    } else if (s.connection_->currentState().phase == ConnPhase::connected) {
      co_await s.waitForWake(kAfterStream);
    }
  }
  s.startDone_.tryComplete();
}

// Runs before the hello, so nothing from the last stream is taken for an answer of this one.
// Forgetting the last create request matters most: the new stream has to send its own.
void VirtualDisplaySession::resetPerStream() {
  pingId_ = 0;
  pingSentUs_.reset();
  roundTripMs_.reset();
  resetFrameFeedback();
  canMuteHost.setValue(false);
  hostAudioMuted.setValue(false);
  readyReceived_ = false;
  clearAudioRequest();
  supersedeBitrateRequest();
  displaysReceived_ = false;
  clearWake();
  autoWakeAck_ = false;
  forgetLastCreate();
}

void VirtualDisplaySession::forgetLastCreate() {
  selection_.retried();
  createRemembered_ = false;
}

// The pump ends through the watchdog, a failed ping, unreadable data, the end of the channel or
// closeStream(). Several of these can come together, and tryComplete() lets the first one count.
Task<void> VirtualDisplaySession::pumpStream(std::shared_ptr<ForwardChannel> channel, std::uint64_t generation) {
  auto parser = std::make_shared<VdFrameParser>();
  Completer<void> finished;
  // The copy shares its state with the local completer, which is how closeStream() can end this
  // wait from outside.
  streamFinished_ = finished;
  auto finish = [finished] { finished.tryComplete(); };
  auto closeAndFinish = [channel, finish] {
    channel->close();
    finish();
  };
  Timer watchdog = Timer::oneShot(kWatchdog, closeAndFinish);
  auto ping = [this, finished, closeAndFinish] {
    if (finished.isCompleted()) return;
    ++pingId_;
    // Only the latest ping is timed; an answer to an earlier one no longer matches the id in
    // onControl().
    pingSentUs_ = nowUs();
    if (!sendControl(VdPing{pingId_}.toJson())) closeAndFinish();
  };
  ping();
  Timer pings = Timer::periodic(kPingEvery, ping);
  StreamSubscription bytes;
  bytes = channel->stream().listen(
      [this, parser, generation, &watchdog, closeAndFinish, finish](const Bytes& chunk) {
        // Any bytes count as a sign of life, not just answers to pings, so each chunk starts the
        // 25 seconds anew.
        watchdog = Timer::oneShot(kWatchdog, closeAndFinish);
        try {
          parser->add(chunk, [this, generation](VdFrame frame) { onFrame(std::move(frame), generation); });
        } catch (...) {
          // Data the parser refuses ends the pump in any case, but the error is shown only if this
          // stream is still the current one.
          if (generation == streamGeneration_) setError("internal", errorMessage(std::current_exception()));
          finish();
        }
      },
      [finish](std::exception_ptr) { finish(); }, [finish] { finish(); });
  co_await finished.future();
  // The callbacks refer to locals of this coroutine, such as the watchdog, so timers and
  // subscription are cancelled before it returns.
  pings.cancel();
  watchdog.cancel();
  bytes.cancel();
}

// True means that the message was handed to the channel, not that the host has received it.
// Without an open stream it is dropped, not queued.
bool VirtualDisplaySession::sendControl(const Json& message) {
  if (disposed_ || !channel_ || !streamOpen_) return false;
  try {
    channel_->sink().add(encodeControl(message));
    return true;
  } catch (...) {
    // The stream is going away; its end is handled where it is read.
    logFailure("display", "control write", std::current_exception());
    return false;
  }
}

void VirtualDisplaySession::closeStream() {
  streamOpen_ = false;
  // The member is emptied before close() is called, so a call that comes back here during the
  // close finds no channel; repeated calls do nothing more.
  if (auto channel = std::exchange(channel_, nullptr)) channel->close();
  streamFinished_.tryComplete();
}

void VirtualDisplaySession::onConnState() {
  if (disposed_) return;
  if (connection_->currentState().phase == ConnPhase::connected) {
    wakeUp();
    return;
  }
  audioPlaying.setValue(false);
  hostAudioMuted.setValue(false);
  enqueueAudioStop();
  // Closing at once spares the wait for the watchdog when the connection itself already reports
  // the loss.
  closeStream();
}

void VirtualDisplaySession::pause() {
  if (disposed_ || !active_) return;
  // Cleared before the stream is closed, so the loop parks at its top instead of opening the next
  // stream.
  active_ = false;
  suspendAudio();
  closeStream();
}

void VirtualDisplaySession::resume() {
  if (disposed_ || active_) return;
  active_ = true;
  audioSuspended.setValue(false);
  wakeUp();
  // pause() has normally closed the stream and this sends nothing. It counts when a channel still
  // being opened at the pause became ready in the meantime.
  sendControl(vdOpMessage("keyframe"));
}

// Clearing the error lets displays replies send create requests again, and forgetting the last
// request lets the same source be asked for once more.
void VirtualDisplaySession::retry() {
  if (disposed_) return;
  error.setValue(std::nullopt);
  if (phase.value() == VdPhase::error) setPhase(VdPhase::connecting);
  selection_.retried();
  createRemembered_ = false;
  connection_->retryNow();
  wakeUp();
}

void VirtualDisplaySession::dispose() {
  wakeTimer_.cancel();
  if (disposed_) return;
  // From here on sendControl() refuses to write, which is why the destroy message below goes
  // straight to the channel, and before closeStream() drops it.
  disposed_ = true;
  stopDatagram();
  moveTimer_.cancel();
  viewportTimer_.cancel();
  displaysPoll_.cancel();
  supersedeBitrateRequest();
  firstFrameTimer_.cancel();
  decodedFrames_.cancel();
  pendingMove_.reset();
  connListener_ = {};
  if (channel_ && streamOpen_) {
    try {
      channel_->sink().add(encodeControl(vdOpMessage("destroy")));
    } catch (...) {
      // The host ends the capture on its own when the stream closes.
      logFailure("display", "destroy write", std::current_exception());
    }
  }
  closeStream();
  // Frees the loop if it is waiting, so that it sees disposed_ and gives up its reference to the
  // session.
  wakeUp();
  if (decoder_) spawn(disposeDecoder(decoder_), "display decoder dispose");
  // Not through the audio chain, which ends with the session; a start
  // still in the chain stops its own playback when it finds it disposed.
  (void)audioPlayer_->stop();
  if (!started_) startDone_.tryComplete();
}

// --- dispatch ----------------------------------------------------------------

void VirtualDisplaySession::onFrame(VdFrame frame, std::uint64_t generation) {
  // Frames of an earlier stream are dropped, as they would otherwise mix with the state of the
  // current one.
  if (disposed_ || generation != streamGeneration_) return;
  if (auto* control = std::get_if<VdControl>(&frame)) {
    onControl(control->message);
  } else if (auto* video = std::get_if<VdVideo>(&frame)) {
    // Video on this channel counts only when it is the agreed transport. Between a create request
    // that names a transport and the host's answer it is dropped, since it may still show the old
    // source.
    if (!datagramMode_ && !switchPending_) consumeVideo(video->bytes.span(), video->ptsUs, video->keyframe);
  } else if (auto* chunk = std::get_if<VdVideoChunk>(&frame)) {
    if (!datagramMode_ && !switchPending_) consumeVideoChunk(*chunk);
  } else if (auto* audio = std::get_if<VdAudio>(&frame)) {
    if (audioPlaying.value()) audioPlayer_->play(audio->bytes.span(), audio->ptsUs);
  }
}

void VirtualDisplaySession::onControl(const Json& message) {
  const std::string op = vdOp(message);
  if (op == "videoTransport") {
    (void)acceptVideoTransport(message);
  } else if (op == "displays") {
    onDisplaysReply(message);
  } else if (op == "ready") {
    onReady(message);
  } else if (op == "pong") {
    // A missing id reads as -1, which no ping uses. A ping sent at 1,000,000 and answered at
    // 1,024,500 microseconds gives 24.5 ms.
    if (vdInt(message, "id", -1) == pingId_ && pingSentUs_) {
      roundTripMs_ = static_cast<double>(nowUs() - *pingSentUs_) / 1000.0;
      pingSentUs_.reset();
    }
  } else if (op == "stats") {
    stats.setValue(VdStats{++statsSerial_});
    adaptVideoBitrate(message);
  } else if (op == "bitrate") {
    applyBitrateReply(message, streamGeneration_);
  } else if (op == "wake") {
    clearWake();
    wakeResult.setValue(VdWakeResult{"", vdFlag(message, "ok")});
  } else if (op == "audio") {
    applyAudioReply(message, streamGeneration_);
  } else if (op == "stateSync") {
    hostStates.setValue(VdHostStates{vdFlag(message, "coverScreen"), vdFlag(message, "quickAccess")});
  } else if (op == "localTakeover") {
    // Set before the stream is closed, because the connect loop reads it right after the pump
    // ends.
    takeoverSeen_ = true;
    localTakeover.setValue(true);
    closeStream();
  } else if (op == "textFocus") {
    textFocus.setValue(VdTextFocus{vdFlag(message, "active"), vdFlag(message, "secure"), vdFlag(message, "multiline")});
  } else if (op == "error") {
    onErrorReply(message);
  }
}

void VirtualDisplaySession::onDisplaysReply(const Json& message) {
  hostOffersDatagram_ = hasWord(message, kVdCapabilityVideoDatagram);
  displaysReceived_ = true;
  hostBitrate_ = hasWord(message, kVdCapabilityBitrate);
  // Only an explicit false means that the host cannot show its display; a missing or differently
  // typed field does not.
  if (message.contains("supported") && message["supported"].is_boolean() && !message["supported"].get<bool>()) {
    const std::string msg = message.contains("msg") && message["msg"].is_string()
                                ? message["msg"].get<std::string>()
                                : std::string(vd_error_text::kNotSupported);
    setError("internal", msg);
    closeStream();
    return;
  }
  // An unreadable entry fails the whole reply, as any dispatch failure does.
  std::vector<VdDisplay> list = vdDisplaysFromJson(message);
  displays.setValue(list);
  std::vector<VdApplication> apps;
  for (auto& app : vdApplicationsFromJson(message)) {
    if (!app.bundleId.empty()) apps.push_back(std::move(app));
  }
  applications.setValue(apps);
  // Starts as false for an empty list, or a host without displays would count as asleep.
  bool allAsleep = !list.empty();
  for (const auto& entry : list) allAsleep = allAsleep && entry.asleep;
  const bool canWake = hasWord(message, kVdCapabilityWake);
  wakeOffered.setValue(allAsleep || canWake);
  probeAudioCapability(hasWord(message, kVdCapabilityAudio), streamGeneration_);
  // The earlier values are kept before they are overwritten, as the steps below depend on the
  // change between two replies.
  const bool wasLocked = hostSnapshot.value().locked;
  const bool wasPrimaryOnly = primaryOnly.value();
  primaryOnly.setValue(vdFlag(message, "primaryOnly"));
  // Once the host turns to its primary display only, an error about a window no longer applies.
  // Clearing it lets the create request at the end go out.
  if (!wasPrimaryOnly && primaryOnly.value() && error.value() &&
      (error.value()->code == "window_gone" || error.value()->code == "create_failed")) {
    error.setValue(std::nullopt);
    setPhase(VdPhase::connecting);
  }
  hostSnapshot.setValue(VdHostSnapshot{apps, canWake, list, vdFlag(message, "locked"), primaryOnly.value()});
  if (message.contains("headless") && message["headless"].is_boolean()) {
    headless.setValue(message["headless"].get<bool>());
  } else {
    // Without an explicit field, a host that lists no display is taken as headless.
    headless.setValue(list.empty());
  }
  // A locked host has its sound suspended with each reply; it returns only at the step from locked
  // to unlocked, and not while the session is paused.
  if (vdFlag(message, "locked")) {
    suspendAudio();
  } else if (wasLocked && active_) {
    audioSuspended.setValue(false);
    requestAudioIfWanted();
  }
  if (selection_.reconcileWindows(apps, vdFlag(message, "primaryOnly"), error.value().has_value())) {
    setError("window_gone", std::string(englishAppLocalizations().displayCapturedAppNoWindows()));
  }
  selectedWindowId.setValue(selection_.selectedWindowId());
  // Comes last because the request is built from the values set above. A standing error holds it
  // back, or each poll would repeat the request that failed.
  if (!error.value()) sendCreateRequest();
}

void VirtualDisplaySession::onReady(const Json& message) {
  // A ready that names a generation must first pass as a transport answer; if refused it is
  // ignored whole, so it cannot end the wait for the current request.
  if (link_ && transportGeneration_ > 0 && message.contains("generation") && !acceptVideoTransport(message)) return;
  // Input counts as available unless the host says false outright.
  inputAvailable.setValue(!(message.contains("inputAvailable") && message["inputAvailable"].is_boolean() &&
                            !message["inputAvailable"].get<bool>()));
  error.setValue(std::nullopt);
  videoSize.setValue(VdVideoSize{vdInt(message, "h", 0), vdInt(message, "w", 0)});
  // Cleared before promoteToStreaming(), which refuses while a request is open.
  createInFlight_ = false;
  readyReceived_ = true;
  requestAudioIfWanted();
  // The picture can be confirmed before the ready arrives. If not, the session stays in connecting
  // and the fallback timer bounds the wait.
  if (pixelsCertified_) {
    promoteToStreaming();
  } else {
    setPhase(VdPhase::connecting);
    awaitingFirstFrame.setValue(true);
    armFirstFrameFallback();
  }
}

void VirtualDisplaySession::onErrorReply(const Json& message) {
  std::string code = vdString(message, "code");
  if (code.empty()) code = "internal";
  std::string msg = vdString(message, "msg");
  // Input and wake failures are side notices that leave the stream running, and a failed window
  // close is dropped. Other codes become the session's error and forget the create request, so it
  // can be sent again later.
  if (code == "input_permission" || code == "input_unavailable") {
    inputError.setValue(VdError{code, msg});
  } else if (code == "wake_failed") {
    clearWake();
    wakeResult.setValue(VdWakeResult{msg, false});
  } else if (code == "close_failed") {
    return;
  } else {
    selection_.forgetLastCreate();
    createRemembered_ = false;
    setError(code, msg);
  }
}

void VirtualDisplaySession::setPhase(VdPhase next) {
  if (disposed_ || phase.value() == next) return;
  const bool leavingStreaming = phase.value() == VdPhase::streaming;
  phase.setValue(next);
  // Runs after the phase has changed: a button still held and the host's text focus belong to the
  // picture that just ended.
  if (leavingStreaming) {
    releaseHeldButton();
    textFocus.setValue(VdTextFocus{});
  }
}

void VirtualDisplaySession::setError(std::string code, std::string msg) {
  if (disposed_) return;
  // Stopped first, so the no_frames fallback cannot fire for a source that has already failed.
  firstFrameTimer_.cancel();
  awaitingFirstFrame.setValue(false);
  error.setValue(VdError{std::move(code), std::move(msg)});
  setPhase(VdPhase::error);
}

void VirtualDisplaySession::promoteToStreaming() {
  // The conditions are met in varying order, so both onReady() and certifyPixels() try this, and
  // the later one succeeds.
  if (pixelsCertified_ && !createInFlight_ && videoSize.value() && !error.value()) setPhase(VdPhase::streaming);
}

// --- video -------------------------------------------------------------------

void VirtualDisplaySession::consumeVideo(std::span<const std::uint8_t> accessUnit, std::int64_t ptsUs, bool keyframe) {
  // After a source change the old source's frames are dropped until the ready. Before the first
  // decoded frame they pass, as the decoder still has to prove itself.
  if (createInFlight_ && firstFrameDecoded.value()) return;
  // A complete frame during an unfinished assembly means that the rest of the assembled one was
  // lost.
  if (assembly_) dropFrameAndRequestKeyframe(std::nullopt);
  if (keyframe) keyframeRequested_ = false;
  const std::int64_t now = nowUs();
  // Time stamps 33,333 apart are recorded and 500,000 apart are not. What is stored is the time
  // between arrivals, so it shows the delivery and not the host's own pace.
  if (previousFrameUs_ && previousPts_ && ptsUs > *previousPts_ && ptsUs - *previousPts_ <= kMaxIntervalGapUs &&
      intervalsMs_.size() < kMaxIntervals) {
    intervalsMs_.push_back(static_cast<double>(now - *previousFrameUs_) / 1000.0);
  }
  previousFrameUs_ = now;
  previousPts_ = ptsUs;
  latestPts_ = ptsUs;
  // Larger units cannot come from a valid assembly; the decoder never sees them.
  if (accessUnit.size() <= kVdMaxAssembledBytes) {
    if (auto packet = packVdDecoderFeed(keyframe, ptsUs, accessUnit)) decoder_->feed(std::move(*packet));
  }
  // Once the decoder has delivered a picture, a keyframe that arrives after the ready is proof
  // enough for a new source.
  if (!createInFlight_ && keyframe && firstFrameDecoded.value()) certifyPixels();
}

// Joins the chunks of one frame in strict order. Index 0 opens the assembly with a count of 1,
// index 1 must equal that count, and the chunk without more completes it. If index 2 comes while
// the count is 1, the frame is dropped and a keyframe requested.
void VirtualDisplaySession::consumeVideoChunk(const VdVideoChunk& chunk) {
  if (createInFlight_ && firstFrameDecoded.value()) return;
  // The remaining chunks of a dropped frame are ignored, so one loss is counted once.
  if (discardedPts_ && chunk.ptsUs == *discardedPts_) return;
  if (assembly_) {
    // A new keyframe needs nothing that came before it, so it replaces the unfinished frame
    // without a drop or a request.
    if (chunk.index == 0 && chunk.keyframe && chunk.ptsUs != assembly_->ptsUs) {
      assembly_.reset();
    } else if (chunk.index == assembly_->chunks && chunk.ptsUs == assembly_->ptsUs &&
               chunk.keyframe == assembly_->keyframe && assembly_->chunks < kVdMaxAssembledChunks &&
               assembly_->bytes.size() + chunk.part.size() <= kVdMaxAssembledBytes) {
      assembly_->bytes.insert(assembly_->bytes.end(), chunk.part.span().begin(), chunk.part.span().end());
      ++assembly_->chunks;
      if (chunk.more) return;
      Assembly whole = std::move(*assembly_);
      // Emptied before the call, since consumeVideo() takes an open assembly for a lost frame.
      assembly_.reset();
      consumeVideo(whole.bytes, whole.ptsUs, whole.keyframe);
      return;
    } else {
      dropFrameAndRequestKeyframe(chunk.ptsUs);
      return;
    }
  }
  if (chunk.index != 0) {
    dropFrameAndRequestKeyframe(chunk.ptsUs);
    return;
  }
  if (!chunk.more) {
    consumeVideo(chunk.part.span(), chunk.ptsUs, chunk.keyframe);
    return;
  }
  if (chunk.part.size() > kVdMaxAssembledBytes) {
    dropFrameAndRequestKeyframe(chunk.ptsUs);
    return;
  }
  assembly_ = Assembly{chunk.part.toVector(), chunk.ptsUs, chunk.keyframe, 1};
  if (chunk.keyframe) keyframeRequested_ = false;
}

void VirtualDisplaySession::dropFrameAndRequestKeyframe(std::optional<std::int64_t> discardedPts) {
  ++droppedFrames_;
  std::optional<std::int64_t> pts = discardedPts;
  // Without a given time stamp the unfinished assembly's own is used, so its late chunks are
  // recognised too.
  if (!pts && assembly_) pts = assembly_->ptsUs;
  assembly_.reset();
  discardedPts_ = pts;
  requestKeyframeOnce();
}

void VirtualDisplaySession::requestKeyframeOnce() {
  // One request stands for any number of losses until a keyframe arrives or the stream is reset.
  if (keyframeRequested_) return;
  keyframeRequested_ = true;
  sendControl(vdOpMessage("keyframe"));
}

void VirtualDisplaySession::onFirstDecodedFrame() {
  if (disposed_) return;
  firstFrameDecoded.setValue(true);
  certifyPixels();
}

void VirtualDisplaySession::certifyPixels() {
  pixelsCertified_ = true;
  firstFrameTimer_.cancel();
  awaitingFirstFrame.setValue(false);
  // A picture that comes after the fallback clears its own error; other errors stay.
  if (error.value() && error.value()->code == "no_frames") error.setValue(std::nullopt);
  promoteToStreaming();
}

void VirtualDisplaySession::armFirstFrameFallback() {
  firstFrameTimer_ = Timer::oneShot(kFirstFrameFallback, [this] {
    if (disposed_ || pixelsCertified_) return;
    awaitingFirstFrame.setValue(false);
    if (!error.value()) setError("no_frames", std::string(kNoFramesText));
  });
}

// firstFrameDecoded is left alone, because the decoder lives on and has already shown that it
// works.
void VirtualDisplaySession::resetStreamGeneration() {
  assembly_.reset();
  keyframeRequested_ = false;
  discardedPts_.reset();
  firstFrameTimer_.cancel();
  pixelsCertified_ = false;
  createInFlight_ = false;
  if (!disposed_) awaitingFirstFrame.setValue(false);
}

void VirtualDisplaySession::resetFrameFeedback() {
  previousFrameUs_.reset();
  previousPts_.reset();
  intervalsMs_.clear();
  droppedFrames_ = 0;
  droppedAtLastStats_ = 0;
}

// --- source ------------------------------------------------------------------

void VirtualDisplaySession::holdForWake() {
  suspendAudio();
  wakeOffered.setValue(true);
  if (autoWakeArmed_) {
    // Used up before the attempt, so a host that stays asleep is not woken anew with each poll.
    autoWakeArmed_ = false;
    if (!disposed_ && !wakeInFlight.value() && sendControl(vdOpMessage("wake"))) {
      autoWakeAck_ = true;
      wakeInFlight.setValue(true);
      wakeTimer_ = Timer::oneShot(kWakeLimit, [this] { clearWake(); });
    }
  }
  if (phase.value() == VdPhase::streaming) {
    // Forgetting the request lets a later reply ask for the source again once the display is
    // awake.
    selection_.forgetLastCreate();
    createRemembered_ = false;
    pixelsCertified_ = false;
    setPhase(VdPhase::connecting);
  }
}

void VirtualDisplaySession::sendCreateRequest() {
  if (disposed_ || !streamOpen_) return;
  VdCreateInputs inputs{headless.value(), primaryOnly.value(), displays.value(), applications.value(), viewport_,
                        videoBitrate_};
  VdCreateStep step = selection_.createStep(inputs);
  // Carried out for each outcome, so a preference that no longer fits is replaced even when no
  // request follows.
  if (step.resetPreference && storeMirrorPreference_) storeMirrorPreference_(*step.resetPreference);
  if (step.disarmWake) autoWakeArmed_ = false;
  if (step.outcome == VdCreateStep::Outcome::holdForWake) {
    holdForWake();
    return;
  }
  if (step.outcome != VdCreateStep::Outcome::send) return;
  Json wire = step.request;
  if (link_ && (hostOffersDatagram_ || transportGeneration_ > 0)) {
    // Each request gets a new transport generation, and the assembler is told before the host can
    // answer with it. Until the answer, switchPending_ keeps video on the SSH channel from being
    // used.
    ++transportGeneration_;
    if (assembler_) assembler_->switchGeneration(transportGeneration_);
    datagramMode_ = false;
    switchPending_ = true;
    VdTransportBlock block;
    // Datagrams are asked for only over a direct link and while no fallback has been latched.
    block.videoTransport = fallbackLatched_ || !link_->isDirect() ? "ssh" : "datagram";
    block.sessionId = transportSessionId_;
    block.generation = transportGeneration_;
    block.appendTo(wire);
  }
  countCreateRequest();
  if (!sendControl(wire)) {
    selection_.forgetLastCreate();
    return;
  }
  const std::string mode = vdString(wire, "mode");
  selection_.createSent(mode);
  createRemembered_ = true;
  createMode.setValue(mode);
  // Starts the change of source: old frames are held off until the ready, and the new source has
  // to confirm its picture again.
  createInFlight_ = true;
  pixelsCertified_ = false;
  discardedPts_.reset();
  resetFrameFeedback();
  if (phase.value() == VdPhase::streaming) setPhase(VdPhase::connecting);
}

void VirtualDisplaySession::applyPreference(const VdSourcePreference& preference) {
  // False from the selection means that there is nothing to ask the host for, so the running
  // stream is not disturbed.
  if (disposed_ || !selection_.applyPreference(preference, applications.value())) return;
  selectedWindowId.setValue(selection_.selectedWindowId());
  // An application's windows are wanted at once, not at the next poll.
  if (preference.mode == "app") sendControl(vdOpMessage("displays"));
  sendCreateRequest();
}

void VirtualDisplaySession::selectWindow(std::int64_t windowId) {
  if (disposed_) return;
  const bool create = selection_.selectWindow(windowId, applications.value());
  // Published even when no request follows, so the screen shows the choice at once.
  selectedWindowId.setValue(selection_.selectedWindowId());
  if (create) sendCreateRequest();
}

// False means that no request left. A refusal by the host comes back as close_failed, which
// onErrorReply() ignores.
bool VirtualDisplaySession::closeWindow(std::int64_t windowId) {
  return sendControl(VdCloseWindowRequest{windowId}.toJson());
}

}  // namespace vessa
