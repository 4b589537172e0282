#include "ui/kit/child_release.h"

#include <glibmm/main.h>
#include <gtkmm/container.h>

#include <cstddef>
#include <utility>

#include "core/async/clock.h"
#include "core/async/event_loop.h"

namespace vessa::ui {

namespace {

constexpr Duration freeTimePerTurn = std::chrono::milliseconds(2);

}  // namespace

void releaseChild(Gtk::Container& parent, Gtk::Widget& child) {
  const bool managed = child.is_managed_();
  parent.remove(child);
  if (managed) delete &child;
}

DeferredChildRelease::~DeferredChildRelease() {
  idle_.disconnect();
  freePending();
}

void DeferredChildRelease::release(Gtk::Container& parent, Gtk::Widget& child) {
  const bool managed = child.is_managed_();
  parent.remove(child);
  if (!managed) return;
  pending_.push_back(&child);
  if (idle_.connected()) return;
  // Below drawing, a couple of milliseconds a turn: a list letting go of
  // large rows while it scrolls never holds back a frame that is due.
  idle_ = Glib::signal_idle().connect([this] { return freeSome(); }, Glib::PRIORITY_DEFAULT_IDLE);
}

bool DeferredChildRelease::freeSome() {
  if (!EventLoop::exists()) {
    freePending();
    return false;
  }
  const Clock& clock = EventLoop::current().clock();
  const MonoTime until = clock.monotonicNow() + freeTimePerTurn;
  // By index: freeing a child may let go of more into this list.
  std::size_t freed = 0;
  while (freed < pending_.size()) {
    delete pending_[freed++];
    if (clock.monotonicNow() >= until) break;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(freed));
  return !pending_.empty();
}

void DeferredChildRelease::freePending() {
  while (!pending_.empty()) {
    for (auto* widget : std::exchange(pending_, {})) delete widget;
  }
}

}  // namespace vessa::ui
