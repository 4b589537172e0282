/*
 * Turns the known displays, the stored source preference and the viewing, loading and waking flags
 * into one ordered list of row items, keeping nothing between calls. Display pills come first,
 * then progress or the unavailable notice, which exclude each other through viewingDisplay, then
 * wake. The virtual display closes every row.
 */
#include "state/virtual_display/mac_apps_display_row.h"

#include "l10n/gen/app_localizations.h"
#include "state/virtual_display/display_control_dock_model.h"

namespace vessa {

std::vector<MacAppsRowItem> macAppsDisplayRow(const MacAppsDisplayRowInputs& in, const AppLocalizations& texts) {
  std::vector<MacAppsRowItem> row;
  const auto& pref = in.preference;
  const bool mirror = pref.mode == "mirror";
  // An unknown list and a known but empty one are treated alike: a single primary pill stands in,
  // so a display can still be chosen.
  const bool noDisplay = !in.displays || in.displays->displays.empty();
  if (noDisplay) {
    MacAppsRowItem primary;
    primary.label = std::string(texts.appsPrimary());
    primary.key = "displays-primary";
    primary.selected = mirror && !pref.displayId;
    row.push_back(std::move(primary));
  } else {
    for (const auto& display : in.displays->displays) {
      MacAppsRowItem pill;
      pill.icon = display.asleep ? KitIcon::darkMode : KitIcon::desktopWindows;
      pill.dimmed = display.asleep;
      if (display.isPrimary) {
        pill.label = "[" + std::string(texts.appsPrimary()) + "] " + display.name;
        pill.key = "displays-primary";
        // This pill leaves displayId empty, so a preference without an id selects it too. With
        // primary id 1, a mirror preference of none or 1 selects it; 2 does not.
        pill.selected = mirror && (!pref.displayId || *pref.displayId == display.id);
      } else {
        pill.label = display.name;
        pill.displayId = display.id;
        // An empty optional never equals an id, so a preference without one leaves this pill
        // unselected.
        pill.selected = mirror && pref.displayId == display.id;
      }
      row.push_back(std::move(pill));
    }
  }
  if (noDisplay && in.loading && !in.viewingDisplay) row.push_back({.kind = MacAppsRowItemKind::progress});
  if (noDisplay && in.viewingDisplay) {
    row.push_back({.kind = MacAppsRowItemKind::unavailableNotice,
                   .label = std::string(texts.appsDisplayListUnavailableWhile())});
  }
  // Tests the state itself, not noDisplay, so a host that lists no displays but can wake them
  // still gets the action.
  if (in.displays && in.displays->canWake && !in.viewingDisplay) {
    row.push_back({.kind = MacAppsRowItemKind::wake,
                   .label = std::string(texts.appsWakeDisplays()),
                   .key = "displays-wake",
                   .icon = KitIcon::lightMode,
                   .filled = true,
                   .busy = in.waking});
  }
  row.push_back({.kind = MacAppsRowItemKind::virtualDisplay,
                 .label = displayVirtualLabel(pref.virtualAspect, texts),
                 .key = "displays-virtual",
                 .icon = KitIcon::aspectRatio,
                 .selected = pref.mode == "virtual"});
  return row;
}

const std::vector<VdVirtualAspect>& macAppsVirtualAspects() {
  static const std::vector<VdVirtualAspect> aspects{VdVirtualAspect::threeTwo, VdVirtualAspect::sixteenNine,
                                                    VdVirtualAspect::sixteenTen, VdVirtualAspect::fourThree,
                                                    VdVirtualAspect::fullScreen};
  return aspects;
}

}  // namespace vessa
