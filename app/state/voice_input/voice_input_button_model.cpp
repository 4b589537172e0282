/*
 * Runs a button's dictation, one at a time: consent, microphone permission, speech session and PCM
 * stream come up in that order, then chunks flow to the session and its transcripts to
 * onTranscript. The flags checkingConsent_, starting_, recording_ and stopping_ hold the state;
 * start, stop and the drag methods guard on them, and face turns them into what the button shows.
 * Both stopping and cancelling go through windDown. The coroutines hold a shared pointer to the
 * model and check disposed_ after their waits, because the model can be disposed while they are
 * suspended.
 */
#include "state/voice_input/voice_input_button_model.h"

#include <type_traits>

#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "domain/voice_input/voice_transcript.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/voice_input/voice_input_controller.h"

namespace vessa {

namespace {

// About 30 repaints a second when the model drives its own pulse.
constexpr Duration kOwnPulseFrame = milliseconds(33);

// The by-value shared pointer keeps the session alive in this frame until the cancel ends, even if
// the model is already destroyed.
Task<void> cancelSession(std::shared_ptr<VessaLinkAsrSession> session) { co_await session->cancel(); }

Task<void> disposeRecorder(std::shared_ptr<VoiceRecorder> recorder) { co_await recorder->dispose(); }

// Only the kind: the errors of sockets name addresses.
std::string_view kindOf(const std::exception& error) {
  if (const auto* app = dynamic_cast<const AppError*>(&error)) return app->kind();
  return "exception";
}

}  // namespace

// Attaching needs a shared pointer to the model, which does not exist before the constructor has
// returned.
std::shared_ptr<VoiceInputButtonModel> VoiceInputButtonModel::create(VoiceInputButtonOptions options,
                                                                     VoiceInputServices services) {
  std::shared_ptr<VoiceInputButtonModel> model(new VoiceInputButtonModel(std::move(options), std::move(services)));
  if (model->options_.controller) model->options_.controller->attach(model);
  return model;
}

VoiceInputButtonModel::VoiceInputButtonModel(VoiceInputButtonOptions options, VoiceInputServices services)
    : options_(std::move(options)), services_(std::move(services)) {}

// No shared pointer is left at this point, so dispose must get by without shared_from_this.
VoiceInputButtonModel::~VoiceInputButtonModel() { dispose(); }

void VoiceInputButtonModel::setController(std::shared_ptr<VoiceInputController> controller) {
  if (controller == options_.controller) return;
  if (options_.controller) options_.controller->detach(this);
  options_.controller = std::move(controller);
  if (options_.controller && !disposed_) options_.controller->attach(shared_from_this());
}

// The tick is held as a plain pointer and not owned. The old listening is cancelled before the
// pointer changes, and a pulse that was running goes on with the new source.
void VoiceInputButtonModel::setSharedPulse(PulseTick* tick) {
  if (tick == sharedPulse_) return;
  const bool wasPulsing = pulsing_;
  stopPulse();
  sharedPulse_ = tick;
  if (wasPulsing || (recording_ && !stopping_)) startPulse();
}

Future<void> VoiceInputButtonModel::start() {
  if (disposed_ || checkingConsent_ || active()) return Future<void>::fromValue();
  Future<void> started = runStart().start();
  // An attempt that ended without suspending has already passed the reset in runStart, so its
  // finished future is not stored.
  if (!started.isCompleted()) startFuture_ = started;
  return started;
}

Future<void> VoiceInputButtonModel::stop() {
  if (stopFuture_) return *stopFuture_;
  if (stopping_) return Future<void>::fromValue();
  if (checkingConsent_ || starting_) {
    // With no recording yet there is nothing to wind down. The flag makes runStart give up after
    // its current wait, and the caller waits on the start itself.
    abandonStart_ = true;
    return startFuture_ ? *startFuture_ : Future<void>::fromValue();
  }
  if (!recording_) return Future<void>::fromValue();
  Future<void> stopped = runStop().start();
  if (!stopped.isCompleted()) stopFuture_ = stopped;
  return stopped;
}

Future<void> VoiceInputButtonModel::toggle() { return recording_ || starting_ ? stop() : start(); }

void VoiceInputButtonModel::tap() {
  if (stopping_) return;
  (void)toggle();
}

// The drag adds up over calls: cancelling arms once the sum reaches minus kCancelDragDistance and
// disarms when it comes back above. Listeners are told only when that changes.
void VoiceInputButtonModel::dragUpdate(double dy) {
  if (!recording_ || stopping_) return;
  dragDy_ += dy;
  const bool armed = dragDy_ <= -kCancelDragDistance;
  if (armed == cancelArmed_) return;
  cancelArmed_ = armed;
  changed();
}

void VoiceInputButtonModel::dragEnd() {
  if (!recording_ || stopping_) return;
  if (cancelArmed_) {
    spawn(runCancel(), "voice input cancel");
    return;
  }
  // A release short of the cancel distance only forgets the drag; the recording goes on.
  dragDy_ = 0;
}

void VoiceInputButtonModel::dispose() {
  if (disposed_) return;
  // Set first, so callbacks that arrive late do nothing. It also silences reportActivity, which is
  // why the listener is told directly below.
  disposed_ = true;
  if (options_.controller) options_.controller->detach(this);
  if (options_.onActiveChanged) options_.onActiveChanged(false);
  stopPulse();
  pcm_.cancel();
  events_.cancel();
  // Nothing can be awaited here, so the closing work is spawned with ownership of the session and
  // later of the recorder.
  if (session_) spawn(cancelSession(std::move(session_)), "voice session cancel");
  session_.reset();
  if (recorder_) spawn(disposeRecorder(std::move(recorder_)), "voice recorder release");
  recorder_.reset();
}

VoiceInputButtonFace VoiceInputButtonModel::face() const {
  const AppLocalizations& texts = *services_.texts;
  VoiceInputButtonFace face;
  std::string_view tooltip;
  // Checked before recording because recording_ stays true until resetIdle, all through the
  // winding down.
  if (stopping_) {
    face.phase = VoiceInputPhase::stopping;
    tooltip = texts.voiceInputFinishingVoiceInput();
  } else if (starting_) {
    face.phase = VoiceInputPhase::starting;
    tooltip = texts.voiceInputStartingVoiceInput();
  } else if (recording_ && cancelArmed_) {
    face.phase = VoiceInputPhase::cancelArmed;
    tooltip = texts.voiceInputReleaseDiscardVoiceInput();
  } else if (recording_) {
    face.phase = VoiceInputPhase::recording;
    tooltip = texts.voiceInputVoiceInputRecordingRelease();
  } else {
    tooltip = texts.voiceInputStartVoiceInput();
  }
  face.tooltip = std::string(tooltip);
  if (options_.hint) face.tooltip += " \u00B7 " + *options_.hint;
  face.enabled = !stopping_;
  return face;
}

double VoiceInputButtonModel::pulsePhase() const {
  const auto period = static_cast<std::int64_t>(kPulsePeriod.count());
  if (sharedPulse_ != nullptr) {
    // The remainder maps the tick into a fraction from 0 up to 1: a value of 2750 leaves 550 and
    // gives 0.5.
    return static_cast<double>(sharedPulse_->value() % 1100) / 1100.0;
  }
  if (!pulsing_) return 0;
  const auto elapsed = (EventLoop::current().clock().monotonicNow() - ownPulseStart_).count();
  return static_cast<double>(elapsed % period) / static_cast<double>(period);
}

Task<void> VoiceInputButtonModel::runStart() {
  auto self = shared_from_this();
  // Forgets a stop meant for an earlier attempt; one that arrives during the consent question sets
  // it again.
  abandonStart_ = false;
  checkingConsent_ = true;
  bool allowed = false;
  std::exception_ptr consentFailure;
  try {
    allowed = co_await services_.ensureConsent();
  } catch (...) {
    consentFailure = std::current_exception();
  }
  checkingConsent_ = false;
  if (disposed_) co_return;
  if (consentFailure) {
    warn(services_.texts->voiceInputCouldnTLoadVoice(errorMessage(consentFailure)));
    co_return;
  }
  if (!allowed || abandonStart_) co_return;

  starting_ = true;
  // Taken before any audio flows; live previews are built on this text.
  baseText_ = options_.baseText ? options_.baseText() : std::string();
  reportActivity();
  changed();

  // The recorder is reused by later dictations. The local copy keeps it alive through the waits
  // below even if dispose moves the member away.
  std::shared_ptr<VoiceRecorder> microphone = recorder_ ? recorder_ : (recorder_ = services_.createRecorder());
  std::shared_ptr<VessaLinkAsrSession> session;
  std::exception_ptr failure;
  try {
    const bool permitted = co_await microphone->hasPermission();
    if (!permitted) {
      if (!disposed_) warn(std::string(services_.texts->voiceInputMicrophoneAccessOffTurn()));
    } else if (!disposed_ && !abandonStart_) {
      session = co_await services_.connectSession();
      // Each wait can end after the user has let go or the model was disposed. What is already
      // open is then undone: the PCM stream right here, the session after the try block.
      if (!disposed_ && !abandonStart_) {
        Stream<std::string> chunks = co_await microphone->startPcmStream(VoiceRecorder::kSampleRate);
        if (disposed_ || abandonStart_) {
          co_await microphone->stopPcmStream();
        } else {
          session_ = std::move(session);
          // Leaves the local pointer empty, so the cleanup after the try block does not cancel the
          // session now in use.
          session.reset();
          // The listeners hold a weak pointer, so a running stream does not keep the model alive.
          std::weak_ptr<VoiceInputButtonModel> weak = weak_from_this();
          events_ = session_->events().listen([weak](const VessaLinkAsrEvent& event) {
            if (auto model = weak.lock()) model->handleAsrEvent(event);
          });
          pcm_ = chunks.listen(
              [weak](const std::string& chunk) {
                if (auto model = weak.lock()) model->handlePcmChunk(chunk);
              },
              [weak](std::exception_ptr error) {
                auto model = weak.lock();
                if (!model || model->disposed_) return;
                model->warn(model->services_.texts->voiceInputVoiceInputFailedTry(errorMessage(error)));
                (void)model->stop();
              });
          // The gate and counters start fresh for each dictation; otherwise speech heard in the
          // last one would count for this one.
          gate_.reset();
          recording_ = true;
          stopping_ = false;
          noSpeech_ = false;
          cancelArmed_ = false;
          pcmBytes_ = 0;
          dragDy_ = 0;
          startPulse();
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // A session connected for a start that failed or was abandoned.
  if (session) co_await session->cancel();
  if (failure && !disposed_) {
    warn(services_.texts->voiceInputVoiceInputFailedTry(errorMessage(failure)));
  }
  startFuture_.reset();
  if (disposed_) co_return;
  starting_ = false;
  reportActivity();
  changed();
}

// Shared end of stop and cancel: audio is cut first, then the session either finishes, on a
// commit, or is cancelled. It leaves recording_ and stopping_ set; the callers clear them through
// resetIdle.
Task<void> VoiceInputButtonModel::windDown(bool commit) {
  auto self = shared_from_this();
  stopping_ = true;
  stopPulse();
  reportActivity();
  changed();
  try {
    pcm_.cancel();
    if (recorder_) co_await recorder_->stopPcmStream();
    // On a commit the final transcript arrives while this waits.
    if (session_ && commit) co_await session_->finish();
    if (session_ && !commit) co_await session_->cancel();
  } catch (const std::exception& error) {
    // The button must come back to idle whatever the stop met.
    logFailure("voice input", commit ? "stopping dictation" : "cancelling dictation", kindOf(error));
  }
  // Cancelled only after the session has finished, or the last transcript would have no listener.
  events_.cancel();
  session_.reset();
}

Task<void> VoiceInputButtonModel::runStop() {
  auto self = shared_from_this();
  co_await windDown(true);
  // Read before resetIdle clears it.
  if (noSpeech_ && !disposed_) warn(std::string(services_.texts->voiceInputNoSpeechDetectedTry()));
  stopFuture_.reset();
  if (disposed_) co_return;
  resetIdle();
  reportActivity();
  changed();
}

Task<void> VoiceInputButtonModel::runCancel() {
  auto self = shared_from_this();
  co_await windDown(false);
  if (disposed_) co_return;
  // Reports the base text as final, which replaces an unfinished live preview. Finals already
  // merged into baseText_ stay.
  if (options_.onTranscript) options_.onTranscript(baseText_, true);
  resetIdle();
  reportActivity();
  changed();
}

void VoiceInputButtonModel::handlePcmChunk(const std::string& chunk) {
  if (disposed_ || !recording_ || stopping_ || chunk.empty()) return;
  pcmBytes_ += static_cast<std::int64_t>(chunk.size());
  gate_.addPcm16Chunk(chunk);
  if (session_) session_->sendAudio(chunk);
  // The chunk that reaches the limit is still sent, and the dictation then ends as a normal stop
  // that keeps its text.
  if (pcmBytes_ >= kMaxPcmBytes) (void)stop();
}

// The gate decides whether speech was heard at all. Transcripts without voiced audio are withheld,
// and a final one that is not empty sets noSpeech_, so runStop shows the warning.
void VoiceInputButtonModel::handleAsrEvent(const VessaLinkAsrEvent& event) {
  if (disposed_) return;
  if (const auto* partial = std::get_if<VessaLinkAsrPartial>(&event)) {
    if (gate_.voiced() && options_.livePreview && options_.onTranscript) {
      options_.onTranscript(voiceTranscriptPreview(baseText_, partial->text, keep()), false);
    }
  } else if (const auto* completed = std::get_if<VessaLinkAsrFinal>(&event)) {
    if (!gate_.voiced()) {
      if (!completed->transcript.empty()) noSpeech_ = true;
      return;
    }
    if (options_.livePreview) {
      // The final text becomes part of the base, so the next partial continues after it. Without
      // live preview only the new, cleaned piece is passed on.
      baseText_ = voiceTranscriptPreview(baseText_, completed->transcript, keep());
      if (options_.onTranscript) options_.onTranscript(baseText_, true);
    } else {
      const std::string cleaned = normalizeVoiceTranscript(completed->transcript, keep());
      if (!cleaned.empty() && options_.onTranscript) options_.onTranscript(cleaned, true);
    }
  } else if (const auto* error = std::get_if<VessaLinkAsrError>(&event)) {
    warn(error->message);
  }
}

// Reads the base text anew, since the transcript or the user may have changed it.
void VoiceInputButtonModel::resetIdle() {
  starting_ = false;
  recording_ = false;
  stopping_ = false;
  cancelArmed_ = false;
  noSpeech_ = false;
  pcmBytes_ = 0;
  dragDy_ = 0;
  baseText_ = options_.baseText ? options_.baseText() : std::string();
}

void VoiceInputButtonModel::reportActivity() {
  if (!disposed_ && options_.onActiveChanged) options_.onActiveChanged(active());
}

void VoiceInputButtonModel::changed() {
  if (!disposed_ && onChanged_) onChanged_();
}

void VoiceInputButtonModel::warn(std::string message) {
  if (services_.snackBars) AppSnackBars::showWarning(*services_.snackBars, std::move(message));
}

// A missing callback counts as false.
bool VoiceInputButtonModel::keep() const {
  return services_.keepEndingPunctuation && services_.keepEndingPunctuation();
}

// Each tick only calls changed, so that the view asks for pulsePhase again. An own timer already
// running is left alone, which keeps its phase from jumping back to 0.
void VoiceInputButtonModel::startPulse() {
  pulsing_ = true;
  if (sharedPulse_ != nullptr) {
    sharedPulseListening_ = sharedPulse_->listen([this](std::int64_t) { changed(); });
  } else if (!ownPulse_.isActive()) {
    ownPulseStart_ = EventLoop::current().clock().monotonicNow();
    ownPulse_ = Timer::periodic(kOwnPulseFrame, [this] { changed(); });
  }
}

void VoiceInputButtonModel::stopPulse() {
  pulsing_ = false;
  sharedPulseListening_.cancel();
  ownPulse_.cancel();
}

}  // namespace vessa
