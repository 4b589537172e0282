#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/async/clock.h"
#include "core/base/errors.h"
#include "core/text/hashing.h"
#include "core/async/timer.h"
#include "core/memory/unique_function.h"
#include "core/memory/weak_ref.h"

namespace vessa {

class ProviderContainer;
class ProviderElement;
class Ref;

namespace detail {

// The key a family member was made with, compared and hashed by value.
class FamilyArgument {
 public:
  virtual ~FamilyArgument() = default;
  virtual bool equals(const FamilyArgument& other) const = 0;
  virtual std::size_t hash() const = 0;
  virtual const std::type_info& type() const = 0;
};

template <class K>
class TypedFamilyArgument final : public FamilyArgument {
 public:
  explicit TypedFamilyArgument(K key) : key(std::move(key)) {}
  bool equals(const FamilyArgument& other) const override {
    if (other.type() != typeid(K)) return false;
    return static_cast<const TypedFamilyArgument&>(other).key == key;
  }
  std::size_t hash() const override { return KeyHash<K>{}(key); }
  const std::type_info& type() const override { return typeid(K); }
  K key;
};

}  // namespace detail

// Identity of a provider: the declared provider or family it comes from, and
// for a family member its key.
struct ProviderKey {
  const void* origin = nullptr;
  std::shared_ptr<const detail::FamilyArgument> argument;

  friend bool operator==(const ProviderKey& a, const ProviderKey& b) {
    if (a.origin != b.origin) return false;
    if (!a.argument || !b.argument) return a.argument == b.argument;
    return a.argument->equals(*b.argument);
  }
  std::size_t hash() const {
    std::size_t seed = std::hash<const void*>{}(origin);
    if (argument) hashCombine(seed, argument->hash());
    return seed;
  }
};

// Whether and when a failed provider is built again: given how many retries
// already ran and the error, the delay before the next one, or none to let
// the error stand. A success resets the count.
using RetryPolicy = std::function<std::optional<Duration>(int retryCount, const std::exception_ptr& error)>;

// The container's default: 200 ms doubling up to 6.4 s, at most 10 retries.
std::optional<Duration> defaultRetryPolicy(int retryCount, const std::exception_ptr& error);
// For providers whose failures are facts, not transient.
std::optional<Duration> noRetryPolicy(int retryCount, const std::exception_ptr& error);

struct ProviderOptions {
  // Disposed once nothing watches or listens to it (and no keep-alive link is
  // open), instead of living as long as the container.
  bool autoDispose = false;
  // Empty: the container's retry policy.
  RetryPolicy retry;
};

using HeldValue = std::shared_ptr<const void>;

// What a provider declaration gives the container: a name, an identity and a
// way to make the element that holds its state.
class ProviderDefinition {
 public:
  ProviderDefinition(std::string name, ProviderOptions options) : name_(std::move(name)), options_(options) {}
  virtual ~ProviderDefinition() = default;
  const std::string& name() const { return name_; }
  const ProviderOptions& options() const { return options_; }
  virtual std::unique_ptr<ProviderElement> createElement() const = 0;

 private:
  std::string name_;
  ProviderOptions options_;
};

class ProviderBase {
 public:
  ProviderBase(ProviderKey key, std::shared_ptr<const ProviderDefinition> definition)
      : key_(std::move(key)), definition_(std::move(definition)) {}
  const ProviderKey& key() const { return key_; }
  const std::shared_ptr<const ProviderDefinition>& definition() const { return definition_; }
  const std::string& name() const { return definition_->name(); }

 protected:
  ProviderKey key_;
  std::shared_ptr<const ProviderDefinition> definition_;
};

// Replaces what a provider (or a whole family) builds, for one container.
struct ProviderOverride {
  const void* origin = nullptr;
  std::function<std::shared_ptr<const ProviderDefinition>(const ProviderKey&)> replace;
};

// A derived read of a provider: one field of its value, its notifier, its
// current future. Watchers of a facet rebuild only when the facet's result
// changes by ==.
template <class R>
struct Facet {
  ProviderBase provider;
  std::function<R(ProviderElement&)> extract;
};

namespace detail {
struct RefState {
  ProviderElement* element = nullptr;
};
struct ListenerEntry {
  ProviderElement* target = nullptr;
  ProviderElement* owner = nullptr;  // the element whose ref.listen made it, if any
  std::function<void(const HeldValue& previous, const HeldValue& next)> onChange;
};
struct DependencyEdge {
  ProviderElement* dependent = nullptr;
  ProviderElement* target = nullptr;
  // For facets: recomputes and says whether the watched result changed.
  std::function<bool()> changed;
};
}  // namespace detail

// An open link that keeps an auto-dispose provider alive until closed. It is
// closed too when its provider rebuilds.
class KeepAliveLink {
 public:
  KeepAliveLink() = default;
  KeepAliveLink(std::shared_ptr<bool> open, std::weak_ptr<detail::RefState> ref)
      : open_(std::move(open)), ref_(std::move(ref)) {}
  void close();

 private:
  std::shared_ptr<bool> open_;
  std::weak_ptr<detail::RefState> ref_;
};

// Closing it (or destroying it) stops the callback and lets an auto-dispose
// provider go.
class [[nodiscard]] ProviderSubscription {
 public:
  ProviderSubscription() = default;
  explicit ProviderSubscription(std::weak_ptr<detail::ListenerEntry> entry) : entry_(std::move(entry)) {}
  ProviderSubscription(ProviderSubscription&&) noexcept = default;
  ProviderSubscription& operator=(ProviderSubscription&& other) noexcept {
    if (this != &other) {
      close();
      entry_ = std::move(other.entry_);
    }
    return *this;
  }
  ~ProviderSubscription() { close(); }
  void close();
  bool isOpen() const { return !entry_.expired(); }

 private:
  std::weak_ptr<detail::ListenerEntry> entry_;
};

// The state of one provider in one container.
class ProviderElement {
 public:
  virtual ~ProviderElement();

  const std::string& name() const { return definition_->name(); }
  bool isAutoDispose() const { return definition_->options().autoDispose; }
  bool isMounted() const { return mounted_; }
  ProviderContainer& container() { return *container_; }

  // The held value after bringing the element up to date; rethrows a
  // synchronous build failure.
  const HeldValue& readHeld();
  const HeldValue& heldNow() const { return held_; }

  // Replaces the held value and, when its identity changed, tells listeners
  // and marks watchers for rebuild.
  void setHeld(HeldValue value);
  void setBuildError(std::exception_ptr error);

  // Runs dispose callbacks, ends the current ref and schedules a rebuild.
  void invalidate();

  // A build failed: asks the retry policy and, when it gives a delay, builds
  // again after it. True when a retry is pending.
  bool scheduleRetry(const std::exception_ptr& error);
  // A build succeeded: the next failure starts counting retries from zero.
  void resetRetries() { retryCount_ = 0; }
  bool isRetryPending() const { return retryTimer_.isActive(); }

 protected:
  ProviderElement() = default;
  // Computes the first value (or a new one after invalidation) through setHeld.
  virtual void build(Ref ref) = 0;
  // Called once when the element leaves the container.
  virtual void unmount() {}

 private:
  friend class ProviderContainer;
  friend class Ref;
  friend class KeepAliveLink;
  friend class ProviderSubscription;

  void rebuild();
  void runDisposeCallbacks();
  void clearDependencies();
  void notifyChanged(const HeldValue& previous);
  bool isObserved() const;
  bool canBeDisposed() const;

  ProviderContainer* container_ = nullptr;
  ProviderKey key_;
  std::shared_ptr<const ProviderDefinition> definition_;
  std::uint64_t order_ = 0;
  bool mounted_ = true;
  bool dirty_ = true;
  bool building_ = false;
  bool builtValueSet_ = false;
  HeldValue held_;
  std::exception_ptr buildError_;
  std::shared_ptr<detail::RefState> refState_;
  std::vector<UniqueFunction<void()>> disposeCallbacks_;
  std::vector<std::shared_ptr<bool>> keepAliveLinks_;
  std::vector<std::unique_ptr<detail::DependencyEdge>> dependencies_;
  std::vector<detail::DependencyEdge*> dependents_;
  std::vector<std::shared_ptr<detail::ListenerEntry>> listeners_;
  std::vector<ProviderSubscription> ownSubscriptions_;
  int retryCount_ = 0;
  Timer retryTimer_;
};

// The one provider container of the application (or of a test). Main-loop
// thread only; every entry point asserts it.
class ProviderContainer {
 public:
  explicit ProviderContainer(std::vector<ProviderOverride> overrides = {}, RetryPolicy retry = defaultRetryPolicy);
  ~ProviderContainer();
  ProviderContainer(const ProviderContainer&) = delete;
  ProviderContainer& operator=(const ProviderContainer&) = delete;

  template <class P>
  typename P::Read read(const P& provider) {
    return P::fromHeld(element(provider).readHeld());
  }
  template <class R>
  R read(const Facet<R>& facet) {
    auto& target = element(facet.provider);
    target.readHeld();
    return facet.extract(target);
  }

  // Calls `onChange(previous, next)` each time the value changes identity;
  // with fireImmediately also once now, with no previous value.
  template <class P>
  ProviderSubscription listen(
      const P& provider,
      std::function<void(const std::optional<typename P::Read>& previous, const typename P::Read& next)> onChange,
      bool fireImmediately = false) {
    auto& target = element(provider);
    auto callback = [onChange](const HeldValue& previous, const HeldValue& next) {
      std::optional<typename P::Read> before;
      if (previous) before = P::fromHeld(previous);
      onChange(before, P::fromHeld(next));
    };
    return addListener(target, nullptr, std::move(callback), fireImmediately);
  }
  template <class R>
  ProviderSubscription listen(const Facet<R>& facet,
                              std::function<void(const std::optional<R>& previous, const R& next)> onChange,
                              bool fireImmediately = false) {
    auto& target = element(facet.provider);
    return addFacetListener(target, nullptr, facet, std::move(onChange), fireImmediately);
  }

  template <class P>
  void invalidate(const P& provider) {
    if (auto* found = find(provider.key())) found->invalidate();
  }
  bool exists(const ProviderBase& provider) const { return find(provider.key()) != nullptr; }
  std::size_t size() const { return elements_.size(); }

  // Runs pending rebuilds and disposals now instead of in the next microtask.
  void flush();

  // The element of a provider, created and built on first use.
  ProviderElement& element(const ProviderBase& provider);

 private:
  friend class ProviderElement;
  friend class Ref;
  friend class ProviderSubscription;
  friend class KeepAliveLink;

  ProviderElement* find(const ProviderKey& key) const;
  void scheduleFlush();
  void scheduleRebuild(ProviderElement& element);
  void scheduleDisposeCheck(ProviderElement& element);
  void dispose(ProviderElement& element);
  ProviderSubscription addListener(ProviderElement& target, ProviderElement* owner,
                                   std::function<void(const HeldValue&, const HeldValue&)> onChange,
                                   bool fireImmediately);
  template <class R>
  ProviderSubscription addFacetListener(ProviderElement& target, ProviderElement* owner, const Facet<R>& facet,
                                        std::function<void(const std::optional<R>&, const R&)> onChange,
                                        bool fireImmediately) {
    target.readHeld();
    auto last = std::make_shared<R>(facet.extract(target));
    auto extract = facet.extract;
    auto* targetPtr = &target;
    auto callback = [last, extract, targetPtr, onChange](const HeldValue&, const HeldValue&) {
      R next = extract(*targetPtr);
      if (next == *last) return;
      std::optional<R> previous(std::move(*last));
      *last = next;
      onChange(previous, next);
    };
    auto subscription = addListener(target, owner, std::move(callback), false);
    if (fireImmediately) onChange(std::nullopt, *last);
    return subscription;
  }
  void assertMainThread(const char* what) const;

  std::unordered_map<const void*, ProviderOverride> overrides_;
  RetryPolicy defaultRetry_;
  std::unordered_map<ProviderKey, std::unique_ptr<ProviderElement>, KeyHash<ProviderKey>> elements_;
  std::uint64_t nextOrder_ = 0;
  std::vector<ProviderElement*> pendingRebuilds_;
  std::vector<ProviderElement*> pendingDisposeChecks_;
  bool flushScheduled_ = false;
  bool disposing_ = false;
  std::thread::id ownerThread_;
  WeakRefFactory<ProviderContainer> weak_{this};
};

// What a provider's build gets: access to other providers, with the
// dependencies it watches re-collected at every build. A Ref stays valid
// (mounted) until its provider rebuilds or is disposed; coroutines keep it by
// value and check `mounted()` after each await.
class Ref {
 public:
  explicit Ref(std::shared_ptr<detail::RefState> state) : state_(std::move(state)) {}

  bool mounted() const { return state_ && state_->element != nullptr; }
  ProviderContainer& container() const { return self().container(); }

  template <class P>
  typename P::Read watch(const P& provider) const {
    auto& target = self().container().element(provider);
    const HeldValue& held = target.readHeld();
    addDependency(target, nullptr);
    return P::fromHeld(held);
  }
  template <class R>
  R watch(const Facet<R>& facet) const {
    auto& target = self().container().element(facet.provider);
    target.readHeld();
    auto last = std::make_shared<R>(facet.extract(target));
    auto extract = facet.extract;
    auto* targetPtr = &target;
    addDependency(target, [last, extract, targetPtr] {
      R next = extract(*targetPtr);
      if (next == *last) return false;
      *last = std::move(next);
      return true;
    });
    return *last;
  }
  template <class P>
  typename P::Read read(const P& provider) const {
    return self().container().read(provider);
  }
  template <class R>
  R read(const Facet<R>& facet) const {
    return self().container().read(facet);
  }
  // A listener that is closed when this provider rebuilds or is disposed.
  template <class P>
  void listen(const P& provider,
              std::function<void(const std::optional<typename P::Read>&, const typename P::Read&)> onChange,
              bool fireImmediately = false) const {
    auto& owner = self();
    owner.ownSubscriptions_.push_back(owner.container().listen(provider, std::move(onChange), fireImmediately));
  }
  template <class R>
  void listen(const Facet<R>& facet, std::function<void(const std::optional<R>&, const R&)> onChange,
              bool fireImmediately = false) const {
    auto& owner = self();
    owner.ownSubscriptions_.push_back(owner.container().listen(facet, std::move(onChange), fireImmediately));
  }
  template <class P>
  void invalidate(const P& provider) const {
    self().container().invalidate(provider);
  }
  void invalidateSelf() const { self().invalidate(); }
  // Runs when the provider rebuilds or is disposed, in registration order.
  void onDispose(UniqueFunction<void()> callback) const;
  KeepAliveLink keepAlive() const;

 private:
  ProviderElement& self() const;
  void addDependency(ProviderElement& target, std::function<bool()> changed) const;

  std::shared_ptr<detail::RefState> state_;
};

}  // namespace vessa
