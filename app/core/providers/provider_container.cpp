/*
 * Builds provider values on demand, caches them per container, and rebuilds or frees them as their
 * dependencies and observers change. A read builds a stale element on the spot, and watching
 * another provider during that build links the two with an edge. A changed value calls listeners
 * at once but only queues watchers; a later flush rebuilds the observed ones and frees
 * auto-dispose elements nobody holds. The watching element owns its edges and the watched one its
 * listener entries, while the other side keeps raw or weak pointers.
 */
#include "core/providers/provider_container.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/async/event_loop.h"
#include "core/base/log.h"

namespace vessa {

void KeepAliveLink::close() {
  if (!open_ || !*open_) return;
  *open_ = false;
  if (auto ref = ref_.lock(); ref && ref->element) ref->element->container().scheduleDisposeCheck(*ref->element);
}

void ProviderSubscription::close() {
  auto entry = entry_.lock();
  entry_.reset();
  if (!entry || entry->target == nullptr) return;
  auto* target = entry->target;
  // Cleared before the erase because notifyChanged may be looping over a copy of the list; an
  // entry without a target is skipped there.
  entry->target = nullptr;
  std::erase(target->listeners_, entry);
  if (target->mounted_) target->container_->scheduleDisposeCheck(*target);
}

ProviderElement::~ProviderElement() = default;

const HeldValue& ProviderElement::readHeld() {
  container_->assertMainThread("provider read");
  if (!mounted_) throw StateError("provider " + name() + " was read after it was disposed");
  // Until this build has set a value, a read during it means the provider needs its own result, as
  // when A watches B and B watches A. After setHeld the fresh value may be read.
  if (building_ && !builtValueSet_) throw StateError("provider " + name() + " depends on itself");
  if (dirty_) rebuild();
  if (buildError_) std::rethrow_exception(buildError_);
  return held_;
}

void ProviderElement::setHeld(HeldValue value) {
  HeldValue previous = held_;
  bool hadError = buildError_ != nullptr;
  builtValueSet_ = true;
  held_ = std::move(value);
  buildError_ = nullptr;
  // Values compare by pointer, so an equal value in a new allocation still counts as a change.
  // Recovering from an error does too, whatever the pointers say.
  if (previous == held_ && !hadError) return;
  notifyChanged(previous);
}

void ProviderElement::setBuildError(std::exception_ptr error) {
  logFailure("provider " + name(), "build failed", error);
  scheduleRetry(error);
  builtValueSet_ = true;
  held_ = nullptr;
  buildError_ = std::move(error);
  // Listeners hear of values only; watchers rebuild and meet the error.
  for (auto* edge : std::vector<detail::DependencyEdge*>(dependents_)) {
    if (std::find(dependents_.begin(), dependents_.end(), edge) == dependents_.end()) continue;
    container_->scheduleRebuild(*edge->dependent);
  }
}

void ProviderElement::notifyChanged(const HeldValue& previous) {
  // The copy lets callbacks add or close subscriptions: a closed entry is skipped, a new one waits
  // for the next change.
  auto listeners = listeners_;
  for (auto& entry : listeners) {
    if (entry->target != this) continue;
    try {
      entry->onChange(previous, held_);
    } catch (...) {
      logFailure("provider " + name(), "listener failed", std::current_exception());
    }
  }
  // Selectors can run code that drops edges, which frees them, so each pointer is looked up in the
  // live list before it is used.
  for (auto* edge : std::vector<detail::DependencyEdge*>(dependents_)) {
    if (std::find(dependents_.begin(), dependents_.end(), edge) == dependents_.end()) continue;
    bool changed = true;
    try {
      changed = !edge->changed || edge->changed();
    } catch (...) {
      // A selector that throws cannot tell; let the watcher rebuild and see.
      changed = true;
    }
    if (changed) container_->scheduleRebuild(*edge->dependent);
  }
}

void ProviderElement::runDisposeCallbacks() {
  // Taken out first so that each callback runs once: the rebuild after invalidate() does not run
  // them again, and callbacks added meanwhile land in a fresh list.
  auto callbacks = std::move(disposeCallbacks_);
  disposeCallbacks_.clear();
  for (auto& callback : callbacks) {
    try {
      callback();
    } catch (...) {
      logFailure("provider " + name(), "dispose callback failed", std::current_exception());
    }
  }
}

void ProviderElement::clearDependencies() {
  auto edges = std::move(dependencies_);
  dependencies_.clear();
  for (auto& edge : edges) {
    auto* target = edge->target;
    // The watched side keeps a raw pointer, so it goes before the edge is freed at the end of this
    // method.
    std::erase(target->dependents_, edge.get());
    if (!container_->disposing_ && target->mounted_) container_->scheduleDisposeCheck(*target);
  }
}

void ProviderElement::invalidate() {
  if (!mounted_) return;
  if (building_) {
    // Finish this build first; the flush builds again.
    dirty_ = true;
    container_->scheduleRebuild(*this);
    return;
  }
  // Clean-up runs at once on the first call, ending the ref of the old build; repeated calls
  // before the rebuild only make sure it is queued.
  if (!dirty_) {
    dirty_ = true;
    runDisposeCallbacks();
    if (refState_) refState_->element = nullptr;
  }
  container_->scheduleRebuild(*this);
}

void ProviderElement::rebuild() {
  if (building_) throw StateError("provider " + name() + " depends on itself");
  building_ = true;
  builtValueSet_ = false;
  // Cleared before build(), not after, or an invalidation arriving during the build would be lost.
  dirty_ = false;
  retryTimer_.cancel();
  runDisposeCallbacks();
  if (refState_) refState_->element = nullptr;
  // Each build gets its own state: coroutines still holding the old Ref see mounted() turn false
  // for good, which reusing one object would undo.
  refState_ = std::make_shared<detail::RefState>();
  refState_->element = this;
  for (auto& link : keepAliveLinks_) *link = false;
  keepAliveLinks_.clear();
  ownSubscriptions_.clear();
  // Targets dropped here are only queued for a dispose check, so one that build() watches again
  // keeps its state.
  clearDependencies();
  try {
    build(Ref(refState_));
  } catch (...) {
    setBuildError(std::current_exception());
  }
  building_ = false;
  if (isAutoDispose()) container_->scheduleDisposeCheck(*this);
}

bool ProviderElement::isObserved() const { return !listeners_.empty() || !dependents_.empty(); }

bool ProviderElement::canBeDisposed() const {
  if (!isAutoDispose() || !mounted_ || building_ || isObserved()) return false;
  return std::none_of(keepAliveLinks_.begin(), keepAliveLinks_.end(), [](const auto& open) { return *open; });
}

std::optional<Duration> defaultRetryPolicy(int retryCount, const std::exception_ptr&) {
  if (retryCount >= 10) return std::nullopt;
  // Counts 0, 1 and 2 give 200, 400 and 800 ms; from count 5 on the delay stays at 6400 ms, and
  // count 10 ends the retries.
  return std::min<Duration>(milliseconds(200) * (1LL << std::min(retryCount, 5)), milliseconds(6400));
}

std::optional<Duration> noRetryPolicy(int, const std::exception_ptr&) { return std::nullopt; }

bool ProviderElement::scheduleRetry(const std::exception_ptr& error) {
  if (!mounted_ || container_->disposing_) return false;
  const auto& policy = definition_->options().retry ? definition_->options().retry : container_->defaultRetry_;
  std::optional<Duration> delay;
  try {
    delay = policy ? policy(retryCount_, error) : std::nullopt;
  } catch (...) {
    logFailure("provider " + name(), "retry policy failed", std::current_exception());
  }
  if (!delay) return false;
  // The timer dies with the element, so `this` is valid when it fires.
  retryTimer_ = Timer::oneShot(*delay, [this] {
    ++retryCount_;
    invalidate();
    // A retry is due even when nobody watches: someone may await the future.
    if (!isObserved()) {
      try {
        readHeld();
      } catch (...) {
        // The failure is the new state; the policy decides about the next retry.
      }
    }
  });
  return true;
}

ProviderContainer::ProviderContainer(std::vector<ProviderOverride> overrides, RetryPolicy retry)
    : defaultRetry_(std::move(retry)), ownerThread_(std::this_thread::get_id()) {
  for (auto& override : overrides) overrides_[override.origin] = std::move(override);
}

ProviderContainer::~ProviderContainer() {
  assertMainThread("ProviderContainer::~ProviderContainer");
  // Set first: from here element() throws and the schedule methods return, so callbacks cannot
  // create elements or queue work during the teardown.
  disposing_ = true;
  std::vector<ProviderElement*> all;
  all.reserve(elements_.size());
  for (auto& [key, element] : elements_) all.push_back(element.get());
  std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->order_ > b->order_; });
  for (auto* element : all) {
    element->mounted_ = false;
    element->retryTimer_.cancel();
    element->runDisposeCallbacks();
    if (element->refState_) element->refState_->element = nullptr;
    element->ownSubscriptions_.clear();
    element->unmount();
  }
  for (auto* element : all) {
    for (auto& entry : element->listeners_) entry->target = nullptr;
  }
  elements_.clear();
}

void ProviderContainer::assertMainThread(const char* what) const {
  if (std::this_thread::get_id() != ownerThread_) {
    std::fprintf(stderr, "%s: provider container used off the main thread\n", what);
    std::abort();
  }
}

ProviderElement* ProviderContainer::find(const ProviderKey& key) const {
  auto it = elements_.find(key);
  return it == elements_.end() ? nullptr : it->second.get();
}

// Finds or creates the element but does not build it: a new one starts dirty and its first
// readHeld() runs the build. An override takes effect at creation, and since it is found by
// origin, one for a family serves each member.
ProviderElement& ProviderContainer::element(const ProviderBase& provider) {
  assertMainThread("provider lookup");
  if (disposing_) throw StateError("provider " + provider.name() + " used while the container is disposed");
  if (auto* found = find(provider.key())) return *found;
  auto definition = provider.definition();
  if (auto it = overrides_.find(provider.key().origin); it != overrides_.end()) {
    definition = it->second.replace(provider.key());
  }
  auto created = definition->createElement();
  created->container_ = this;
  created->key_ = provider.key();
  created->definition_ = definition;
  created->order_ = nextOrder_++;
  auto& stored = elements_[provider.key()];
  stored = std::move(created);
  // Queues a first check, so an element that is read once, with no watcher, listener or keep-alive
  // link, goes away at the next flush.
  if (stored->isAutoDispose()) scheduleDisposeCheck(*stored);
  return *stored;
}

void ProviderContainer::scheduleFlush() {
  if (flushScheduled_ || disposing_) return;
  flushScheduled_ = true;
  // Holds the container weakly, so a microtask that outlives it does nothing.
  EventLoop::current().postMicrotask([weak = weak_.weakRef()] {
    if (weak) weak->flush();
  });
}

void ProviderContainer::scheduleRebuild(ProviderElement& element) {
  if (disposing_) return;
  element.dirty_ = true;
  if (std::find(pendingRebuilds_.begin(), pendingRebuilds_.end(), &element) == pendingRebuilds_.end()) {
    pendingRebuilds_.push_back(&element);
  }
  scheduleFlush();
}

void ProviderContainer::scheduleDisposeCheck(ProviderElement& element) {
  if (disposing_ || !element.isAutoDispose()) return;
  if (std::find(pendingDisposeChecks_.begin(), pendingDisposeChecks_.end(), &element) ==
      pendingDisposeChecks_.end()) {
    pendingDisposeChecks_.push_back(&element);
  }
  scheduleFlush();
}

void ProviderContainer::flush() {
  assertMainThread("ProviderContainer::flush");
  flushScheduled_ = false;
  // Each pass can queue more work. If A watches B and B watches C, all auto-dispose and otherwise
  // unobserved, letting A go frees A in one pass, B in the next and C in the third.
  while (!pendingRebuilds_.empty() || !pendingDisposeChecks_.empty()) {
    auto rebuilds = std::move(pendingRebuilds_);
    pendingRebuilds_.clear();
    // Older providers first: they are more often the dependencies.
    std::sort(rebuilds.begin(), rebuilds.end(), [](auto* a, auto* b) { return a->order_ < b->order_; });
    for (auto* element : rebuilds) {
      if (!element->mounted_ || !element->dirty_) continue;
      if (element->isObserved()) {
        element->rebuild();
      } else {
        // Nobody looks: build again on the next read, or go away.
        if (element->refState_ && !element->building_) {
          element->runDisposeCallbacks();
          element->refState_->element = nullptr;
        }
        scheduleDisposeCheck(*element);
      }
    }
    auto checks = std::move(pendingDisposeChecks_);
    pendingDisposeChecks_.clear();
    for (auto* element : checks) {
      if (element->canBeDisposed()) dispose(*element);
    }
  }
  flushScheduled_ = false;
}

// Unmounted first, so callbacks that read the element get an error and invalidate() is ignored.
// Both queues hold raw pointers and must forget the element before the final erase, which frees it
// and leaves the reference dangling.
void ProviderContainer::dispose(ProviderElement& element) {
  element.mounted_ = false;
  element.retryTimer_.cancel();
  element.runDisposeCallbacks();
  if (element.refState_) element.refState_->element = nullptr;
  for (auto& link : element.keepAliveLinks_) *link = false;
  element.ownSubscriptions_.clear();
  element.clearDependencies();
  element.unmount();
  std::erase(pendingRebuilds_, &element);
  std::erase(pendingDisposeChecks_, &element);
  elements_.erase(element.key_);
}

ProviderSubscription ProviderContainer::addListener(ProviderElement& target, ProviderElement* owner,
                                                    std::function<void(const HeldValue&, const HeldValue&)> onChange,
                                                    bool fireImmediately) {
  const HeldValue& current = target.readHeld();
  auto entry = std::make_shared<detail::ListenerEntry>();
  entry->target = &target;
  entry->owner = owner;
  entry->onChange = std::move(onChange);
  target.listeners_.push_back(entry);
  if (fireImmediately) entry->onChange(nullptr, current);
  return ProviderSubscription(entry);
}

ProviderElement& Ref::self() const {
  if (!mounted()) throw StateError("a provider's ref was used after the provider rebuilt or was disposed");
  return *state_->element;
}

void Ref::addDependency(ProviderElement& target, std::function<bool()> changed) const {
  auto& dependent = self();
  // Watching one provider twice needs a single plain edge, but a facet edge is added each time
  // because its check remembers its own last result.
  if (!changed) {
    for (auto& edge : dependent.dependencies_) {
      if (edge->target == &target && !edge->changed) return;
    }
  }
  auto edge = std::make_unique<detail::DependencyEdge>();
  edge->dependent = &dependent;
  edge->target = &target;
  edge->changed = std::move(changed);
  target.dependents_.push_back(edge.get());
  dependent.dependencies_.push_back(std::move(edge));
}

void Ref::onDispose(UniqueFunction<void()> callback) const { self().disposeCallbacks_.push_back(std::move(callback)); }

KeepAliveLink Ref::keepAlive() const {
  auto& element = self();
  // One flag shared by link and element: either side can end it, the link through close(), the
  // element on rebuild or disposal.
  auto open = std::make_shared<bool>(true);
  element.keepAliveLinks_.push_back(open);
  return KeepAliveLink(open, state_);
}

}  // namespace vessa
