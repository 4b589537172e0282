/*
 * Carries a stream of events over one channel name: "listen" and "cancel" go out as method calls,
 * and events come back as one-way messages holding response envelopes. On the producing end
 * EventProducer answers those calls and owns the current EventSink. On the consuming end a State,
 * owned by the subscription and held weakly by its callbacks, decides whether events still get
 * through. An empty message marks the end of the stream.
 */
#include "engine/event_channel.h"

#include <glib.h>

#include <utility>

#include "engine/method_reply.h"

namespace vessa::engine {

EventSink::EventSink(std::weak_ptr<BinaryMessenger> messenger, std::string channel)
    : messenger_(std::move(messenger)), channel_(std::move(channel)) {}

void EventSink::success(const Value& event) {
  if (active_) send(StandardMethodCodec::instance().encodeSuccessEnvelope(event));
}

void EventSink::error(std::string code, std::string message, Value details) {
  if (!active_) return;
  const MethodError error{std::move(code), std::move(message), std::move(details)};
  send(StandardMethodCodec::instance().encodeErrorEnvelope(error));
}

// While onListen runs, the empty end marker is held like any event. It still goes out afterwards
// although active_ is already false, because send() does not check that flag.
void EventSink::endOfStream() {
  if (!active_) return;
  send(Bytes{});
  active_ = false;
}

void EventSink::send(Bytes message) {
  if (holding_) {
    held_.push_back(std::move(message));
  } else if (auto messenger = messenger_.lock()) {
    messenger->send(channel_, std::move(message));
  }
}

struct EventSubscription::State {
  std::weak_ptr<BinaryMessenger> messenger;
  std::string channel;
  Value arguments;
  std::function<void(const Value&)> onEvent;
  std::function<void(const MethodError&)> onError;
  std::function<void()> onDone;
  std::uint64_t eventHandlerToken = 0;
  bool active = true;

  // Stops delivery; the caller decides whether the producer must hear of it.
  void stop() {
    // Makes stopping idempotent and tells cancel() whether the stream already ended.
    if (!active) return;
    active = false;
    // Removal goes by token, so a handler installed later on the same channel stays.
    if (auto end = messenger.lock()) end->removeMessageHandler(channel, eventHandlerToken);
  }
};

EventSubscription::EventSubscription(EventSubscription&& other) noexcept : state_(std::move(other.state_)) {}

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
  if (this != &other) {
    // The subscription being overwritten is cancelled first; otherwise its producer would never
    // hear that the listener is gone.
    cancel();
    state_ = std::move(other.state_);
  }
  return *this;
}

EventSubscription::~EventSubscription() { cancel(); }

void EventSubscription::cancel() {
  // Taking the state out first makes a second cancel(), or the destructor after it, find null and
  // do nothing.
  std::shared_ptr<State> state = std::move(state_);
  if (!state || !state->active) return;
  state->stop();
  if (auto end = state->messenger.lock()) {
    // Sends the arguments given to listen(). A stream that ended or was refused is already
    // inactive and returned above, so no "cancel" goes out for it.
    const MethodCall call{"cancel", state->arguments};
    end->send(state->channel, StandardMethodCodec::instance().encodeMethodCall(call));
  }
}

bool EventSubscription::active() const { return state_ && state_->active; }

EventChannel::EventChannel(BinaryMessenger& messenger, std::string name)
    : messenger_(messenger.weak()), methods_(messenger, std::move(name)) {}

// The producer's end of one channel: the handlers and the stream they feed.
struct EventProducer {
  StreamListenHandler onListen;
  StreamCancelHandler onCancel;
  std::weak_ptr<BinaryMessenger> messenger;
  std::string channel;
  // Null until a "listen" arrives, and again after a cancel or a refusal.
  std::shared_ptr<EventSink> sink;

  // The listener asked for the end (or was refused), so it is not told of it.
  void dropSink() {
    // The producer may keep its own pointer to the sink, so releasing ours is not enough; the flag
    // turns its later calls into no-ops.
    sink->active_ = false;
    sink->held_.clear();
    sink.reset();
  }

  std::optional<MethodError> cancelStream(const Value& arguments) {
    dropSink();
    return onCancel ? onCancel(arguments) : std::nullopt;
  }

  void handle(const MethodCall& call, MethodResult result) {
    std::optional<MethodError> failure;
    if (call.method == "listen") {
      if (sink) {
        // The replaced stream is cancelled with a default Value, not the new arguments. A failure
        // is only logged, and the new "listen" goes ahead.
        if (auto cancelFailure = cancelStream(Value())) {
          g_warning("engine: cancelling the replaced stream on %s failed: %s", channel.c_str(),
                    cancelFailure->message.c_str());
        }
      }
      sink = std::make_shared<EventSink>(messenger, channel);
      // A second reference, because dropSink() resets `sink` while the sink is still needed below.
      std::shared_ptr<EventSink> listening = sink;
      listening->holding_ = true;
      failure = onListen(call.arguments, listening);
      // From here send() reaches the messenger again. If onListen sent two events and accepted,
      // both are posted now and the reply third; if it refused, dropSink() discards both.
      listening->holding_ = false;
      if (failure) {
        dropSink();
      } else {
        // Sent before the reply, so the listener hears them in order.
        for (Bytes& event : std::exchange(listening->held_, {})) listening->send(std::move(event));
      }
    } else if (call.method == "cancel") {
      if (!sink) {
        result.error("error", "No active stream to cancel");
        return;
      }
      // The sink is dropped before onCancel runs, so the stream is over even when onCancel reports
      // a failure.
      failure = cancelStream(call.arguments);
    } else {
      result.notImplemented();
      return;
    }
    if (failure) {
      result.error(std::move(failure->code), std::move(failure->message), std::move(failure->details));
    } else {
      result.success();
    }
  }
};

void EventChannel::setStreamHandler(StreamListenHandler onListen, StreamCancelHandler onCancel) {
  if (!onListen) {
    methods_.setMethodCallHandler({});
    return;
  }
  // Shared because std::function needs a copyable closure. The installed handler is what keeps the
  // producer, and through it the current sink, alive.
  auto producer = std::make_shared<EventProducer>(
      EventProducer{std::move(onListen), std::move(onCancel), messenger_, methods_.name(), nullptr});
  methods_.setMethodCallHandler(
      [producer](const MethodCall& call, MethodResult result) { producer->handle(call, std::move(result)); });
}

EventSubscription EventChannel::listen(Value arguments, std::function<void(const Value&)> onEvent,
                                       std::function<void(const MethodError&)> onError,
                                       std::function<void()> onDone) {
  auto messenger = messenger_.lock();
  // With the engine gone the caller gets an inactive subscription, and none of the callbacks run.
  if (!messenger) return {};
  auto state = std::make_shared<EventSubscription::State>();
  state->messenger = messenger_;
  state->channel = methods_.name();
  // Copied, since the originals are moved into the "listen" call below and cancel() needs them
  // again.
  state->arguments = arguments;
  state->onEvent = std::move(onEvent);
  state->onError = std::move(onError);
  state->onDone = std::move(onDone);

  // The handler holds the state only weakly: dropping the subscription ends it.
  std::weak_ptr<EventSubscription::State> weakState = state;
  state->eventHandlerToken = messenger->setMessageHandler(
      state->channel, [weakState](Bytes message, ReplyHandle) {
        auto state = weakState.lock();
        if (!state || !state->active) return;
        if (message.empty()) {
          // No "cancel" is sent, as the producer ended the stream itself. Removing the handler
          // from inside its own call works because the messenger holds it until the call returns.
          state->stop();
          if (state->onDone) state->onDone();
          return;
        }
        // An event that cannot be decoded comes back as a "decode_error" and goes to onError; the
        // stream stays open.
        const MethodResponse event = decodeMethodReply(message);
        if (event.isSuccess()) {
          if (state->onEvent) state->onEvent(event.value());
        } else if (event.isError()) {
          if (state->onError) state->onError(event.error());
        }
      });

  methods_.invokeMethod("listen", std::move(arguments), [weakState](MethodResponse response) {
    auto state = weakState.lock();
    // An accepted "listen" needs no action, and a refusal that arrives after cancel() is not
    // reported.
    if (!state || !state->active || response.isSuccess()) return;
    const MethodError failure = response.isError()
                                    ? response.error()
                                    : MethodError{"not_implemented", "nothing produces events on " + state->channel, {}};
    state->stop();
    if (state->onError) state->onError(failure);
  });
  return EventSubscription(std::move(state));
}

}  // namespace vessa::engine
