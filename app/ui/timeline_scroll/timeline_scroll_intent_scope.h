#pragma once

#include <gtkmm/eventbox.h>

#include <functional>
#include <string>

#include "core/providers/listenable.h"

namespace vessa::ui {

// Lets a scrollable nested in the timeline tell it that the user is
// scrolling, so the timeline stops following the newest item.
class TimelineScrollIntentScope : public Gtk::EventBox, public Listenable {
 public:
  // `child` is managed. `identity` names the owner of the callback: a
  // rebuild that binds the same owner's callback again notifies no one.
  TimelineScrollIntentScope(Gtk::Widget& child, std::function<void()> markUserScroll, std::string identity = {});

  void setCallback(std::function<void()> markUserScroll, std::string identity = {});

  // Calls the nearest scope's callback; false outside any scope.
  static bool notify(const Gtk::Widget& widget);

 private:
  std::function<void()> markUserScroll_;
  std::string identity_;
};

}  // namespace vessa::ui
