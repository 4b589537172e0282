#pragma once

#include <gtkmm/drawingarea.h>

#include <filesystem>
#include <functional>

#include "theme/app_theme.h"

namespace vessa::ui {

// The product's logo glyph before the app bar's title, in the theme's
// on-surface colour, moved down by `offset`. Without the glyph file it keeps
// its place and draws nothing.
class VessaAppBarLogo : public Gtk::DrawingArea {
 public:
  VessaAppBarLogo(std::function<AppTheme()> theme, double size, double offset, std::filesystem::path assets);

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::function<AppTheme()> theme_;
  double size_;
  double offset_;
  std::filesystem::path assets_;
};

}  // namespace vessa::ui
