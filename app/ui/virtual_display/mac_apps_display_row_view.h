#pragma once

#include <gtkmm/box.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "domain/virtual_display/vd_source_preference.h"
#include "state/virtual_display/mac_apps_display_row.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

// What the row's pills hand on when chosen.
struct MacAppsDisplayRowChoices {
  std::function<void(std::optional<std::int64_t> displayId)> selectDisplay;
  std::function<void(std::optional<VdVirtualAspect> aspect)> selectVirtual;
  std::function<void()> wake;
};

// The sheet's display row: a pill per display, the wake pill and the
// virtual pill with its aspect menu, centred while they fit and scrolling
// sideways otherwise.
class MacAppsDisplayRowView : public Gtk::Box {
 public:
  MacAppsDisplayRowView(std::function<AppTheme()> theme, std::shared_ptr<const AppLocalizations> texts,
                        MacAppsDisplayRowChoices choices);

  // Redraws the pills only when they differ from the shown ones, so an open
  // aspect menu survives an unrelated redraw of the sheet.
  void setItems(std::vector<MacAppsRowItem> items);

 private:
  Gtk::Widget* itemView(const MacAppsRowItem& item);
  Gtk::Widget* aspectMenuButton(const AppTheme& look, bool virtualMode);

  std::function<AppTheme()> theme_;
  std::shared_ptr<const AppLocalizations> texts_;
  MacAppsDisplayRowChoices choices_;
  Gtk::Box* row_ = nullptr;
  std::optional<std::vector<MacAppsRowItem>> shown_;
};

}  // namespace vessa::ui
