#pragma once

// The viewer's player of host audio. Playback itself is the platform's: a
// `VdAudioOutput` starts and stops it and takes the frames; the player
// keeps the started flag, counts stops and hears the platform say on
// `vessa.vd/audio_out` that another app took the device's output. Main
// loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"

namespace vessa {

namespace engine {
class BinaryMessenger;
class MethodChannel;
}  // namespace engine

inline constexpr const char* kVdAudioOutChannel = "vessa.vd/audio_out";

// The configuration the host announced, as it came: what tells one
// configuration from another.
struct VdAudioConfig {
  std::int64_t sampleRate = 0;
  std::int64_t channels = 0;
  std::string asc;          // base64
  std::string magicCookie;  // base64; empty when the host sent none
  bool operator==(const VdAudioConfig&) const = default;
};

// The checked configuration, decoded for the platform.
struct VdAudioFormat {
  std::int64_t sampleRate = 0;
  std::int64_t channels = 0;
  std::vector<std::uint8_t> decoderConfig;
  std::vector<std::uint8_t> magicCookie;
  bool operator==(const VdAudioFormat&) const = default;
};

// The platform's audio output.
class VdAudioOutput {
 public:
  virtual ~VdAudioOutput() = default;
  // Whether this device can play host audio at all.
  virtual bool canPlay() const = 0;
  // True once playback runs.
  virtual Task<bool> start(VdAudioFormat format) = 0;
  virtual Task<void> stop() = 0;
  // One encoded frame while playback runs.
  virtual void play(std::span<const std::uint8_t> frame, std::int64_t ptsUs) = 0;
};

// This build's output: Linux has no playback, so nothing starts and no
// channel is touched.
class VdNoAudioOutput final : public VdAudioOutput {
 public:
  bool canPlay() const override { return false; }
  Task<bool> start(VdAudioFormat format) override;
  Task<void> stop() override;
  void play(std::span<const std::uint8_t>, std::int64_t) override {}
};

class VdAudioPlayer {
 public:
  // Without a messenger no platform can report a takeover.
  explicit VdAudioPlayer(std::shared_ptr<VdAudioOutput> output, engine::BinaryMessenger* messenger = nullptr);
  ~VdAudioPlayer();
  VdAudioPlayer(const VdAudioPlayer&) = delete;
  VdAudioPlayer& operator=(const VdAudioPlayer&) = delete;

  bool canPlay() const { return output_->canPlay(); }
  Future<bool> start(VdAudioFormat format);
  Future<void> stop();
  void play(std::span<const std::uint8_t> frame, std::int64_t ptsUs);

  bool started() const { return state_->started; }
  std::uint64_t stopCount() const { return state_->stops; }
  // Called when the platform's `onSuspended` arrives.
  void setSuspensionHandler(std::function<void()> handler) { onSuspended_ = std::move(handler); }

 private:
  // Shared with a start still running when the player goes.
  struct State {
    bool started = false;
    std::uint64_t stops = 0;
  };
  static Task<bool> startOn(std::shared_ptr<VdAudioOutput> output, VdAudioFormat format, std::shared_ptr<State> state);
  // Both keep the output alive until the platform answered.
  static Task<void> stopOn(std::shared_ptr<VdAudioOutput> output);

  std::shared_ptr<VdAudioOutput> output_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::unique_ptr<engine::MethodChannel> channel_;
  std::function<void()> onSuspended_;
};

}  // namespace vessa
