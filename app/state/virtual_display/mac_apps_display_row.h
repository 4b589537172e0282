#pragma once

// The display row of the "Apps & Displays" sheet: one pill per physical
// display, the wake action and the virtual display, from the host's
// displays, its stored source choice and whether a display is being viewed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/virtual_display/vd_catalogue.h"
#include "domain/virtual_display/vd_source_preference.h"
#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

enum class MacAppsRowItemKind { display, progress, unavailableNotice, wake, virtualDisplay };

struct MacAppsRowItem {
  MacAppsRowItemKind kind = MacAppsRowItemKind::display;
  std::string label;
  std::string key;  // element key; empty for a display that is not the primary
  KitIcon icon = KitIcon::desktopWindows;
  bool selected = false;
  bool dimmed = false;  // an asleep display, drawn at 60 %
  bool filled = false;  // the wake action
  bool busy = false;    // waking: a progress ring, no reaction
  // What choosing a display pill selects; none is the primary display.
  std::optional<std::int64_t> displayId;
};

struct MacAppsDisplayRowInputs {
  std::optional<VdHostDisplayState> displays;  // none: nothing known yet
  bool loading = false;
  VdSourcePreference preference;
  bool viewingDisplay = false;
  bool waking = false;
};

std::vector<MacAppsRowItem> macAppsDisplayRow(const MacAppsDisplayRowInputs& inputs, const AppLocalizations& texts);

// The virtual display's sizes in the order the aspect menu lists them.
const std::vector<VdVirtualAspect>& macAppsVirtualAspects();

}  // namespace vessa
