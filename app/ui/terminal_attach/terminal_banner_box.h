#pragma once

#include <gtkmm/button.h>

#include <functional>
#include <string>

#include "theme/app_theme.h"

namespace vessa::ui {

// A full-width orange box of white text, at most two lines ending in an
// ellipsis. A real button, so the keyboard and assistive tools can choose it
// like a tap; without an action it reads as a label and takes no focus.
class TerminalBannerBox : public Gtk::Button {
 public:
  explicit TerminalBannerBox(std::function<AppTheme()> theme);

  // Also the accessible name.
  void setText(std::string text, bool actionable);
  const std::string& text() const { return text_; }
  bool actionable() const { return actionable_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;

 private:
  // The box's height, in pixels, when `width` pixels wide.
  int heightFor(int width) const;

  std::function<AppTheme()> theme_;
  std::string text_;
  bool actionable_ = false;
};

}  // namespace vessa::ui
