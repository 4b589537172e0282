/*
 * Holds the process's lifecycle state and tells listeners when it changes. addListener hands back
 * a move-only Registration whose destruction removes the listener, so the caller must keep it for
 * as long as it wants calls.
 */
#include "core/app_lifecycle.h"

#include <vector>

namespace vessa {

const char* toString(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::resumed: return "resumed";
    case AppLifecycleState::inactive: return "inactive";
    case AppLifecycleState::hidden: return "hidden";
    case AppLifecycleState::paused: return "paused";
    case AppLifecycleState::detached: return "detached";
  }
  return "unknown";
}

AppLifecycleState lifecycleStateFor(bool windowMapped, bool windowFocused, bool shuttingDown) {
  // The order decides: shutting down wins over a focused window, and an unmapped window is hidden
  // even if focused.
  if (shuttingDown) return AppLifecycleState::detached;
  if (!windowMapped) return AppLifecycleState::hidden;
  return windowFocused ? AppLifecycleState::resumed : AppLifecycleState::inactive;
}

AppLifecycle::Registration::Registration(Registration&& other) noexcept
    : owner_(other.owner_), id_(other.id_) {
  // Leaves the moved-from object without an owner, so its destructor doesn't erase the listener.
  other.owner_ = nullptr;
}

AppLifecycle::Registration& AppLifecycle::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // Drops the listener held so far, which would otherwise stay registered with no handle to it.
    remove();
    owner_ = other.owner_;
    id_ = other.id_;
    other.owner_ = nullptr;
  }
  return *this;
}

AppLifecycle::Registration::~Registration() { remove(); }

void AppLifecycle::Registration::remove() {
  if (owner_ != nullptr) owner_->listeners_.erase(id_);
  owner_ = nullptr;
}

AppLifecycle& AppLifecycle::instance() {
  static AppLifecycle lifecycle;
  return lifecycle;
}

void AppLifecycle::set(AppLifecycleState state) {
  if (state_ == state) return;
  state_ = state;
  // A listener may remove itself or others while we walk the list.
  std::vector<std::uint64_t> ids;
  ids.reserve(listeners_.size());
  for (const auto& entry : listeners_) ids.push_back(entry.first);
  for (auto id : ids) {
    auto it = listeners_.find(id);
    if (it == listeners_.end()) continue;
    // Called through a copy, because a listener that removes itself destroys the stored function
    // while it runs.
    Listener listener = it->second;
    listener(state);
  }
}

AppLifecycle::Registration AppLifecycle::addListener(Listener listener) {
  // Ids only grow, so the map's key order is the order of adding.
  auto id = nextId_++;
  listeners_.emplace(id, std::move(listener));
  return Registration(this, id);
}

void AppLifecycle::resetForTest() {
  state_.reset();
  listeners_.clear();
}

}  // namespace vessa
