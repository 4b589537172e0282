#pragma once

// An audio output for the viewer's player where this build has none: it
// starts (or refuses, as told), keeps what it was given, and plays the
// platform's part of `vessa.vd/audio_out` by calling `onSuspended` there.
// Header only: the support library sits below the state layer it serves.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "engine/method_channel.h"
#include "state/virtual_display/vd_audio_player.h"

namespace vessa::test {

struct AudioOutputRecord {
  bool startAnswer = true;
  std::vector<VdAudioFormat> starts;
  int stops = 0;
  std::vector<std::int64_t> playedPts;
  bool playing = false;
};

class TestAudioOutput final : public VdAudioOutput {
 public:
  explicit TestAudioOutput(std::shared_ptr<AudioOutputRecord> record) : record_(std::move(record)) {}

  bool canPlay() const override { return true; }
  Task<bool> start(VdAudioFormat format) override {
    record_->starts.push_back(std::move(format));
    record_->playing = record_->startAnswer;
    co_return record_->startAnswer;
  }
  Task<void> stop() override {
    ++record_->stops;
    record_->playing = false;
    co_return;
  }
  void play(std::span<const std::uint8_t>, std::int64_t ptsUs) override { record_->playedPts.push_back(ptsUs); }

 private:
  std::shared_ptr<AudioOutputRecord> record_;
};

// The platform telling the application that another app took the output.
inline void reportAudioSuspended(engine::BinaryMessenger& platformMessenger) {
  engine::MethodChannel channel(platformMessenger, kVdAudioOutChannel);
  channel.invokeMethod("onSuspended");
}

}  // namespace vessa::test
