#pragma once

// The layout setup sheet's model: which one-pane focus is in force, its three
// chips, and the writes a chip makes. The single-pane layout modes
// (`listOnly`, `terminalOnly`) are legacy: the focus preferences replace
// them, so every choice here and every exit from a focus stores `both`.

#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "domain/frame/razu_layout.h"
#include "domain/settings/device_prefs.h"
#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

bool isLegacyRazuLayout(RazuLayoutMode mode);

// A legacy device default counts as the focus it stood for.
RazuFocus layoutSetupFocus(const DevicePrefs& prefs);

enum class RazuLayoutChoice { both, detailFocus, listFocus };
struct RazuLayoutChipModel {
  RazuLayoutChoice choice = RazuLayoutChoice::both;
  std::string label;
  bool selected = false;
  std::optional<KitIcon> icon;
  bool operator==(const RazuLayoutChipModel&) const = default;
};
std::vector<RazuLayoutChipModel> razuLayoutChips(const AppLocalizations& texts, RazuFocus focus);

// Resets a legacy device default, and every loaded project stored with a
// legacy layout, to `both`.
Task<void> retireLegacyLayout(ProviderContainer& container);
// Resets one legacy mode for the device default and the selected project
// only; the other mode and the other projects stay.
Task<void> retireLegacyMode(ProviderContainer& container, RazuLayoutMode legacy);
// A chip's writes: the legacy layouts retired, then the focus entered or
// left. `focus` is the focus the sheet showed when the chip was tapped.
Task<void> chooseRazuLayout(ProviderContainer& container, RazuLayoutChoice choice, RazuFocus focus);

}  // namespace vessa
