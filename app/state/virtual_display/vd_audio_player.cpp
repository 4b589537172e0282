/*
 * Passes encoded host audio to a platform output, but only while playback counts as started.
 * Starting is asynchronous, so a shared state with a stop counter settles a stop that overtakes
 * it. Suspensions reported on the channel go to the handler, which has to decide what follows, as
 * started is left alone here.
 */
#include "state/virtual_display/vd_audio_player.h"

#include <utility>

#include "engine/method_channel.h"

namespace vessa {

Task<bool> VdNoAudioOutput::start(VdAudioFormat) { co_return false; }

Task<void> VdNoAudioOutput::stop() { co_return; }

VdAudioPlayer::VdAudioPlayer(std::shared_ptr<VdAudioOutput> output, engine::BinaryMessenger* messenger)
    : output_(output ? std::move(output) : std::make_shared<VdNoAudioOutput>()) {
  if (messenger == nullptr) return;
  channel_ = std::make_unique<engine::MethodChannel>(*messenger, kVdAudioOutChannel);
  channel_->setMethodCallHandler([this](const engine::MethodCall& call, engine::MethodResult result) {
    if (call.method != "onSuspended") {
      result.notImplemented();
      return;
    }
    // Answered first, so the platform's call is complete before the handler runs.
    result.success();
    if (onSuspended_) onSuspended_();
  });
}

// Defined here because the header only forward-declares MethodChannel, which unique_ptr must see
// whole to delete.
VdAudioPlayer::~VdAudioPlayer() = default;

Task<bool> VdAudioPlayer::startOn(std::shared_ptr<VdAudioOutput> output, VdAudioFormat format,
                                  std::shared_ptr<State> state) {
  // If the count is 2 here and 3 after the await, a stop came in between and started stays false.
  const std::uint64_t stopsBefore = state->stops;
  const bool playing = co_await output->start(std::move(format));
  // A stop asked for while the platform was starting wins.
  state->started = playing && state->stops == stopsBefore;
  co_return playing;
}

Future<bool> VdAudioPlayer::start(VdAudioFormat format) { return startOn(output_, std::move(format), state_).start(); }

Future<void> VdAudioPlayer::stop() {
  ++state_->stops;
  // Cleared before the platform answers, so frames are dropped from this moment.
  state_->started = false;
  return stopOn(output_).start();
}

Task<void> VdAudioPlayer::stopOn(std::shared_ptr<VdAudioOutput> output) { co_await output->stop(); }

void VdAudioPlayer::play(std::span<const std::uint8_t> frame, std::int64_t ptsUs) {
  if (state_->started) output_->play(frame, ptsUs);
}

}  // namespace vessa
