/*
 * A windowless box that holds a callback for widgets nested in it: they climb to the nearest such
 * box and run it, while its owner can swap the callback and wake listeners.
 */
#include "ui/timeline_scroll/timeline_scroll_intent_scope.h"

namespace vessa::ui {

TimelineScrollIntentScope::TimelineScrollIntentScope(Gtk::Widget& child, std::function<void()> markUserScroll,
                                                     std::string identity)
    : markUserScroll_(std::move(markUserScroll)), identity_(std::move(identity)) {
  set_visible_window(false);
  add(child);
}

void TimelineScrollIntentScope::setCallback(std::function<void()> markUserScroll, std::string identity) {
  // An empty identity matches nothing, so an unnamed callback notifies on each call; gaining or
  // losing the callback also counts as a change.
  const bool same = !identity.empty() && identity == identity_ &&
                    static_cast<bool>(markUserScroll) == static_cast<bool>(markUserScroll_);
  markUserScroll_ = std::move(markUserScroll);
  identity_ = std::move(identity);
  if (!same) notifyListeners();
}

bool TimelineScrollIntentScope::notify(const Gtk::Widget& widget) {
  for (auto* parent = const_cast<Gtk::Widget&>(widget).get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* scope = dynamic_cast<TimelineScrollIntentScope*>(parent)) {
      // A scope without a callback still ends the climb and counts as found, so outer scopes hear
      // nothing.
      if (scope->markUserScroll_) scope->markUserScroll_();
      return true;
    }
  }
  return false;
}

}  // namespace vessa::ui
