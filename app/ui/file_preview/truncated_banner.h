#pragma once

#include <gtkmm/label.h>

#include <functional>

#include "theme/app_theme.h"

namespace vessa::ui {

// One line across a preview saying that only part of the file is shown: the
// small body style on the secondary container at half strength.
class TruncatedBanner : public Gtk::Label {
 public:
  explicit TruncatedBanner(std::function<AppTheme()> theme, const std::string& text = {});

 private:
  std::function<AppTheme()> theme_;
};

}  // namespace vessa::ui
