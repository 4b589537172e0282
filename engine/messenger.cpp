/*
 * Passes byte messages between the two ends of an engine through one task queue on a GLib main
 * context. A send posts a delivery, the delivery looks up the other end's handler, and the
 * handler's ReplyHandle posts the answer back, so handlers and replies run from the main loop
 * rather than inside the call that caused them. EngineCore holds the queue, both handler maps and
 * the closed flag; messengers, reply handles and Engine are thin fronts to it. Once the core is
 * closed, posting and installing handlers do nothing.
 */
#include "engine/messenger.h"

#include <glib.h>

#include <deque>
#include <exception>
#include <map>
#include <thread>

#include "engine/plugin_registry.h"
#include "engine/texture_registry.h"

namespace vessa::engine {
namespace detail {

namespace {
// The values index handlers_, and 1 - side gives the opposite end: 1 - 0 is 1, 1 - 1 is 0.
constexpr int kPlatformSide = 0;
constexpr int kAppSide = 1;
}  // namespace

// Both ends, their handlers and the queue of posted deliveries and replies.
// Everything here runs on the thread that created the engine.
class EngineCore : public std::enable_shared_from_this<EngineCore> {
 public:
  explicit EngineCore(GMainContext* context)
      : context_(g_main_context_ref(context != nullptr ? context : g_main_context_default())),
        owner_(std::this_thread::get_id()) {}

  ~EngineCore() {
    shutdown();
    g_main_context_unref(context_);
  }

  BinaryMessenger& end(int side) { return side == kPlatformSide ? platform_ : app_; }
  bool onOwnerThread() const { return std::this_thread::get_id() == owner_; }

  void post(std::function<void()> task) {
    if (closed_) return;
    queue_.push_back(std::move(task));
    // One source serves the whole queue; while it is attached, a new task only has to be queued.
    if (idle_ != nullptr) return;
    idle_ = g_idle_source_new();
    g_source_set_priority(idle_, G_PRIORITY_DEFAULT);
    // The source gets a raw pointer and holds no reference. shutdown(), which the destructor also
    // calls, destroys the source before the core goes away.
    g_source_set_callback(idle_, &EngineCore::dispatch, this, nullptr);
    g_source_attach(idle_, context_);
    // The context keeps the source alive while attached.
    g_source_unref(idle_);
  }

  void deliver(int toSide, const std::string& channel, Bytes message, BinaryReply onReply) {
    // The handler is looked up at delivery, not at send, so one installed after the send but
    // before the dispatch still receives the message.
    auto found = handlers_[toSide].find(channel);
    if (found == handlers_[toSide].end()) {
      if (onReply) {
        post([onReply = std::move(onReply)] { onReply(std::nullopt); });
      }
      return;
    }
    // Held for the call: the handler may replace or remove itself.
    std::shared_ptr<const BinaryHandler> handler = found->second.handler;
    (*handler)(std::move(message), ReplyHandle(weak_from_this(), std::move(onReply)));
  }

  std::uint64_t setHandler(int side, std::string channel, BinaryHandler handler) {
    if (closed_) return 0;
    if (!handler) {
      // An empty handler removes whatever is installed, without comparing tokens.
      handlers_[side].erase(channel);
      return 0;
    }
    // Tokens start at 1, leaving 0 to mean that nothing was installed. If one handler gets 1 and
    // its replacement gets 2, removing with token 1 leaves the replacement in place.
    const std::uint64_t token = ++lastToken_;
    handlers_[side].insert_or_assign(std::move(channel),
                                     Installed{std::make_shared<const BinaryHandler>(std::move(handler)), token});
    return token;
  }

  void removeHandler(int side, std::string_view channel, std::uint64_t token) {
    auto found = handlers_[side].find(channel);
    if (found != handlers_[side].end() && found->second.token == token) handlers_[side].erase(found);
  }

  // Drops what is queued and every handler; their captures may answer replies
  // as they are destroyed, which `closed_` turns into nothing.
  void shutdown() {
    if (closed_) return;
    closed_ = true;
    if (idle_ != nullptr) {
      g_source_destroy(idle_);
      idle_ = nullptr;
    }
    // Emptied through a local, so a capture that calls back into the core while being destroyed
    // does not touch the container being torn down. A MethodChannel captured by a handler does so
    // when it removes its own handler.
    auto dropped = std::move(queue_);
    queue_.clear();
    dropped.clear();
    for (auto& handlers : handlers_) {
      auto droppedHandlers = std::move(handlers);
      handlers.clear();
    }
  }

  bool closed() const { return closed_; }

 private:
  struct Installed {
    std::shared_ptr<const BinaryHandler> handler;
    std::uint64_t token;
  };

  static gboolean dispatch(gpointer data) {
    auto* core = static_cast<EngineCore*>(data);
    // A task may destroy the engine; the core outlives this dispatch.
    std::shared_ptr<EngineCore> keepAlive = core->shared_from_this();
    return core->runQueued() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  // Runs what was queued when the dispatch began, so a chain of replies
  // cannot starve the rest of the main loop.
  bool runQueued() {
    // The count is fixed at the start: with three tasks queued, a fourth posted by the first waits
    // for the next dispatch. closed_ is checked each round because a task may destroy the engine.
    for (std::size_t pending = queue_.size(); pending > 0 && !closed_; --pending) {
      // Taken off the queue before it runs, since the task may post more or trigger shutdown(),
      // which empties the queue.
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      // Exceptions stop here because they must not unwind through GLib's C frames; the remaining
      // tasks still run.
      try {
        task();
      } catch (const std::exception& error) {
        g_warning("engine: a channel callback threw, ignored: %s", error.what());
      } catch (...) {
        g_warning("engine: a channel callback threw a non-standard exception, ignored");
      }
    }
    if (closed_) return false;
    if (queue_.empty()) {
      // Returning false makes GLib remove the source, so the pointer is cleared for the next
      // post() to attach a new one. Until then it stays set, and tasks posted during the run reuse
      // this source.
      idle_ = nullptr;
      return false;
    }
    return true;
  }

  GMainContext* context_;
  std::thread::id owner_;
  BinaryMessenger platform_{*this, kPlatformSide};
  BinaryMessenger app_{*this, kAppSide};
  // Indexed by side. std::less<> lets removeHandler search with a string_view without building a
  // string.
  std::map<std::string, Installed, std::less<>> handlers_[2];
  std::deque<std::function<void()>> queue_;
  GSource* idle_ = nullptr;
  std::uint64_t lastToken_ = 0;
  bool closed_ = false;
};

}  // namespace detail

ReplyHandle::ReplyHandle(std::weak_ptr<detail::EngineCore> core, BinaryReply onReply)
    : core_(std::move(core)), onReply_(std::move(onReply)), answered_(false) {}

ReplyHandle::ReplyHandle(ReplyHandle&& other) noexcept
    : core_(std::move(other.core_)), onReply_(std::move(other.onReply_)), answered_(other.answered_) {
  // Marks the source as answered, so its destructor does not send a nullopt for a reply that now
  // belongs to this handle.
  other.answered_ = true;
}

ReplyHandle& ReplyHandle::operator=(ReplyHandle&& other) noexcept {
  if (this != &other) {
    // The message this handle was responsible for is answered with nullopt before its reply is
    // overwritten.
    if (!answered_) send(std::nullopt);
    core_ = std::move(other.core_);
    onReply_ = std::move(other.onReply_);
    answered_ = other.answered_;
    other.answered_ = true;
  }
  return *this;
}

ReplyHandle::~ReplyHandle() {
  if (!answered_) send(std::nullopt);
}

void ReplyHandle::send(std::optional<Bytes> reply) {
  if (answered_) {
    g_warning("engine: a message was answered twice; the second answer is ignored");
    return;
  }
  answered_ = true;
  std::shared_ptr<detail::EngineCore> core = core_.lock();
  // A message sent without onReply still comes with a handle; answering it just sets the flag.
  if (!core || core->closed() || !onReply_) return;
  g_return_if_fail(core->onOwnerThread());
  // Posted rather than called, so the sender's callback never runs inside the handler that
  // answers.
  core->post([onReply = std::move(onReply_), reply = std::move(reply)]() mutable { onReply(std::move(reply)); });
}

void BinaryMessenger::send(std::string channel, Bytes message, BinaryReply onReply) {
  g_return_if_fail(core_.onOwnerThread());
  // The raw core pointer is enough: the task sits in that core's own queue, and dispatch() keeps
  // the core alive while it runs.
  core_.post([core = &core_, toSide = 1 - side_, channel = std::move(channel), message = std::move(message),
              onReply = std::move(onReply)]() mutable {
    core->deliver(toSide, channel, std::move(message), std::move(onReply));
  });
}

std::uint64_t BinaryMessenger::setMessageHandler(std::string channel, BinaryHandler handler) {
  g_return_val_if_fail(core_.onOwnerThread(), 0);
  return core_.setHandler(side_, std::move(channel), std::move(handler));
}

void BinaryMessenger::removeMessageHandler(std::string_view channel, std::uint64_t token) {
  g_return_if_fail(core_.onOwnerThread());
  core_.removeHandler(side_, channel, token);
}

std::weak_ptr<BinaryMessenger> BinaryMessenger::weak() const {
  // Shares the core's lifetime: expires with the engine.
  return std::shared_ptr<BinaryMessenger>(core_.shared_from_this(), const_cast<BinaryMessenger*>(this));
}

Engine::Engine(GMainContext* context)
    : core_(std::make_shared<detail::EngineCore>(context)),
      textures_(std::make_unique<TextureRegistry>(context)),
      plugins_(std::make_unique<PluginRegistry>(core_->end(detail::kPlatformSide), textures_.get())) {}

Engine::~Engine() {
  // Plugins tear down while their channels still work.
  plugins_.reset();
  // A locked weak() pointer or a running dispatch can keep the core alive past this destructor, so
  // it is closed here explicitly. Messages the plugins posted during teardown and still queued are
  // dropped with the rest.
  core_->shutdown();
}

BinaryMessenger& Engine::platformMessenger() { return core_->end(detail::kPlatformSide); }
BinaryMessenger& Engine::appMessenger() { return core_->end(detail::kAppSide); }
PluginRegistry& Engine::plugins() { return *plugins_; }
TextureRegistry& Engine::textures() { return *textures_; }

}  // namespace vessa::engine
