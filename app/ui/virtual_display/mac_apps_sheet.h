#pragma once

#include <gtkmm/box.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/providers/provider_container.h"
#include "domain/virtual_display/vd_source_preference.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}  // namespace vessa

namespace vessa::ui {

struct MacAppsSheetActions {
  std::function<Future<void>()> onWake;
  std::function<Future<void>(std::optional<std::int64_t> displayId)> onSelectDisplay;
  // An application just opened on the host is to show in the display.
  std::function<Future<void>(std::string bundleId)> onShowApp;
  std::function<Future<void>(std::optional<VdVirtualAspect> aspect)> onSelectVirtual;
  std::function<Future<void>(std::string bundleId, std::int64_t windowId)> onShowWindow;
};

// "Apps & Displays" over the overlay stack above `context`; completes when
// the sheet closes. Choices close the sheet and then run their action; with
// `viewingDisplay` the sheet opens no display connection of its own.
Future<void> showMacAppsSheet(Gtk::Widget& context, ProviderContainer& container, std::function<AppTheme()> theme,
                              std::shared_ptr<const AppLocalizations> texts, std::string hostId, bool viewingDisplay,
                              MacAppsSheetActions actions);

}  // namespace vessa::ui
