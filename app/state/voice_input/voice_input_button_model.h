#pragma once

// What the voice button does, without GTK: consent, microphone and speech
// session in order, transcripts handed to the host cleaned, the drag that
// discards, and the face the view draws. The microphone and the socket are
// opened only after consent, and both are released on stop, cancel and
// disposal. Main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/voice_input/vessa_link_asr_session.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/timer.h"
#include "domain/voice_input/voice_activity_gate.h"
#include "l10n/gen/app_localizations.h"
#include "services/voice_input/voice_recorder.h"
#include "state/kit/pulse/pulse_tick.h"

namespace vessa {

class SnackBarSlot;
class VoiceInputController;

// The button's parameters, from its host.
struct VoiceInputButtonOptions {
  // The text dictation appends to: the field's text, or empty for hosts
  // that insert.
  std::function<std::string()> baseText;
  std::function<void(const std::string& text, bool finalText)> onTranscript;
  std::function<void(bool active)> onActiveChanged;
  // True: partials show and every delivery is the whole text (base text
  // plus dictation). False: only finals, as the new segment alone.
  bool livePreview = true;
  std::shared_ptr<VoiceInputController> controller;
  // After the tooltip, following " · ".
  std::optional<std::string> hint;
};

// What a dictation reaches out to.
struct VoiceInputServices {
  // Whether this dictation may start (the consent check with its dialog).
  std::function<Task<bool>()> ensureConsent;
  std::function<std::shared_ptr<VoiceRecorder>()> createRecorder;
  std::function<Task<std::shared_ptr<VessaLinkAsrSession>>()> connectSession;
  std::function<bool()> keepEndingPunctuation;
  std::shared_ptr<SnackBarSlot> snackBars;
  std::shared_ptr<const AppLocalizations> texts;
};

enum class VoiceInputPhase { idle, starting, recording, cancelArmed, stopping };

struct VoiceInputButtonFace {
  VoiceInputPhase phase = VoiceInputPhase::idle;
  std::string tooltip;
  // A tap does something (not while stopping).
  bool enabled = true;
  friend bool operator==(const VoiceInputButtonFace&, const VoiceInputButtonFace&) = default;
};

class VoiceInputButtonModel : public std::enable_shared_from_this<VoiceInputButtonModel> {
 public:
  // 60 s of 16 kHz 16-bit mono.
  static constexpr std::int64_t kMaxPcmBytes = 1'920'000;
  // Upward, in logical pixels.
  static constexpr double kCancelDragDistance = 44;
  static constexpr Duration kPulsePeriod = milliseconds(1100);

  static std::shared_ptr<VoiceInputButtonModel> create(VoiceInputButtonOptions options, VoiceInputServices services);
  ~VoiceInputButtonModel();
  VoiceInputButtonModel(const VoiceInputButtonModel&) = delete;
  VoiceInputButtonModel& operator=(const VoiceInputButtonModel&) = delete;

  // A host rebuilding the button with another controller.
  void setController(std::shared_ptr<VoiceInputController> controller);
  // The shared pulse clock of an enclosing scope, or none for the button's
  // own animation.
  void setSharedPulse(PulseTick* tick);
  // Told of every change of the face or the pulse phase.
  void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

  Future<void> start();
  // A stop during the start abandons it once its current step returns.
  Future<void> stop();
  Future<void> toggle();
  void tap();
  // A vertical drag that began on the button: its steps (negative upward)
  // and its end.
  void dragUpdate(double dy);
  void dragEnd();
  // The button is gone: nothing is delivered any more, the session is
  // cancelled and the recorder released.
  void dispose();

  VoiceInputButtonFace face() const;
  bool active() const { return starting_ || recording_ || stopping_; }
  // 0 to 1 along the bars' 1.1 s cycle.
  double pulsePhase() const;

 private:
  VoiceInputButtonModel(VoiceInputButtonOptions options, VoiceInputServices services);

  Task<void> runStart();
  Task<void> runStop();
  Task<void> runCancel();
  // Stops the microphone and ends the session with or without a commit;
  // whatever fails on the way, the session is dropped.
  Task<void> windDown(bool commit);
  VoiceRecorder& recorder();
  void handlePcmChunk(const std::string& chunk);
  void handleAsrEvent(const VessaLinkAsrEvent& event);
  void resetIdle();
  void reportActivity();
  void changed();
  void warn(std::string message);
  bool keep() const;
  void startPulse();
  void stopPulse();

  VoiceInputButtonOptions options_;
  VoiceInputServices services_;
  std::function<void()> onChanged_;

  bool starting_ = false;
  bool recording_ = false;
  bool stopping_ = false;
  bool cancelArmed_ = false;
  bool noSpeech_ = false;
  bool checkingConsent_ = false;
  bool abandonStart_ = false;
  bool disposed_ = false;
  double dragDy_ = 0;
  std::int64_t pcmBytes_ = 0;
  std::string baseText_;

  std::shared_ptr<VessaLinkAsrSession> session_;
  StreamSubscription events_;
  StreamSubscription pcm_;
  std::optional<Future<void>> startFuture_;
  std::optional<Future<void>> stopFuture_;
  VoiceActivityGate gate_;
  std::shared_ptr<VoiceRecorder> recorder_;

  PulseTick* sharedPulse_ = nullptr;
  PulseTick::Subscription sharedPulseListening_;
  Timer ownPulse_;
  MonoTime ownPulseStart_{};
  bool pulsing_ = false;
};

}  // namespace vessa
