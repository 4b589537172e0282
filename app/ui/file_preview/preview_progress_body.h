#pragma once

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "theme/app_theme.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {

// What a preview or file body shows while it loads: a spinner with a line
// saying what is going on below it, centred in the space given.
class PreviewProgressBody : public Gtk::Box {
 public:
  PreviewProgressBody(std::function<AppTheme()> theme, const std::string& label);

  void setLabel(const std::string& label);
  Gtk::Label& label() { return label_; }
  PulseSpinner& spinner() { return spinner_; }

 private:
  std::function<AppTheme()> theme_;
  Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 12};
  PulseSpinner spinner_;
  Gtk::Label label_;
};

}  // namespace vessa::ui
