#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "engine/export.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"

namespace vessa::engine {

struct EventProducer;

// The producer's way to send events to the listening end. After endOfStream,
// or once the stream is cancelled or replaced, it does nothing.
class VESSA_ENGINE_EXPORT EventSink {
 public:
  EventSink(std::weak_ptr<BinaryMessenger> messenger, std::string channel);
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;

  void success(const Value& event);
  void error(std::string code, std::string message = {}, Value details = {});
  void endOfStream();
  bool active() const { return active_; }

 private:
  friend struct EventProducer;
  void send(Bytes message);

  std::weak_ptr<BinaryMessenger> messenger_;
  std::string channel_;
  bool active_ = true;
  // Set while onListen runs: a refused listen must not have produced events.
  bool holding_ = false;
  std::vector<Bytes> held_;
};

using StreamListenHandler =
    std::function<std::optional<MethodError>(const Value& arguments, std::shared_ptr<EventSink> sink)>;
using StreamCancelHandler = std::function<std::optional<MethodError>(const Value& arguments)>;

// Listening to an event channel; cancel() or destruction sends "cancel" and
// stops delivery.
class VESSA_ENGINE_EXPORT EventSubscription {
 public:
  EventSubscription() = default;
  EventSubscription(EventSubscription&& other) noexcept;
  EventSubscription& operator=(EventSubscription&& other) noexcept;
  EventSubscription(const EventSubscription&) = delete;
  EventSubscription& operator=(const EventSubscription&) = delete;
  ~EventSubscription();

  void cancel();
  bool active() const;

 private:
  friend class EventChannel;
  struct State;
  explicit EventSubscription(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class VESSA_ENGINE_EXPORT EventChannel {
 public:
  EventChannel(BinaryMessenger& messenger, std::string name);
  // Removes the stream handler only if it is still the one this object installed.
  ~EventChannel() = default;
  EventChannel(const EventChannel&) = delete;
  EventChannel& operator=(const EventChannel&) = delete;

  const std::string& name() const { return methods_.name(); }

  // Producer side. A second "listen" while a stream is active cancels the old
  // stream first. An empty onListen removes the handler.
  void setStreamHandler(StreamListenHandler onListen, StreamCancelHandler onCancel = {});

  // Consumer side. A failed "listen" reaches onError.
  [[nodiscard]] EventSubscription listen(Value arguments, std::function<void(const Value&)> onEvent,
                                         std::function<void(const MethodError&)> onError = {},
                                         std::function<void()> onDone = {});

 private:
  std::weak_ptr<BinaryMessenger> messenger_;
  // "listen" and "cancel" travel as method calls on the stream's own name.
  MethodChannel methods_;
};

}  // namespace vessa::engine
