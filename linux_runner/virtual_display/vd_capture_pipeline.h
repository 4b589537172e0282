#pragma once

// The capture and H.264 encode pipeline: grabs the target at a fixed frame
// rate and hands each encoded access unit to the main loop as one frames
// event. At most one event waits for the main loop; frames produced
// meanwhile are dropped on the streaming thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "virtual_display/vd_plugin_state.h"

namespace vessa::runner {

// Where encoded frames go. The capture keeps a weak reference and takes a
// strong one for each frame it hands to the main loop.
class FrameReceiver {
 public:
  virtual ~FrameReceiver() = default;
  virtual PluginState& frameState() = 0;
  // Main loop; sent only while the frames channel has a listener.
  virtual void sendFrame(std::vector<uint8_t> event) = 0;
};

inline constexpr char noEncoderMessage[] = "install a GStreamer H.264 encoder (openh264enc or x264enc)";

// The encoder's launch description for a factory name ("openh264enc" or
// "x264enc").
std::string encoderDescription(std::string_view factory, int32_t fps, int64_t bitrate);
// The description for the encoder installed now, openh264enc first; none
// when neither is.
std::optional<std::string> installedEncoderDescription(int32_t fps, int64_t bitrate);

// The source for a target: the portal's PipeWire stream, else the X image
// of the target's area on `displayName`.
std::string sourceDescription(const PluginState& state, const CaptureTarget& target,
                              const std::string& displayName);
std::string captureLaunchString(const std::string& source, int32_t fps, const std::string& encoder);

// Builds and starts the pipeline into `state.capturePipeline`. Empty on
// success, else the create failure's message (and nothing is left running).
std::string startCapture(PluginState& state, const CaptureTarget& target, const std::string& displayName,
                         int32_t fps, int64_t bitrate, std::weak_ptr<FrameReceiver> receiver);

// Pipeline to the null state and released, the portal closed, the X
// connection closed, the capture forgotten.
void stopCapture(PluginState& state);

// True when the running encoder reads back the new rate.
bool setCaptureBitrate(PluginState& state, int64_t videoBps);
void requestCaptureKeyframe(PluginState& state);

// The frames event: [flags: bit 0 key frame][pts µs, u64 LE][access unit].
std::vector<uint8_t> framesEvent(bool keyFrame, uint64_t ptsMicroseconds, const uint8_t* unit, size_t size);

}  // namespace vessa::runner
