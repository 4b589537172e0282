#pragma once

// The viewer's H.264 decoder: access units fed on `vessa.vd/decoder` go
// through a GStreamer pipeline into one pixel-buffer texture of the engine,
// and `vessa.vd/decoder_events` reports each frame made available and its
// size. Frames come out as BGRx, the layout the application paints without
// swapping bytes. At most one frame-available mark waits for the main loop;
// frames decoded meanwhile replace the texture's pending frame.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/codec.h"
#include "engine/event_channel.h"
#include "engine/method_channel.h"
#include "virtual_display/vd_plugin_state.h"

namespace vessa::engine {
class PixelBufferTexture;
class TextureRegistry;
}  // namespace vessa::engine

namespace vessa::runner {

inline constexpr char noDecoderMessage[] = "install a GStreamer H.264 decoder (avdec_h264 or openh264dec)";
// The largest access unit the viewer assembles plus the packet's 9-byte head.
inline constexpr std::size_t kMaxDecoderFeedBytes = 8'388'617;
inline constexpr std::size_t kDecoderFeedHeaderBytes = 9;

// "avdec_h264" when installed, else "openh264dec", else none.
std::optional<std::string> installedDecoderFactory();
std::string decoderLaunchString(const std::string& decoderFactory);

class VdDecoder : public std::enable_shared_from_this<VdDecoder> {
 public:
  // Without textures every init fails as a failed registration.
  explicit VdDecoder(engine::TextureRegistry* textures);
  ~VdDecoder();
  VdDecoder(const VdDecoder&) = delete;
  VdDecoder& operator=(const VdDecoder&) = delete;

  // The `vessa.vd/decoder` methods; anything else is not implemented.
  void handle(const engine::MethodCall& call, engine::MethodResult result);
  // The `vessa.vd/decoder_events` listener coming and going.
  void listen(std::shared_ptr<engine::EventSink> sink);
  void cancel();
  // The pipeline and the texture released; the plugin's end.
  void dispose();

  bool decoding() const { return pipeline_ != nullptr; }
  bool hasKeyFrame() const { return hasKeyFrame_; }
  std::optional<std::int64_t> textureId() const { return textureId_; }
  std::string decoderFactory() const;

 private:
  // What the streaming thread shares with the main loop for one pipeline.
  struct SampleContext {
    std::weak_ptr<VdDecoder> owner;
    std::shared_ptr<engine::PixelBufferTexture> texture;
    std::atomic<bool> markPending{false};
    std::uint64_t generation = 0;
  };
  struct MarkHandOff;

  void init(engine::MethodResult result);
  void feed(const engine::Value& argument);
  void teardown();
  static int onDecodedSample(void* sink, void* data);
  static int markTextureOnMain(void* data);

  engine::TextureRegistry* textures_;
  std::shared_ptr<engine::PixelBufferTexture> texture_;
  std::optional<std::int64_t> textureId_;

  GstElementPtr pipeline_;
  GstElementPtr source_;
  GstElementPtr sink_;
  std::shared_ptr<SampleContext> context_;
  // Marks of an older pipeline are not this one's frames.
  std::uint64_t generation_ = 0;
  bool hasKeyFrame_ = false;
  std::uint32_t reportedWidth_ = 0;
  std::uint32_t reportedHeight_ = 0;

  std::shared_ptr<engine::EventSink> events_;
};

}  // namespace vessa::runner
