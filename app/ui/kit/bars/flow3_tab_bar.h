#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <string>
#include <vector>

#include "state/kit/kit_icon.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class Flow3TabItem;

struct Flow3TabSpec {
  std::string label;
  KitIcon icon;
};

// The design's tab bar: a thin divider over a centred row of tabs, one per
// entry of `tabs`; pressing a tab selects it and tells `onSelect`.
class Flow3TabBar : public Gtk::Box {
 public:
  Flow3TabBar(const std::vector<Flow3TabSpec>& tabs, std::function<AppTheme()> theme,
              std::function<void(int index)> onSelect);

  int selectedIndex() const { return selected_; }
  // Marks the tab without telling `onSelect`.
  void setSelectedIndex(int index);
  Flow3TabItem& tab(int index) const { return *tabs_.at(static_cast<std::size_t>(index)); }

 private:
  std::vector<Flow3TabItem*> tabs_;
  int selected_ = 0;
};

}  // namespace vessa::ui
