#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <map>
#include <string>

#include "ui/kit/child_release.h"

namespace vessa::ui {

// Holds one built row of a session list under its key. The list keeps a
// built row while its key stays, so a row whose content changed (a
// divider's count, a card's selection) is refilled in its slot instead,
// and the keyboard focus stays with it.
class SessionRowSlot : public Gtk::Box {
 public:
  // The slots of one list's built rows by key; each slot leaves as its row goes.
  using Slots = std::map<std::string, SessionRowSlot*>;

  SessionRowSlot(Slots& slots, std::string key);
  ~SessionRowSlot() override;

  void fill(Gtk::Widget* child);
  Gtk::Widget* content() const { return content_; }

  // A builder for the list that fills a new slot with what `build` makes.
  static std::function<Gtk::Widget*()> slotted(Slots& slots, std::string key, std::function<Gtk::Widget*()> build);
  // Refills the built slot of `key`, if any.
  static void refill(const Slots& slots, const std::string& key, const std::function<Gtk::Widget*()>& build);

 private:
  Slots& slots_;
  std::string key_;
  Gtk::Widget* content_ = nullptr;
  DeferredChildRelease released_;
};

}  // namespace vessa::ui
