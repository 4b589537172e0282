#pragma once

// How the webrtcbin adapter hears GStreamer: signal handlers that run on
// GStreamer's threads and only post to the main loop.

#include <glib-object.h>

#include <memory>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"
#include "core/memory/unique_function.h"

namespace vessa {

// Carries what GStreamer's threads report to the loop. The target is set
// before any handler can fire and cleared on the loop; only the loop reads
// it, so any thread may post.
template <class Target>
class WebRtcBinRelay {
 public:
  explicit WebRtcBinRelay(EventLoop& loop) : loop_(&loop) {}

  EventLoop& loop() const { return *loop_; }
  void attach(std::weak_ptr<Target> target) { target_ = std::move(target); }
  void detach() { target_.reset(); }

  // `work` runs on the loop, and only while the target is attached and alive.
  static void post(const std::shared_ptr<WebRtcBinRelay>& relay, UniqueFunction<void(Target&)> work) {
    relay->loop_->postFromAnyThread([relay, work = std::move(work)]() mutable {
      if (const auto target = relay->target_.lock()) work(*target);
    });
  }

  // A signal handler's user data: a reference of its own, which GLib drops
  // with the handler (after any emission still running).
  static gpointer handlerData(std::shared_ptr<WebRtcBinRelay> relay) {
    return new std::shared_ptr<WebRtcBinRelay>(std::move(relay));
  }
  static void releaseHandlerData(gpointer data, GClosure*) {
    delete static_cast<std::shared_ptr<WebRtcBinRelay>*>(data);
  }
  static const std::shared_ptr<WebRtcBinRelay>& of(gpointer data) {
    return *static_cast<std::shared_ptr<WebRtcBinRelay>*>(data);
  }

 private:
  EventLoop* loop_;
  std::weak_ptr<Target> target_;
};

// The handlers connected to one object, disconnected together; keeps the
// object alive meanwhile.
class WebRtcBinSignals {
 public:
  WebRtcBinSignals() = default;
  explicit WebRtcBinSignals(gpointer instance) : object_(G_OBJECT(g_object_ref(instance))) {}
  WebRtcBinSignals(WebRtcBinSignals&& other) noexcept = default;
  WebRtcBinSignals& operator=(WebRtcBinSignals&& other) noexcept {
    if (this != &other) {
      disconnectAll();
      object_ = std::move(other.object_);
      ids_ = std::exchange(other.ids_, {});
    }
    return *this;
  }
  ~WebRtcBinSignals() { disconnectAll(); }

  GObject* object() const { return object_.get(); }

  template <class Relay>
  void connect(const char* signal, GCallback handler, std::shared_ptr<Relay> relay) {
    ids_.push_back(g_signal_connect_data(object_.get(), signal, handler, Relay::handlerData(std::move(relay)),
                                         Relay::releaseHandlerData, GConnectFlags(0)));
  }
  void disconnectAll() {
    for (const gulong id : ids_) g_signal_handler_disconnect(object_.get(), id);
    ids_.clear();
  }

 private:
  GObjectPtr<GObject> object_;
  std::vector<gulong> ids_;
};

}  // namespace vessa
