#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/export.h"
#include "engine/value.h"

typedef struct _GMainContext GMainContext;

namespace vessa::engine {

class PluginRegistry;
class TextureRegistry;
namespace detail {
class EngineCore;
}

// nullopt: nobody answered (no handler on that channel, or it dropped its reply).
using BinaryReply = std::function<void(std::optional<Bytes>)>;

// The one way a handler answers a message. Dropping it unanswered answers
// nullopt, so a caller never waits forever on a handler that lost its reply.
class VESSA_ENGINE_EXPORT ReplyHandle {
 public:
  ReplyHandle() = default;
  ReplyHandle(ReplyHandle&& other) noexcept;
  ReplyHandle& operator=(ReplyHandle&& other) noexcept;
  ReplyHandle(const ReplyHandle&) = delete;
  ReplyHandle& operator=(const ReplyHandle&) = delete;
  ~ReplyHandle();

  // Once; a second call is a programming error and is ignored with a warning.
  void send(std::optional<Bytes> reply);
  bool answered() const { return answered_; }

 private:
  friend class detail::EngineCore;
  ReplyHandle(std::weak_ptr<detail::EngineCore> core, BinaryReply onReply);

  std::weak_ptr<detail::EngineCore> core_;
  BinaryReply onReply_;
  bool answered_ = true;
};

using BinaryHandler = std::function<void(Bytes message, ReplyHandle reply)>;

// One end of the boundary. What one end sends reaches the handler the other
// end set for that channel name, always from the main context, never inside
// `send`, in send order. Main thread only.
class VESSA_ENGINE_EXPORT BinaryMessenger {
 public:
  BinaryMessenger(const BinaryMessenger&) = delete;
  BinaryMessenger& operator=(const BinaryMessenger&) = delete;

  void send(std::string channel, Bytes message, BinaryReply onReply = {});
  // An empty handler removes the channel's handler. The returned token names
  // this installation for removeMessageHandler.
  std::uint64_t setMessageHandler(std::string channel, BinaryHandler handler);
  // Removes the channel's handler only if `token` still names the installed
  // one, so an object tearing down does not remove its successor's handler.
  void removeMessageHandler(std::string_view channel, std::uint64_t token);

  // For objects that may outlive the engine (an event sink a producer keeps):
  // expires when the engine is destroyed.
  std::weak_ptr<BinaryMessenger> weak() const;

 private:
  friend class detail::EngineCore;
  BinaryMessenger(detail::EngineCore& core, int side) : core_(core), side_(side) {}

  detail::EngineCore& core_;
  int side_;
};

// The pair of messengers between the executable and the application library,
// and the plugins registered with the executable's end.
class VESSA_ENGINE_EXPORT Engine {
 public:
  // Null means the default main context.
  explicit Engine(GMainContext* context = nullptr);
  // Queued deliveries are dropped: no handler or reply runs after this.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  BinaryMessenger& platformMessenger();
  BinaryMessenger& appMessenger();
  PluginRegistry& plugins();
  // The textures plugins fill and the application draws.
  TextureRegistry& textures();

 private:
  std::shared_ptr<detail::EngineCore> core_;
  // Before the plugins, which unregister their textures as they go.
  std::unique_ptr<TextureRegistry> textures_;
  std::unique_ptr<PluginRegistry> plugins_;
};

}  // namespace vessa::engine
