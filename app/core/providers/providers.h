#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/async/async_value.h"
#include "core/async/future.h"
#include "core/providers/provider_container.h"
#include "core/async/stream.h"
#include "core/async/task.h"

// The provider kinds. Declare each provider once, at file level:
//   inline const Provider<Database> databaseProvider("database", [](Ref ref) { ... });
//   inline const FutureProvider<std::string> installationIdProvider("installationId", ...);
//   inline const ProviderFamily<FutureProvider<Phase>, std::string> phaseProvider("phase", ...);
// A record value is declared as `Provider<const Record>`; a service object
// as `Provider<Service>`.

namespace vessa {

template <class T>
class Notifier;
template <class T>
class AsyncNotifier;

namespace detail {

template <class T>
concept EqualityComparable = requires(const T& a, const T& b) {
  { a == b } -> std::convertible_to<bool>;
};

// A new value equal to the held one keeps the held object, so watchers are
// not woken for a value that did not change.
template <class T>
std::shared_ptr<T> keepIdentityIfEqual(const HeldValue& held, std::shared_ptr<T> next) {
  if constexpr (EqualityComparable<T>) {
    if (held && next) {
      auto previous = std::const_pointer_cast<T>(std::static_pointer_cast<const T>(held));
      if (previous == next || *previous == *next) return previous;
    }
  }
  return next;
}

template <class Element, class BuildFn>
class KindDefinition final : public ProviderDefinition {
 public:
  KindDefinition(std::string name, ProviderOptions options, BuildFn build)
      : ProviderDefinition(std::move(name), options), build_(std::move(build)) {}
  std::unique_ptr<ProviderElement> createElement() const override { return std::make_unique<Element>(build_); }

 private:
  BuildFn build_;
};

template <class Fn, class Key>
struct FamilyBuildOf;
template <class R, class... Args, class Key>
struct FamilyBuildOf<std::function<R(Args...)>, Key> {
  using type = std::function<R(Args..., const Key&)>;
  static std::function<R(Args...)> bind(type build, Key key) {
    return [build = std::move(build), key = std::move(key)](Args... args) {
      return build(std::forward<Args>(args)..., key);
    };
  }
};

template <class T>
const AsyncValue<T>& asyncFromHeld(const HeldValue& held) {
  return *std::static_pointer_cast<const AsyncValue<T>>(held);
}

// What the asynchronous kinds share: a loading state that keeps the previous
// value, the outcome of one attempt turned into the held AsyncValue, retries,
// and a future that settles on the final outcome.
template <class T>
class AsyncElement : public ProviderElement {
 public:
  // Settles with the value, or with an error no retry follows; a rebuild
  // before that (a retry, a changed dependency) keeps the same one.
  Future<T> settledFuture() {
    readHeld();
    return settled_.future();
  }

 protected:
  const AsyncValue<T>& current() const { return asyncFromHeld<T>(heldNow()); }
  void set(AsyncValue<T> value) { setHeld(std::make_shared<const AsyncValue<T>>(std::move(value))); }

  void beginLoading() {
    auto loading = AsyncValue<T>::loading();
    if (heldNow()) loading = loading.withPrevious(current());
    set(loading);
    if (settled_.isCompleted()) settled_ = Completer<T>();
  }

  // Starts an attempt; its outcome becomes the state unless `ref` was
  // unmounted meanwhile (a newer build or disposal).
  template <class MakeTask>
  void runAttempt(const Ref& ref, MakeTask makeTask) {
    Future<T> attempt;
    try {
      attempt = makeTask().start();
    } catch (...) {
      attempt = Future<T>::fromError(std::current_exception());
    }
    attempt.onCompleteWith([this, ref](const Future<T>& future) {
      auto error = future.error();
      if (!ref.mounted()) return;
      if (error) {
        fail(error);
      } else {
        succeed(future.value());
      }
    });
  }

  void succeed(const T& value) {
    resetRetries();
    settled_.tryComplete(value);
    set(AsyncValue<T>::data(keepIdentityIfEqual<const T>(current().sharedValue(), std::make_shared<const T>(value))));
  }

  void fail(const std::exception_ptr& error) {
    bool retrying = scheduleRetry(error);
    if (!retrying && settled_.tryCompleteError(error)) (void)settled_.future().error();
    set(AsyncValue<T>::error(error).withPrevious(current()).withRetrying(retrying));
  }

  Completer<T> settled_;
};

}  // namespace detail

// Members shared by every kind: how one is declared, reading a field,
// overriding. `Build` is what the kind is declared with.
template <class Self, class Build>
class ProviderKind : public ProviderBase {
 public:
  using BuildFn = Build;

  // Declared at file level: the provider object is its own key.
  ProviderKind(std::string name, BuildFn build, ProviderOptions options = {})
      : ProviderBase(ProviderKey{this, nullptr}, makeDefinition(std::move(name), options, std::move(build))) {}
  // A family member, or a provider an override stands in for.
  ProviderKind(ProviderKey key, std::shared_ptr<const ProviderDefinition> definition)
      : ProviderBase(std::move(key), std::move(definition)) {}

  // A facet of the value; watchers rebuild only when it changes by ==.
  template <class F>
  auto select(F pick) const {
    using R = std::decay_t<std::invoke_result_t<F&, const typename Self::Read&>>;
    return Facet<R>{*this, [pick](ProviderElement& element) { return pick(Self::fromHeld(element.heldNow())); }};
  }

  template <class F>
  static std::shared_ptr<const ProviderDefinition> makeDefinition(std::string name, ProviderOptions options, F build) {
    using Definition = detail::KindDefinition<typename Self::Element, BuildFn>;
    return std::make_shared<Definition>(std::move(name), options, BuildFn(std::move(build)));
  }

  template <class F>
  ProviderOverride overrideWith(F replacement) const {
    BuildFn build = std::move(replacement);
    auto name = this->name();
    auto options = this->definition()->options();
    return ProviderOverride{key_.origin, [name, options, build](const ProviderKey&) {
                              return Self::makeDefinition(name, options, build);
                            }};
  }
};

namespace detail {

// The asynchronous kinds: read as an AsyncValue, and awaited through a
// future that each kind's element completes in its own way.
template <class Self, class T, class Build>
class AsyncProviderKind : public ProviderKind<Self, Build> {
 public:
  using Read = AsyncValue<T>;
  using ProviderKind<Self, Build>::ProviderKind;

  static Read fromHeld(const HeldValue& held) { return asyncFromHeld<T>(held); }

  Facet<Future<T>> future() const {
    return Facet<Future<T>>{
        *this, [](ProviderElement& element) { return static_cast<typename Self::Element&>(element).future(); }};
  }
};

template <class N>
std::shared_ptr<N> makeNotifier() {
  return std::make_shared<N>();
}

// The notifier kinds: a notifier of type N made by its default constructor
// unless another `create` is given, reachable through a facet.
template <class Self, class N, class Kind>
class NotifierProviderKind : public Kind {
 public:
  using Kind::Kind;
  explicit NotifierProviderKind(std::string name, ProviderOptions options = {})
      : Kind(std::move(name), makeNotifier<N>, options) {}

  // The notifier object itself, to call its methods.
  Facet<std::shared_ptr<N>> notifier() const {
    return Facet<std::shared_ptr<N>>{
        *this, [](ProviderElement& element) { return static_cast<typename Self::Element&>(element).notifier(); }};
  }
};

// What a notifier knows of its provider: the element holding its state and
// the ref of the latest build.
class NotifierBinding {
 protected:
  const Ref& ref() const {
    if (!ref_) throw StateError("notifier used before its first build");
    return *ref_;
  }

 private:
  template <class T>
  friend class vessa::Notifier;
  template <class T>
  friend class vessa::AsyncNotifier;
  template <class N, class ElementBase>
  friend class NotifierElement;

  ProviderElement& element() const {
    if (!ref_ || !ref_->mounted()) throw StateError("notifier used after its provider was disposed");
    return *element_;
  }
  void bind(ProviderElement& element, const Ref& ref) {
    element_ = &element;
    ref_ = ref;
  }

  ProviderElement* element_ = nullptr;
  std::optional<Ref> ref_;
};

// The element of a notifier kind: one notifier for the element's life,
// made at the first build and bound to every build.
template <class N, class ElementBase>
class NotifierElement : public ElementBase {
 public:
  using CreateFn = std::function<std::shared_ptr<N>()>;
  explicit NotifierElement(CreateFn create) : create_(std::move(create)) {}

  std::shared_ptr<N> notifier() {
    this->readHeld();
    return notifier_;
  }

 protected:
  void bindNotifier(const Ref& ref) {
    if (!notifier_) notifier_ = create_();
    static_cast<NotifierBinding&>(*notifier_).bind(*this, ref);
  }

  std::shared_ptr<N> notifier_;

 private:
  CreateFn create_;
};

}  // namespace detail

// A value computed from other providers; rebuilt when a watched one changes.
template <class T>
class Provider : public ProviderKind<Provider<T>, std::function<std::shared_ptr<T>(Ref)>> {
  using Kind = ProviderKind<Provider<T>, std::function<std::shared_ptr<T>(Ref)>>;

 public:
  using Read = std::shared_ptr<T>;
  using typename Kind::BuildFn;
  using Kind::Kind;

  static Read fromHeld(const HeldValue& held) {
    return std::const_pointer_cast<T>(std::static_pointer_cast<const T>(held));
  }
  ProviderOverride overrideWithValue(std::shared_ptr<T> value) const {
    return this->overrideWith([value](Ref) { return value; });
  }

  class Element final : public ProviderElement {
   public:
    explicit Element(BuildFn build) : build_(std::move(build)) {}
    void build(Ref ref) override { setHeld(detail::keepIdentityIfEqual<T>(heldNow(), build_(ref))); }

   private:
    BuildFn build_;
  };
};

// The result of a coroutine, as an AsyncValue; a rebuild keeps the previous
// value while the new one loads.
template <class T>
class FutureProvider : public detail::AsyncProviderKind<FutureProvider<T>, T, std::function<Task<T>(Ref)>> {
  using Kind = detail::AsyncProviderKind<FutureProvider<T>, T, std::function<Task<T>(Ref)>>;

 public:
  using typename Kind::BuildFn;
  using Kind::Kind;

  ProviderOverride overrideWithValue(T value) const {
    return this->overrideWith([value](Ref) -> Task<T> { co_return value; });
  }

  class Element final : public detail::AsyncElement<T> {
   public:
    explicit Element(BuildFn build) : build_(std::move(build)) {}
    // Settles with the next value, or with an error that is not retried;
    // watchers rebuild when a new one begins after the previous settled.
    Future<T> future() { return this->settledFuture(); }
    void build(Ref ref) override {
      this->beginLoading();
      this->runAttempt(ref, [&] { return callKeepingAlive(build_, ref); });
    }

   private:
    BuildFn build_;
  };
};

// The latest event of a stream, as an AsyncValue; an error event keeps the
// previous value and the stream goes on.
template <class T>
class StreamProvider : public detail::AsyncProviderKind<StreamProvider<T>, T, std::function<Stream<T>(Ref)>> {
  using Kind = detail::AsyncProviderKind<StreamProvider<T>, T, std::function<Stream<T>(Ref)>>;

 public:
  using typename Kind::BuildFn;
  using Kind::Kind;

  class Element final : public detail::AsyncElement<T> {
   public:
    explicit Element(BuildFn build) : build_(std::move(build)) {}
    // Completes with the first value (or error) of the current build's stream.
    Future<T> future() {
      this->readHeld();
      return first_.future();
    }
    void build(Ref ref) override {
      this->beginLoading();
      first_ = Completer<T>();
      auto subscription = std::make_shared<StreamSubscription>();
      ref.onDispose([subscription] { subscription->cancel(); });
      auto first = first_;
      auto lastWasError = std::make_shared<bool>(false);
      auto onData = [this, ref, first, lastWasError](const T& value) {
        if (!ref.mounted()) return;
        *lastWasError = false;
        first.tryComplete(value);
        this->succeed(value);
      };
      auto onError = [this, ref, first, lastWasError](std::exception_ptr error) {
        if (!ref.mounted()) return;
        *lastWasError = true;
        if (first.tryCompleteError(error)) (void)first.future().error();
        this->set(AsyncValue<T>::error(error).withPrevious(this->current()));
      };
      // An error event leaves the stream running; only a stream that ended on
      // an error (or could not be made) is retried.
      auto onDone = [this, ref, lastWasError] {
        if (!ref.mounted() || !*lastWasError) return;
        if (this->scheduleRetry(this->current().error())) this->set(this->current().withRetrying(true));
      };
      try {
        *subscription = build_(ref).listen(onData, onError, onDone);
      } catch (...) {
        onError(std::current_exception());
        onDone();
      }
    }

   private:
    BuildFn build_;
    Completer<T> first_;
  };
};

// Mutable state with a build step. The state is written only through the
// notifier; a state equal to the current one is not a change.
template <class T>
class Notifier : public detail::NotifierBinding {
 public:
  using State = T;
  virtual ~Notifier() = default;

  // The first state, and the state after a watched provider changed.
  virtual T build() = 0;

  const T& state() const {
    auto held = element().heldNow();
    if (!held) throw StateError("notifier state read before its build finished");
    return *std::static_pointer_cast<const T>(held);
  }
  std::shared_ptr<const T> sharedState() const { return std::static_pointer_cast<const T>(element().heldNow()); }
  void setState(T value) { setState(std::make_shared<const T>(std::move(value))); }
  void setState(std::shared_ptr<const T> value) {
    element().setHeld(detail::keepIdentityIfEqual<const T>(element().heldNow(), std::move(value)));
  }
  template <class F>
  void update(F change) {
    setState(change(state()));
  }
};

template <class N>
class NotifierProvider
    : public detail::NotifierProviderKind<NotifierProvider<N>, N,
                                          ProviderKind<NotifierProvider<N>, std::function<std::shared_ptr<N>()>>> {
  using Kind = detail::NotifierProviderKind<NotifierProvider<N>, N,
                                            ProviderKind<NotifierProvider<N>, std::function<std::shared_ptr<N>()>>>;

 public:
  using T = typename N::State;
  using Read = std::shared_ptr<const T>;
  using Kind::Kind;

  static Read fromHeld(const HeldValue& held) { return std::static_pointer_cast<const T>(held); }

  class Element final : public detail::NotifierElement<N, ProviderElement> {
   public:
    using detail::NotifierElement<N, ProviderElement>::NotifierElement;
    void build(Ref ref) override {
      this->bindNotifier(ref);
      auto next = std::make_shared<const T>(this->notifier_->build());
      this->setHeld(detail::keepIdentityIfEqual<const T>(this->heldNow(), next));
    }
  };
};

// Mutable state that loads asynchronously: `build` yields the first value;
// afterwards the notifier sets states itself.
template <class T>
class AsyncNotifier : public detail::NotifierBinding {
 public:
  using State = T;
  virtual ~AsyncNotifier() = default;
  virtual Task<T> build() = 0;

  AsyncValue<T> state() const { return detail::asyncFromHeld<T>(element().heldNow()); }
  void setState(AsyncValue<T> value) { element().setHeld(std::make_shared<const AsyncValue<T>>(std::move(value))); }
  void setData(T value) { setState(AsyncValue<T>::data(std::move(value))); }
  // Settles with the build's value, or with an error no retry follows.
  Future<T> future() const { return future_; }

 private:
  template <class N>
  friend class AsyncNotifierProvider;
  Future<T> future_;
};

template <class N>
class AsyncNotifierProvider
    : public detail::NotifierProviderKind<
          AsyncNotifierProvider<N>, N,
          detail::AsyncProviderKind<AsyncNotifierProvider<N>, typename N::State, std::function<std::shared_ptr<N>()>>> {
  using Kind = detail::NotifierProviderKind<
      AsyncNotifierProvider<N>, N,
      detail::AsyncProviderKind<AsyncNotifierProvider<N>, typename N::State, std::function<std::shared_ptr<N>()>>>;

 public:
  using T = typename N::State;
  using Kind::Kind;

  class Element final : public detail::NotifierElement<N, detail::AsyncElement<T>> {
   public:
    using detail::NotifierElement<N, detail::AsyncElement<T>>::NotifierElement;
    Future<T> future() { return this->notifier()->future(); }
    void build(Ref ref) override {
      this->bindNotifier(ref);
      this->beginLoading();
      static_cast<AsyncNotifier<T>&>(*this->notifier_).future_ = this->settled_.future();
      // The notifier must outlive its build even if the provider goes first.
      this->runAttempt(ref, [&] { return callKeepingAlive([notifier = this->notifier_] { return notifier->build(); }); });
    }
  };
};

// Providers keyed by a value (text, tuple, or a record with == and hash()):
// `family(key)` is the provider for that key, the same one on every call.
template <class P, class Key>
class ProviderFamily {
 public:
  using Bind = detail::FamilyBuildOf<typename P::BuildFn, Key>;
  using BuildFn = typename Bind::type;

  ProviderFamily(std::string name, BuildFn build, ProviderOptions options = {})
      : name_(std::move(name)), options_(options), build_(std::move(build)) {}

  P operator()(Key key) const {
    auto argument = std::make_shared<detail::TypedFamilyArgument<Key>>(key);
    return P(ProviderKey{this, std::move(argument)}, P::makeDefinition(name_, options_, Bind::bind(build_, std::move(key))));
  }

  // Replaces the build of every member.
  ProviderOverride overrideWith(BuildFn build) const {
    auto name = name_;
    auto options = options_;
    return ProviderOverride{this, [name, options, build](const ProviderKey& key) {
                              const auto& argument =
                                  static_cast<const detail::TypedFamilyArgument<Key>&>(*key.argument);
                              return P::makeDefinition(name, options, Bind::bind(build, argument.key));
                            }};
  }

 private:
  std::string name_;
  ProviderOptions options_;
  BuildFn build_;
};

}  // namespace vessa
