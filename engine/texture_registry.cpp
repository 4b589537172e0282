/*
 * Carries frames from a producer to the drawing side and announces them through the GLib main
 * loop. Once pixels are stored in a texture, a mark on its id queues an idle source, and that
 * source's callback runs the listeners registered for the id. Pixel data is guarded by each
 * texture's own lock, while the registry's maps have no lock and depend on every call coming from
 * one context.
 */
#include "engine/texture_registry.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

namespace vessa::engine {

void PixelBufferTexture::store(std::uint32_t width, std::uint32_t height, const std::uint8_t* rows,
                               std::size_t stride, std::int64_t ptsUs) {
  const std::size_t rowBytes = std::size_t{width} * kTextureBytesPerPixel;
  std::lock_guard guard(lock_);
  // A zero width or height leaves this empty, which copyPixels() reports as no frame.
  pending_.resize(rowBytes * height);
  for (std::uint32_t row = 0; row < height; ++row) {
    // With width 3 and stride 16, rowBytes is 12, so row 1 is read at offset 16 and written at 12.
    std::memcpy(pending_.data() + row * rowBytes, rows + row * stride, rowBytes);
  }
  width_ = width;
  height_ = height;
  ptsUs_ = ptsUs;
}

std::optional<TexturePixels> PixelBufferTexture::copyPixels() {
  std::lock_guard guard(lock_);
  if (pending_.empty()) return std::nullopt;
  // The caller reads the returned span after the lock is released, so it must point at a buffer
  // that store() never touches.
  output_.assign(pending_.begin(), pending_.end());
  return TexturePixels{output_, width_, height_, ptsUs_};
}

TextureRegistry::TextureRegistry(GMainContext* context)
    : context_(g_main_context_ref(context != nullptr ? context : g_main_context_default())),
      state_(std::make_shared<State>()) {}

TextureRegistry::~TextureRegistry() {
  // Queued sources hold only weak references, so they may outlive the registry and then do
  // nothing.
  state_.reset();
  g_main_context_unref(context_);
}

std::optional<std::int64_t> TextureRegistry::registerTexture(std::shared_ptr<PixelBufferTexture> texture) {
  if (!texture) return std::nullopt;
  std::int64_t id = state_->nextId++;
  state_->textures[id] = Entry{std::move(texture), false};
  return id;
}

bool TextureRegistry::unregisterTexture(std::int64_t id) {
  if (state_->textures.erase(id) == 0) return false;
  std::erase_if(state_->listeners, [id](const auto& entry) { return entry.second.id == id; });
  return true;
}

bool TextureRegistry::markFrameAvailable(std::int64_t id) {
  auto found = state_->textures.find(id);
  if (found == state_->textures.end()) return false;
  // The queued signal has yet to run, and its listeners will find the newest stored frame.
  if (found->second.signalQueued) return true;
  found->second.signalQueued = true;
  struct Queued {
    std::weak_ptr<State> state;
    std::int64_t id;
  };
  GSource* idle = g_idle_source_new();
  // Idle sources start at a lower priority, where busier sources could hold frames back.
  g_source_set_priority(idle, G_PRIORITY_DEFAULT);
  // The destroy notify frees the Queued even if the source is destroyed without running.
  g_source_set_callback(
      idle,
      [](gpointer data) -> gboolean {
        auto* queued = static_cast<Queued*>(data);
        if (auto state = queued->state.lock()) deliver(state, queued->id);
        return G_SOURCE_REMOVE;
      },
      new Queued{state_, id}, [](gpointer data) { delete static_cast<Queued*>(data); });
  g_source_attach(idle, context_);
  g_source_unref(idle);
  return true;
}

void TextureRegistry::deliver(const std::shared_ptr<State>& state, std::int64_t id) {
  auto found = state->textures.find(id);
  if (found == state->textures.end()) return;
  // Cleared before the listeners run, so a mark made by one of them queues another signal.
  found->second.signalQueued = false;
  // Collected first: a listener may add or remove listeners.
  std::vector<std::pair<std::uint64_t, std::shared_ptr<const std::function<void()>>>> calls;
  for (const auto& [token, listener] : state->listeners) {
    // Sharing the function keeps it alive while it runs, even if it removes itself.
    if (listener.id == id) calls.emplace_back(token, listener.call);
  }
  for (const auto& [token, call] : calls) {
    // One removed by an earlier listener of this signal is not called.
    if (state->listeners.contains(token)) (*call)();
  }
}

std::shared_ptr<PixelBufferTexture> TextureRegistry::texture(std::int64_t id) const {
  auto found = state_->textures.find(id);
  return found == state_->textures.end() ? nullptr : found->second.texture;
}

std::uint64_t TextureRegistry::addFrameListener(std::int64_t id, std::function<void()> listener) {
  // Tokens start at 1, so 0 can only mean that nothing was added.
  if (!listener || !state_->textures.contains(id)) return 0;
  std::uint64_t token = state_->nextToken++;
  state_->listeners[token] = Listener{id, std::make_shared<const std::function<void()>>(std::move(listener))};
  return token;
}

void TextureRegistry::removeFrameListener(std::uint64_t token) { state_->listeners.erase(token); }

}  // namespace vessa::engine
