#pragma once

#include <sigc++/connection.h>

#include <vector>

namespace Gtk {
class Container;
class Widget;
}  // namespace Gtk

namespace vessa::ui {

// Takes `child` out of `parent` for good. gtkmm hands a managed child back
// to the caller when it leaves its container instead of freeing it, so a
// plain remove leaves it, and everything under it, alive; this frees it. A
// child that was never managed stays its owner's.
void releaseChild(Gtk::Container& parent, Gtk::Widget& child);

// The same for children whose own handler may be what releases them (a
// list row's click that empties the list): each is taken out at once and
// freed on the idle turns that follow, or when its owner, holding this,
// goes.
class DeferredChildRelease {
 public:
  DeferredChildRelease() = default;
  DeferredChildRelease(const DeferredChildRelease&) = delete;
  DeferredChildRelease& operator=(const DeferredChildRelease&) = delete;
  ~DeferredChildRelease();

  void release(Gtk::Container& parent, Gtk::Widget& child);

 private:
  // Frees children for a short while; true while some are left.
  bool freeSome();
  void freePending();

  std::vector<Gtk::Widget*> pending_;
  sigc::connection idle_;
};

}  // namespace vessa::ui
