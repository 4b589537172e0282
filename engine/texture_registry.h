#pragma once

// Textures the executable fills and the application draws. A producer
// thread writes a texture's pixels under its lock; everything else (ids,
// frame-available marks and their listeners) lives on the engine's main
// context.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "engine/export.h"

typedef struct _GMainContext GMainContext;

namespace vessa::engine {

// Cairo's 32-bit layout without alpha: B, G, R, unused, 4 bytes a pixel, so
// a drawer wraps the bytes in an image surface without swapping them.
inline constexpr std::size_t kTextureBytesPerPixel = 4;

struct TexturePixels {
  std::span<const std::uint8_t> pixels;  // rows without padding
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The frame's presentation time in microseconds, as the producer stamped
  // it; -1 when it gave none.
  std::int64_t ptsUs = -1;
};

class VESSA_ENGINE_EXPORT PixelBufferTexture {
 public:
  PixelBufferTexture() = default;
  PixelBufferTexture(const PixelBufferTexture&) = delete;
  PixelBufferTexture& operator=(const PixelBufferTexture&) = delete;

  // Any thread. Replaces the pending frame with `height` rows of width x 4
  // bytes read `stride` bytes apart, so the stored rows carry no padding.
  // `ptsUs` travels with the frame to whoever copies it.
  void store(std::uint32_t width, std::uint32_t height, const std::uint8_t* rows, std::size_t stride,
             std::int64_t ptsUs = -1);

  // The drawing side: copies the pending frame into the output frame and
  // hands that out, valid until the next copy; none before the first frame.
  // The pending frame stays, so a copy without a new frame shows the same
  // picture again.
  std::optional<TexturePixels> copyPixels();

 private:
  std::mutex lock_;
  std::vector<std::uint8_t> pending_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::int64_t ptsUs_ = -1;
  std::vector<std::uint8_t> output_;
};

// Main context only.
class VESSA_ENGINE_EXPORT TextureRegistry {
 public:
  // Null means the default main context.
  explicit TextureRegistry(GMainContext* context = nullptr);
  // Queued frame-available signals are dropped.
  ~TextureRegistry();
  TextureRegistry(const TextureRegistry&) = delete;
  TextureRegistry& operator=(const TextureRegistry&) = delete;

  // The texture's id, from 1 on and never reused; none for a null texture.
  std::optional<std::int64_t> registerTexture(std::shared_ptr<PixelBufferTexture> texture);
  // False when no texture has that id.
  bool unregisterTexture(std::int64_t id);
  // Queues one frame-available signal to the texture's listeners on the
  // main context; marks made before it is delivered share it. False when no
  // texture has that id.
  bool markFrameAvailable(std::int64_t id);

  std::shared_ptr<PixelBufferTexture> texture(std::int64_t id) const;
  // Called for each delivered frame-available signal of texture `id` while
  // it is registered; the token names the listener for removal.
  std::uint64_t addFrameListener(std::int64_t id, std::function<void()> listener);
  void removeFrameListener(std::uint64_t token);

 private:
  struct Entry {
    std::shared_ptr<PixelBufferTexture> texture;
    bool signalQueued = false;
  };
  struct Listener {
    std::int64_t id = 0;
    std::shared_ptr<const std::function<void()>> call;
  };
  struct State {
    std::map<std::int64_t, Entry> textures;
    std::map<std::uint64_t, Listener> listeners;
    std::int64_t nextId = 1;
    std::uint64_t nextToken = 1;
  };
  static void deliver(const std::shared_ptr<State>& state, std::int64_t id);

  GMainContext* context_;
  // Shared with queued signals, which find it expired after the registry.
  std::shared_ptr<State> state_;
};

}  // namespace vessa::engine
