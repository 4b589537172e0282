#pragma once

#include <gtkmm/box.h>
#include <gtkmm/stack.h>

namespace vessa::ui {

class ProfileOpBar;

// What the operation bar holds: the profile bar while the account surface
// is up, else the content for the open project and session.
class OpBarContent : public Gtk::Stack {
 public:
  // Both are managed.
  OpBarContent(ProfileOpBar& profile, Gtk::Widget& terminal);

  void show(bool accountSurface, bool wide);
  bool showsProfile() const { return showsProfile_; }
  ProfileOpBar& profile() const { return profile_; }

 private:
  ProfileOpBar& profile_;
  // Always shown, so it can be the visible page whatever its content does.
  Gtk::Box terminal_;
  bool showsProfile_ = false;
};

}  // namespace vessa::ui
