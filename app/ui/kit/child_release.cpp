#include "ui/kit/child_release.h"

#include <glibmm/main.h>
#include <gtkmm/container.h>

#include <utility>

namespace vessa::ui {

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
  idle_ = Glib::signal_idle().connect(
      [this] {
        freePending();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

void DeferredChildRelease::freePending() {
  for (auto* widget : std::exchange(pending_, {})) delete widget;
}

}  // namespace vessa::ui
