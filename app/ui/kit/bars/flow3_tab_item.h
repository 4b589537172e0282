#pragma once

#include <gtkmm/button.h>

#include <functional>
#include <string>

#include "state/kit/bars/flow3_tab_painter.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// One tab of the design's tab bar: its glyph over its label, the top-edge
// indicator while it is the selected one. A real button for focus, keyboard
// and accessibility.
class Flow3TabItem : public Gtk::Button {
 public:
  Flow3TabItem(std::string label, KitIcon icon, int index, std::function<AppTheme()> theme);

  // The tab bar's current index; the tab is selected when it is its own.
  void setSelectedIndex(int selected);
  bool selected() const { return paint_.selected; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  Flow3TabPaint paint_;
  int index_;
  std::function<AppTheme()> theme_;
};

}  // namespace vessa::ui
