// The viewer session's audio: what the user wants, what the host offers,
// the requests and their replies, suspension and failures. Every step that
// waits runs in one chain, so player starts and stops, replies and failures
// take effect in the order they were asked for.

#include <utility>

#include "core/base/log.h"
#include "core/text/base64.h"
#include "l10n/gen/app_localizations.h"
#include "services/virtual_display/vd_control_messages.h"
#include "state/virtual_display/virtual_display_session.h"

namespace vessa {

namespace {

constexpr std::string_view kCodecAac = "aac-lc";

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

// Each call makes its own task the new tail of audioChain_ and hands it the old tail to wait on.
// Three calls in a row therefore run first, second, third, even if the first stays suspended for
// long.
void VirtualDisplaySession::enqueueAudio(AudioStep step) {
  audioChain_ = runAudioStep(weak_from_this(), audioChain_, std::move(step)).start();
}

// The weak pointer keeps a queued step from holding the session alive; if the session is gone when
// the step's turn comes, the step is dropped. Once locked, the shared pointer in this frame keeps
// the session alive until the step ends, so steps may use their plain reference across their own
// waits.
Task<void> VirtualDisplaySession::runAudioStep(std::weak_ptr<VirtualDisplaySession> weak, Future<void> before,
                                               AudioStep step) {
  co_await before.settled();
  auto self = weak.lock();
  if (!self) co_return;
  try {
    // The step object lives in this coroutine's frame, so a lambda's captures stay valid while the
    // coroutine it returned is suspended.
    co_await step(*self);
  } catch (...) {
    // One failed step must not stop the ones queued behind it.
    logFailure("display", "audio step", std::current_exception());
  }
}

void VirtualDisplaySession::enqueueAudioStop() {
  enqueueAudio([](VirtualDisplaySession& self) -> Task<void> { co_await self.audioPlayer_->stop(); });
}

// The two fields are set and cleared together: the id marks a request as outstanding, the flag
// tells the reply's handler what was asked for.
void VirtualDisplaySession::clearAudioRequest() {
  pendingAudioRequestId_.reset();
  pendingAudioEnabled_.reset();
}

// The newest request replaces any outstanding one. If request 4 is followed by 5 before an answer
// comes, a reply carrying 4 no longer matches and is ignored. Without a muteHost argument the
// user's current choice is sent.
void VirtualDisplaySession::sendAudioRequest(bool enabled, std::optional<bool> muteHost) {
  if (disposed_ || !streamOpen_) return;
  const std::int64_t requestId = ++audioRequestCounter_;
  pendingAudioRequestId_ = requestId;
  pendingAudioEnabled_ = enabled;
  const Json request = {{"op", "audio"},
                        {"enabled", enabled},
                        {"muteHost", muteHost.value_or(muteHostAudio.value())},
                        {"requestId", requestId}};
  // No reply follows a request that was not sent, so its mark is removed; left in place, it would
  // keep requestAudioIfWanted from asking again.
  if (sendControl(request)) return;
  clearAudioRequest();
  if (enabled)
    enqueueFailAudio("audio_failed", std::string(englishAppLocalizations().displayAudioRequestNotSent()), false);
}

// Can be called after any change of state: an outstanding request or running playback holds back a
// second ask.
void VirtualDisplaySession::requestAudioIfWanted() {
  if (audioEnabled.value() && audioAvailable.value() && active_ && !deferredStart.value() && readyReceived_ &&
      !audioSuspended.value() && !pendingAudioRequestId_ && !audioPlaying.value()) {
    sendAudioRequest(true);
  }
}

void VirtualDisplaySession::probeAudioCapability(bool hostOffersAudio, std::uint64_t generation) {
  if (disposed_ || generation != streamGeneration_) return;
  // A device without an audio output (Linux) has no audio to offer,
  // whatever the host can capture.
  audioAvailable.setValue(hostOffersAudio && audioPlayer_->canPlay());
  // The flag is set here and cleared when the step begins, so two probes before that step runs
  // report one failure, not two.
  if (audioAvailable.value() || !audioEnabled.value() || audioUnavailableQueued_) return;
  audioUnavailableQueued_ = true;
  enqueueAudio([](VirtualDisplaySession& self) -> Task<void> {
    self.audioUnavailableQueued_ = false;
    co_await self.failAudio("audio_unavailable", std::string(englishAppLocalizations().displayAudioNotSupported()),
                            false);
  });
}

// The notifiers change at once, while the player is only touched through the chain. Turning audio
// on also clears an old error, but leaves a suspension in place, and requestAudioIfWanted then
// does not ask.
void VirtualDisplaySession::setAudioEnabled(bool enabled) {
  if (disposed_) return;
  if (enabled) {
    // Without an output there is nothing to turn on; the dock keeps the
    // choice for the next session.
    if (!audioPlayer_->canPlay()) return;
    audioEnabled.setValue(true);
    audioError.setValue(std::nullopt);
    requestAudioIfWanted();
    return;
  }
  audioEnabled.setValue(false);
  audioError.setValue(std::nullopt);
  audioSuspended.setValue(false);
  hostAudioMuted.setValue(false);
  // A start already being awaited in the chain ends first, finds audioEnabled false and stops its
  // own playback; this step runs after it.
  enqueueAudio([](VirtualDisplaySession& self) -> Task<void> {
    self.audioPlaying.setValue(false);
    co_await self.audioPlayer_->stop();
  });
  sendAudioRequest(false);
}

// After ready, the request repeats the wanted audio state, so changing the mute does not switch
// the audio itself. Before ready, unmuting is shown at once, while muting is shown only when a
// reply reports it.
void VirtualDisplaySession::setMuteHostAudio(bool mute) {
  if (disposed_ || muteHostAudio.value() == mute) return;
  muteHostAudio.setValue(mute);
  if (readyReceived_) {
    sendAudioRequest(audioEnabled.value() && !audioSuspended.value(), mute);
  } else if (!mute) {
    hostAudioMuted.setValue(false);
  }
}

// Message and generation are captured by value because the step may run long after the caller has
// returned.
void VirtualDisplaySession::applyAudioReply(const Json& message, std::uint64_t generation) {
  enqueueAudio([message, generation](VirtualDisplaySession& self) -> Task<void> {
    co_await self.applyAudioReplyNow(message, generation);
  });
}

// Asked right before the player starts and again after, since the wait between lets the user turn
// audio off, a suspension begin or another stream take over.
bool VirtualDisplaySession::audioStillWanted(std::uint64_t generation) const {
  return !disposed_ && generation == streamGeneration_ && audioEnabled.value() && !audioSuspended.value();
}

// Ends in one of four ways: the reply is ignored as stale, the player is stopped, the host is told
// to stop, or playback starts. The generation is checked here and not when queueing, because the
// stream can change while the step waits its turn.
Task<void> VirtualDisplaySession::applyAudioReplyNow(Json message, std::uint64_t generation) {
  if (disposed_ || generation != streamGeneration_) co_return;
  if (!pendingAudioRequestId_) co_return;
  // A reply without an id counts for the outstanding request; one with a different id answers a
  // request that has been replaced.
  if (const auto requestId = vdOptionalInt(message, "requestId"); requestId && *requestId != *pendingAudioRequestId_) {
    co_return;
  }
  // Must be read before clearAudioRequest drops it.
  const bool wanted = pendingAudioEnabled_.value_or(false);
  clearAudioRequest();
  canMuteHost.setValue(vdFlag(message, "canMuteHost"));
  hostAudioMuted.setValue(vdFlag(message, "hostAudioMuted"));

  if (!vdFlag(message, "enabled")) {
    audioPlaying.setValue(false);
    co_await audioPlayer_->stop();
    // A disabled reply to a request for no audio is the expected answer; it is a failure only when
    // audio was asked for and is still wanted.
    if (wanted && audioEnabled.value() && !audioSuspended.value()) {
      co_await failAudio("audio_unavailable", std::string(englishAppLocalizations().displayAudioCaptureNotStarted()),
                         false);
    }
    co_return;
  }
  // The host reports audio on after the user's wish has changed, so it is asked to turn it off
  // again and the player is not started.
  if (!wanted || !audioEnabled.value() || audioSuspended.value()) {
    sendAudioRequest(false);
    co_return;
  }

  if (vdString(message, "codec") != kCodecAac) {
    co_await failAudio("audio_unsupported", std::string(englishAppLocalizations().displayAudioCodecUnsupported()));
    co_return;
  }
  const std::string asc = vdString(message, "asc");
  if (asc.empty()) {
    co_await failAudio("audio_failed", std::string(englishAppLocalizations().displayAudioNoDecoderConfig()));
    co_return;
  }
  const std::string cookie = vdString(message, "magicCookie");
  const auto decodedAsc = base64Decode(asc);
  // A missing cookie becomes a present but empty value, so the check below fails only for text
  // that was sent and cannot be decoded.
  const auto decodedCookie = cookie.empty() ? std::optional<std::string>(std::string()) : base64Decode(cookie);
  if (!decodedAsc || !decodedCookie) {
    co_await failAudio("audio_failed", std::string(englishAppLocalizations().displayAudioInvalidDecoderConfig()));
    co_return;
  }
  if (decodedAsc->empty()) {
    co_await failAudio("audio_failed", std::string(englishAppLocalizations().displayAudioEmptyDecoderConfig()));
    co_return;
  }
  // Missing numbers default to 0 and fail the same check as zero or negative ones. The bitrate is
  // only checked, not handed to the player.
  const std::int64_t sampleRate = vdInt(message, "sampleRate", 0);
  const std::int64_t channels = vdInt(message, "channels", 0);
  if (sampleRate <= 0 || channels <= 0 || vdInt(message, "bitrateBps", 0) <= 0) {
    co_await failAudio("audio_failed", std::string(englishAppLocalizations().displayAudioIncompleteConfig()));
    co_return;
  }

  // Holds the texts as sent, still in base64, which is enough to recognise a repeated
  // configuration.
  const VdAudioConfig config{sampleRate, channels, asc, cookie};
  if (!audioStillWanted(generation)) {
    co_await audioPlayer_->stop();
    co_return;
  }
  // The host repeats its configuration on every answer; an unchanged one
  // keeps the playback that runs.
  if (audioPlaying.value() && audioConfig_ == config) co_return;
  VdAudioFormat format{sampleRate, channels, bytesOf(*decodedAsc), bytesOf(*decodedCookie)};
  const bool started = co_await audioPlayer_->start(std::move(format));
  if (started && audioStillWanted(generation)) {
    audioConfig_ = config;
    audioGeneration_ = generation;
    audioPlaying.setValue(true);
    co_return;
  }
  // A start that succeeded too late is undone here, before the checks below can leave the method.
  if (started) co_await audioPlayer_->stop();
  // After a change of stream the result is dropped; the error would otherwise show on a stream
  // that did not cause it.
  if (disposed_ || generation != streamGeneration_) co_return;
  co_await failAudio("audio_failed", std::string(englishAppLocalizations().displayAudioPlaybackNotStarted()));
}

// Stops the player directly, so it has to run inside the chain; code outside goes through
// enqueueFailAudio. Clearing audioEnabled keeps requestAudioIfWanted from retrying until audio is
// turned on again.
Task<void> VirtualDisplaySession::failAudio(std::string code, std::string message, bool notifyHost) {
  if (disposed_) co_return;
  audioPlaying.setValue(false);
  hostAudioMuted.setValue(false);
  co_await audioPlayer_->stop();
  // The session can be disposed while the player stops, and the notifiers are left alone then.
  if (disposed_) co_return;
  audioEnabled.setValue(false);
  audioError.setValue(VdError{std::move(code), std::move(message)});
  if (notifyHost) sendAudioRequest(false, false);
}

void VirtualDisplaySession::enqueueFailAudio(std::string code, std::string message, bool notifyHost) {
  enqueueAudio([code = std::move(code), message = std::move(message),
                notifyHost](VirtualDisplaySession& self) -> Task<void> {
    co_await self.failAudio(code, message, notifyHost);
  });
}

// audioEnabled is kept, so the user's choice outlives the suspension. The flag is set before the
// stop is queued, so a start still in progress sees it on resuming and stops itself.
void VirtualDisplaySession::suspendAudio() {
  if (audioSuspended.value()) return;
  audioSuspended.setValue(true);
  hostAudioMuted.setValue(false);
  audioPlaying.setValue(false);
  enqueueAudioStop();
  // The explicit false overrides the user's mute choice: the host is asked not to stay silent
  // while the viewer plays nothing.
  if (streamOpen_) sendAudioRequest(false, false);
}

void VirtualDisplaySession::handleAudioOutputSuspension(std::uint64_t generation) {
  if (disposed_ || generation != streamGeneration_ || !audioPlaying.value()) return;
  suspendAudio();
  audioError.setValue(VdError{"audio_suspended", std::string(englishAppLocalizations().displayAudioTakenOver())});
}

}  // namespace vessa
