/*
 * A stack of two pages, the profile bar and a box around the terminal content, switched by show
 * without animation.
 */
#include "ui/frame_bars/op_bar_content.h"

#include "ui/frame_bars/profile_op_bar.h"

namespace vessa::ui {

OpBarContent::OpBarContent(ProfileOpBar& profile, Gtk::Widget& terminal) : profile_(profile) {
  set_name("op-bar-content");
  // Not homogeneous in either direction, so the bar is sized by the visible page and not by the
  // larger of the two.
  set_hhomogeneous(false);
  set_vhomogeneous(false);
  set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  terminal_.pack_start(terminal, Gtk::PACK_EXPAND_WIDGET);
  terminal_.show();
  profile_.show();
  add(terminal_, "terminal");
  add(profile_, "profile");
  set_visible_child(terminal_);
}

void OpBarContent::show(bool accountSurface, bool wide) {
  showsProfile_ = accountSurface;
  profile_.setWide(wide);
  // The hidden page leaves the Tab order with it.
  set_visible_child(accountSurface ? static_cast<Gtk::Widget&>(profile_) : terminal_);
}

}  // namespace vessa::ui
