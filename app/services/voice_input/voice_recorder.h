#pragma once

// The microphone as a stream of raw PCM chunks in the speech service's own
// format: little-endian signed 16-bit samples, one channel, 16 kHz. Nothing
// is written to disk. Main loop only; the capture threads hand each chunk
// back as a copy.

#include <memory>
#include <string>
#include <string_view>

#include "core/base/errors.h"
#include "core/async/stream.h"
#include "core/async/task.h"

namespace vessa {

class VoiceRecorder {
 public:
  static constexpr int kSampleRate = 16000;

  virtual ~VoiceRecorder() = default;
  // Whether there is a source to record from; opens no device.
  virtual Task<bool> hasPermission() = 0;
  // Starts recording. The stream ends after stopPcmStream, or after the
  // source's error, which it delivers first. Fails when recording cannot
  // start.
  virtual Task<Stream<std::string>> startPcmStream(int sampleRate = kSampleRate) = 0;
  // Releases the device once the capture has stopped; nothing when not
  // recording.
  virtual Task<void> stopPcmStream() = 0;
  // Stops and forgets the capture; the recorder is not used afterwards.
  virtual Task<void> dispose() = 0;
};

// The microphone, whichever the desktop offers.
inline constexpr std::string_view kMicrophoneSource = "autoaudiosrc";

// A recording failed to start or stopped on its own.
class VoiceRecorderError : public AppError {
 public:
  using AppError::AppError;
  std::string_view kind() const noexcept override { return "voice-recorder"; }
};

// Over a GStreamer capture of `source` (a source element with its
// properties, as gst-launch writes it), converted and resampled to the
// service's format. The capture is made on first use and kept until
// dispose.
class AddonVoiceRecorder final : public VoiceRecorder {
 public:
  explicit AddonVoiceRecorder(std::string source = std::string(kMicrophoneSource));
  ~AddonVoiceRecorder() override;
  AddonVoiceRecorder(const AddonVoiceRecorder&) = delete;
  AddonVoiceRecorder& operator=(const AddonVoiceRecorder&) = delete;

  Task<bool> hasPermission() override;
  Task<Stream<std::string>> startPcmStream(int sampleRate = kSampleRate) override;
  Task<void> stopPcmStream() override;
  Task<void> dispose() override;

  // Whether the source is open now (recording, or not yet released).
  bool holdsSource() const;

 private:
  class Capture;
  Capture& activeRecorder();

  std::string source_;
  std::unique_ptr<Capture> capture_;
};

// One recorder of the microphone.
std::shared_ptr<VoiceRecorder> createVoiceRecorder();

}  // namespace vessa
