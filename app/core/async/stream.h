/*
 * Carries events from producers to listeners as a variant of value, error or done. A controller
 * core buffers or fans out each event and delivers it directly or as a microtask; derived streams
 * put a listener of their own on the parent and pass results downstream. Every delivery goes
 * through one function that checks the listener's `active` flag, and cancelling clears that flag,
 * which is how events already queued are dropped. Subscriptions refer to listeners weakly, while
 * sources and queued deliveries own them. Generators, iterators and `first` are built on these
 * same parts.
 */
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "core/async/cancellation.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/base/log.h"
#include "core/async/task.h"
#include "core/memory/unique_function.h"

namespace vessa {

template <class T>
class Stream;

namespace detail {

struct StreamDone {};

template <class T>
struct StreamListener {
  UniqueFunction<void(const T&)> onData;
  UniqueFunction<void(std::exception_ptr)> onError;
  UniqueFunction<void()> onDone;
  // Captured where the listener is created, so queued callbacks run in the subscriber's context
  // and not in that of whoever adds the event.
  TaskContext context = currentTaskContext();
  bool active = true;
};

class SubscriptionHandle {
 public:
  virtual ~SubscriptionHandle() = default;
  virtual void cancel() = 0;
};

template <class T>
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  virtual std::shared_ptr<SubscriptionHandle> listen(std::shared_ptr<StreamListener<T>> listener) = 0;
  virtual bool isBroadcast() const = 0;
};

// The order matters: delivery reads index 0 as data and index 1 as an error, and treats the rest
// as done.
template <class T>
using StreamEvent = std::variant<T, std::exception_ptr, StreamDone>;

template <class T>
void deliverNow(StreamListener<T>& listener, const StreamEvent<T>& event) {
  if (!listener.active) return;
  if (auto* data = std::get_if<0>(&event)) {
    if (listener.onData) listener.onData(*data);
  } else if (auto* error = std::get_if<1>(&event)) {
    if (listener.onError) {
      listener.onError(*error);
    } else {
      logFailure("stream", "unhandled error event", *error);
    }
  } else {
    // Cleared before onDone runs, so nothing can follow done, and a later cancel of the handle
    // sees an inactive listener and does not trigger onCancel.
    listener.active = false;
    if (listener.onDone) listener.onDone();
  }
}

// The shared core behind a StreamController.
template <class T>
class ControllerCore final : public StreamSource<T>, public std::enable_shared_from_this<ControllerCore<T>> {
 public:
  ControllerCore(bool broadcast, bool sync) : broadcast_(broadcast), sync_(sync) {}

  bool isBroadcast() const override { return broadcast_; }

  std::shared_ptr<SubscriptionHandle> listen(std::shared_ptr<StreamListener<T>> listener) override {
    // The flag is never reset, so a single-listener stream refuses a second listener even after
    // the first has cancelled.
    if (!broadcast_ && listenedOnce_) throw StateError("Stream has already been listened to");
    listenedOnce_ = true;
    if (broadcast_ && closed_) {
      // A listener that comes after a broadcast stream has closed gets only the done event and is
      // never added to the list.
      dispatch(listener, StreamEvent<T>(StreamDone{}));
    } else {
      listeners_.push_back(listener);
      // Buffered events are replayed in the order they were added, and before onListen, so a
      // producer started there comes after them.
      auto pending = std::move(buffer_);
      buffer_.clear();
      for (auto& event : pending) dispatch(listener, std::move(event));
      // Done was already among the replayed events, so no producer needs starting. Queued
      // deliveries hold the listener themselves and survive its removal here.
      if (closed_) {
        listeners_.clear();
      } else if (listeners_.size() == 1 && onListen) {
        onListen();
      }
    }
    return std::make_shared<Handle>(this->shared_from_this(), listener);
  }

  void add(StreamEvent<T> event) {
    if (closed_) throw StateError("Cannot add to a closed stream");
    if (std::holds_alternative<StreamDone>(event)) closed_ = true;
    // Buffering stops for good at the first listen. Once that listener has left, further events
    // find no targets and are dropped.
    if (!broadcast_ && !listenedOnce_) {
      buffer_.push_back(std::move(event));
      return;
    }
    // Iterates over a copy, because a synchronous listener may cancel or subscribe inside its
    // callback and so change `listeners_`.
    auto targets = listeners_;
    if (closed_) listeners_.clear();
    for (auto& listener : targets) dispatch(listener, event);
  }

  bool isClosed() const { return closed_; }
  bool hasListener() const { return !listeners_.empty(); }

  UniqueFunction<void()> onListen;
  UniqueFunction<void()> onCancel;

 private:
  // Holds both sides weakly, so keeping a subscription keeps neither the controller core nor the
  // listener's captured objects alive.
  class Handle final : public SubscriptionHandle {
   public:
    Handle(std::weak_ptr<ControllerCore> core, std::weak_ptr<StreamListener<T>> listener)
        : core_(std::move(core)), listener_(std::move(listener)) {}
    void cancel() override {
      auto listener = listener_.lock();
      if (!listener) return;
      // Remembers the state before clearing it, so that onCancel is reached only when a listener
      // leaves early and not after it has received done.
      bool wasActive = listener->active;
      listener->active = false;
      listener_.reset();
      if (auto core = core_.lock(); core && wasActive) core->removeListener(listener);
    }

   private:
    std::weak_ptr<ControllerCore> core_;
    std::weak_ptr<StreamListener<T>> listener_;
  };

  void removeListener(const std::shared_ptr<StreamListener<T>>& listener) {
    std::erase(listeners_, listener);
    // Runs synchronously inside cancel, once the last listener is gone; a broadcast stream with
    // others left keeps its producer going.
    if (listeners_.empty() && onCancel) onCancel();
  }

  // The queued task owns the listener and its own copy of the event, so both outlive removal from
  // the list; `active` is checked when the task runs, not when it is queued.
  void dispatch(const std::shared_ptr<StreamListener<T>>& listener, StreamEvent<T> event) {
    if (sync_) {
      deliverNow(*listener, event);
      return;
    }
    EventLoop::current().postMicrotask(
        [listener, event = std::move(event)] { deliverNow(*listener, event); }, listener->context);
  }

  bool broadcast_;
  bool sync_;
  bool listenedOnce_ = false;
  bool closed_ = false;
  std::vector<std::shared_ptr<StreamListener<T>>> listeners_;
  std::deque<StreamEvent<T>> buffer_;
};

// A stream derived from another by a function on each event.
template <class T, class R>
class TransformedSource final : public StreamSource<R> {
 public:
  using Forward = std::function<void(const T&, StreamListener<R>&)>;
  TransformedSource(std::shared_ptr<StreamSource<T>> parent, Forward forward)
      : parent_(std::move(parent)), forward_(std::move(forward)) {}
  bool isBroadcast() const override { return parent_->isBroadcast(); }
  // Each listen builds a separate upstream listener with its own copy of the transform, so state
  // inside the function is not shared between listeners. That upstream listener is what keeps
  // `downstream` alive.
  std::shared_ptr<SubscriptionHandle> listen(std::shared_ptr<StreamListener<R>> downstream) override {
    auto upstream = std::make_shared<StreamListener<T>>();
    upstream->context = downstream->context;
    upstream->onData = [downstream, forward = forward_](const T& value) {
      if (!downstream->active) return;
      try {
        forward(value, *downstream);
      } catch (...) {
        // Catches what the transform throws and also what the downstream onData it calls throws.
        // Either becomes an error event, and the stream continues with the next value.
        deliverNow(*downstream, StreamEvent<R>(std::current_exception()));
      }
    };
    upstream->onError = [downstream](std::exception_ptr error) {
      deliverNow(*downstream, StreamEvent<R>(std::move(error)));
    };
    upstream->onDone = [downstream] { deliverNow(*downstream, StreamEvent<R>(StreamDone{})); };
    return std::make_shared<ChainedHandle>(parent_->listen(upstream), downstream);
  }

 private:
  class ChainedHandle final : public SubscriptionHandle {
   public:
    ChainedHandle(std::shared_ptr<SubscriptionHandle> upstream, std::weak_ptr<StreamListener<R>> downstream)
        : upstream_(std::move(upstream)), downstream_(std::move(downstream)) {}
    void cancel() override {
      // Silences the downstream first, so nothing reaches it while the upstream cancel runs a
      // producer's onCancel.
      if (auto downstream = downstream_.lock()) downstream->active = false;
      if (upstream_) upstream_->cancel();
      upstream_.reset();
    }

   private:
    std::shared_ptr<SubscriptionHandle> upstream_;
    std::weak_ptr<StreamListener<R>> downstream_;
  };

  std::shared_ptr<StreamSource<T>> parent_;
  Forward forward_;
};

}  // namespace detail

// Cancels on destruction. A stream's events stop once it is cancelled, also
// events already queued for delivery.
class [[nodiscard]] StreamSubscription {
 public:
  StreamSubscription() = default;
  explicit StreamSubscription(std::shared_ptr<detail::SubscriptionHandle> handle) : handle_(std::move(handle)) {}
  StreamSubscription(StreamSubscription&&) noexcept = default;
  // The old subscription is cancelled before the new handle is taken over; the self-check keeps a
  // self-move from cancelling the live one.
  StreamSubscription& operator=(StreamSubscription&& other) noexcept {
    if (this != &other) {
      cancel();
      handle_ = std::move(other.handle_);
    }
    return *this;
  }
  ~StreamSubscription() { cancel(); }
  void cancel() {
    if (handle_) handle_->cancel();
    handle_.reset();
  }
  // Tells only whether a handle is held: it stays true after the stream has ended, until cancel or
  // a move empties it.
  bool isListening() const { return handle_ != nullptr; }

 private:
  std::shared_ptr<detail::SubscriptionHandle> handle_;
};

// What a generator body uses to emit; `stop()` tells it the listener left.
template <class T>
class StreamEmitter {
 public:
  StreamEmitter(std::shared_ptr<detail::ControllerCore<T>> core, CancellationToken stop)
      : core_(std::move(core)), stop_(std::move(stop)) {}
  void emit(T value) const {
    // Values emitted after the end or after the listener left are dropped silently, where a plain
    // add on a closed core would throw StateError.
    if (!core_->isClosed() && !stop_.isCancelled()) core_->add(detail::StreamEvent<T>(std::move(value)));
  }
  void emitError(std::exception_ptr error) const {
    if (!core_->isClosed() && !stop_.isCancelled()) core_->add(detail::StreamEvent<T>(std::move(error)));
  }
  const CancellationToken& stop() const { return stop_; }
  bool isStopped() const { return stop_.isCancelled(); }

 private:
  std::shared_ptr<detail::ControllerCore<T>> core_;
  CancellationToken stop_;
};

// A sequence of events over time: data, errors (which do not end the stream)
// and done. Single-listener streams buffer until listened to; broadcast
// streams drop events nobody listens to. Listeners are called through the
// microtask queue unless the controller was made synchronous.
template <class T>
class Stream {
 public:
  Stream() = default;
  explicit Stream(std::shared_ptr<detail::StreamSource<T>> source) : source_(std::move(source)) {}

  bool valid() const { return source_ != nullptr; }
  bool isBroadcast() const { return source_->isBroadcast(); }

  // The result must be stored, since a discarded subscription is destroyed at once and cancels the
  // listener. Without onError, error events are logged.
  StreamSubscription listen(UniqueFunction<void(const T&)> onData,
                            UniqueFunction<void(std::exception_ptr)> onError = nullptr,
                            UniqueFunction<void()> onDone = nullptr) const {
    auto listener = std::make_shared<detail::StreamListener<T>>();
    listener->onData = std::move(onData);
    listener->onError = std::move(onError);
    listener->onDone = std::move(onDone);
    return StreamSubscription(source_->listen(std::move(listener)));
  }

  template <class F, class R = std::invoke_result_t<F&, const T&>>
  Stream<R> map(F transform) const {
    auto forward = [transform = std::move(transform)](const T& value, detail::StreamListener<R>& out) mutable {
      detail::deliverNow(out, detail::StreamEvent<R>(transform(value)));
    };
    return Stream<R>(std::make_shared<detail::TransformedSource<T, R>>(source_, std::move(forward)));
  }

  template <class F>
  Stream<T> where(F keep) const {
    // Only data passes through the predicate; errors and done go on unchanged. With a test for
    // even numbers, 1, 2, 3, done arrives as 2, done.
    auto forward = [keep = std::move(keep)](const T& value, detail::StreamListener<T>& out) mutable {
      if (keep(value)) detail::deliverNow(out, detail::StreamEvent<T>(value));
    };
    return Stream<T>(std::make_shared<detail::TransformedSource<T, T>>(source_, std::move(forward)));
  }

  // The first data event; its error if an error comes first; StateError when
  // the stream ends empty.
  Task<T> first() const;

  // A stream whose body runs when it is listened to; the stream ends when the
  // body returns, and an error thrown by the body becomes an error event.
  static Stream generate(std::function<Task<void>(StreamEmitter<T>)> body);
  static Stream fromValues(std::vector<T> values);

 private:
  std::shared_ptr<detail::StreamSource<T>> source_;
};

template <class T>
class StreamController {
 public:
  explicit StreamController(bool broadcast = false, bool sync = false)
      : core_(std::make_shared<detail::ControllerCore<T>>(broadcast, sync)) {}
  static StreamController broadcast(bool sync = false) { return StreamController(true, sync); }

  Stream<T> stream() const { return Stream<T>(core_); }
  // Throws StateError once the stream is closed, unlike close, which may be repeated.
  void add(T value) const { core_->add(detail::StreamEvent<T>(std::move(value))); }
  void addError(std::exception_ptr error) const { core_->add(detail::StreamEvent<T>(std::move(error))); }
  // Ends the stream; a second close does nothing.
  void close() const {
    if (!core_->isClosed()) core_->add(detail::StreamEvent<T>(detail::StreamDone{}));
  }
  bool isClosed() const { return core_->isClosed(); }
  bool hasListener() const { return core_->hasListener(); }
  void setOnListen(UniqueFunction<void()> callback) const { core_->onListen = std::move(callback); }
  void setOnCancel(UniqueFunction<void()> callback) const { core_->onCancel = std::move(callback); }

 private:
  std::shared_ptr<detail::ControllerCore<T>> core_;
};

// Pulls events one at a time from a coroutine:
//   while (co_await it.moveNext()) use(it.current());
// moveNext rethrows an error event; the iterator can go on after it.
template <class T>
class StreamIterator {
 public:
  // Subscribes at once, so events collect in the queue before the first moveNext. The callbacks
  // capture the shared state and not `this`, so moving the iterator does not disturb them.
  explicit StreamIterator(const Stream<T>& stream) : state_(std::make_shared<State>()) {
    auto state = state_;
    subscription_ = stream.listen([state](const T& value) { state->push(detail::StreamEvent<T>(value)); },
                                  [state](std::exception_ptr error) { state->push(detail::StreamEvent<T>(error)); },
                                  [state] { state->push(detail::StreamEvent<T>(detail::StreamDone{})); });
  }

  // Allows one pending call at a time, because a second would replace the completer that the first
  // is waiting on.
  Task<bool> moveNext() {
    // This local copy keeps the state alive across the await, even if the iterator is destroyed
    // meanwhile.
    auto state = state_;
    if (state->queue.empty() && !state->done) {
      state->waiting.emplace();
      co_await state->waiting->future();
      state->waiting.reset();
    }
    if (state->queue.empty()) co_return false;
    auto event = std::move(state->queue.front());
    state->queue.pop_front();
    // The event has already left the queue, so the next moveNext carries on with the one after the
    // error.
    if (auto* error = std::get_if<1>(&event)) std::rethrow_exception(*error);
    if (std::holds_alternative<detail::StreamDone>(event)) co_return false;
    state->current = std::move(std::get<0>(event));
    co_return true;
  }
  // Requires that a moveNext has returned true; the next successful one overwrites the value
  // behind this reference.
  const T& current() const { return *state_->current; }
  void cancel() { subscription_.cancel(); }

 private:
  struct State {
    std::deque<detail::StreamEvent<T>> queue;
    std::optional<T> current;
    std::optional<Completer<void>> waiting;
    bool done = false;
    void push(detail::StreamEvent<T> event) {
      if (std::holds_alternative<detail::StreamDone>(event)) done = true;
      queue.push_back(std::move(event));
      // The waiter resumes through a microtask, so several events can arrive before it runs.
      // tryComplete ignores the later ones, where complete would throw.
      if (waiting) waiting->tryComplete();
    }
  };
  std::shared_ptr<State> state_;
  StreamSubscription subscription_;
};

template <class T>
Task<T> Stream<T>::first() const {
  struct Outcome {
    Completer<T> result;
    StreamSubscription subscription;
  };
  auto outcome = std::make_shared<Outcome>();
  // The callbacks hold the outcome weakly, so destroying the coroutine frees it and thereby
  // cancels the subscription.
  std::weak_ptr<Outcome> weak = outcome;
  outcome->subscription = listen(
      [weak](const T& value) {
        // Only the first event wins. A synchronous source may deliver inside listen, before
        // `subscription` is assigned; cancel then does nothing, and tryComplete rejects whatever
        // follows.
        if (auto o = weak.lock(); o && o->result.tryComplete(value)) o->subscription.cancel();
      },
      [weak](std::exception_ptr error) {
        if (auto o = weak.lock(); o && o->result.tryCompleteError(error)) o->subscription.cancel();
      },
      [weak] {
        if (auto o = weak.lock()) o->result.tryCompleteError(std::make_exception_ptr(StateError("No element")));
      });
  co_return co_await outcome->result.future();
}

template <class T>
Stream<T> Stream<T>::generate(std::function<Task<void>(StreamEmitter<T>)> body) {
  auto core = std::make_shared<detail::ControllerCore<T>>(false, false);
  auto stop = std::make_shared<CancellationSource>();
  // The core owns onListen, so a strong reference captured there would form a cycle and the core
  // would never be freed.
  std::weak_ptr<detail::ControllerCore<T>> weakCore = core;
  core->onListen = [weakCore, stop, body = std::move(body)] {
    auto core = weakCore.lock();
    if (!core) return;
    // Captures nothing and takes its inputs as parameters, which are copied into the coroutine
    // frame. They therefore outlive this lambda, and the core stays alive while the body runs.
    auto run = [](std::shared_ptr<detail::ControllerCore<T>> core, std::shared_ptr<CancellationSource> stop,
                  std::function<Task<void>(StreamEmitter<T>)> body) -> Task<void> {
      try {
        co_await body(StreamEmitter<T>(core, stop->token()));
      } catch (...) {
        if (!core->isClosed() && !stop->isCancelled()) {
          core->add(detail::StreamEvent<T>(std::current_exception()));
        }
      }
      // Also reached after a failure, so a body that throws yields an error event and then done.
      if (!core->isClosed()) core->add(detail::StreamEvent<T>(detail::StreamDone{}));
    };
    spawn(run(core, stop, body), "stream generator");
  };
  core->onCancel = [stop] { stop->cancel(); };
  return Stream<T>(core);
}

template <class T>
Stream<T> Stream<T>::fromValues(std::vector<T> values) {
  // With no listener yet, everything is buffered: {1, 2} is stored as 1, 2, done and replayed on
  // listen. The returned stream shares the core, so it outlives this local controller.
  StreamController<T> controller;
  // auto&& also binds the proxies of std::vector<bool>.
  for (auto&& value : values) controller.add(T(std::move(value)));
  controller.close();
  return controller.stream();
}

}  // namespace vessa
