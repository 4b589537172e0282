#include "state/virtual_display/display_control_dock_model.h"

#include <algorithm>

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

std::string dockAppSourceLabel(const VdApplication* application, const VdWindow* window,
                           const std::optional<std::string>& bundleId, const AppLocalizations& texts) {
  std::string base;
  if (application && !application->name.empty()) {
    base = application->name;
  } else if (bundleId && !bundleId->empty()) {
    base = *bundleId;
  } else {
    base = std::string(texts.displayApplication());
  }
  if (application && application->windows.size() >= 2 && window && !window->title.empty()) {
    return base + " · " + window->title;
  }
  return base;
}

DisplaySourceChip dockSourceChip(const DisplayDockInputs& in, const AppLocalizations& texts) {
  DisplaySourceChip chip;
  const auto& pref = in.preference;
  const bool primaryOnly = in.primaryOnly;
  const bool isVirtual = !primaryOnly && pref.mode == "virtual";
  // A session that fell back to mirroring shows the display it mirrors.
  const bool isApp = !primaryOnly && pref.mode == "app" && in.createMode != std::optional<std::string>("mirror");
  if (primaryOnly) {
    chip.label = std::string(texts.appsPrimary());
  } else if (isApp) {
    chip.kind = DisplaySourceKind::application;
    chip.icon = KitIcon::apps;
    const VdApplication* application = nullptr;
    for (const auto& candidate : in.applications) {
      if (pref.bundleId && candidate.bundleId == *pref.bundleId) {
        application = &candidate;
        break;
      }
    }
    const VdWindow* window = nullptr;
    if (application && in.selectedWindowId) {
      for (const auto& candidate : application->windows) {
        if (candidate.id == *in.selectedWindowId) {
          window = &candidate;
          break;
        }
      }
    }
    chip.label = dockAppSourceLabel(application, window, pref.bundleId, texts);
  } else if (isVirtual) {
    chip.kind = DisplaySourceKind::virtualDisplay;
    chip.icon = KitIcon::aspectRatio;
    chip.label = displayVirtualLabel(pref.virtualAspect, texts);
  } else if (!pref.displayId) {
    chip.label = std::string(texts.appsPrimary());
  } else {
    chip.label = std::string(texts.displayDisplay());
    for (const auto& display : in.displays) {
      if (display.id == *pref.displayId) {
        chip.label = display.name;
        break;
      }
    }
  }
  const bool otherHost = !in.hostName.empty() && in.selectedProjectHostId && *in.selectedProjectHostId != in.hostId;
  // The host's name leads: "<host> · <source>".
  if (otherHost) chip.label = texts.displaySourceOnHost(in.hostName, chip.label);
  if (primaryOnly) {
    chip.tooltip = std::string(texts.displayDisplaySourcePrimarySign());
    chip.opensPicker = false;
  } else {
    chip.tooltip = texts.displayDisplaySourceSelectChoose(chip.label);
  }
  return chip;
}

}  // namespace

std::string displayVirtualLabel(VdVirtualAspect aspect, const AppLocalizations& texts) {
  return texts.displayVirtual(vdVirtualAspectLabel(aspect));
}

DisplayDockView displayDockView(const DisplayDockInputs& in, const AppLocalizations& texts) {
  DisplayDockView view;
  view.slotWidth = in.compact ? 36 : 48;
  view.minHeight = in.compact ? 36 : 48;
  view.buttons.push_back({DisplayDockControl::keyboard,
                          in.keyboardVisible ? KitIcon::keyboardArrowDown : KitIcon::keyboard,
                          std::string(in.keyboardVisible ? texts.displayKeyboardShownSelectHide()
                                                         : texts.displayKeyboardHiddenSelectShow()),
                          in.keyboardVisible});
  view.buttons.push_back({DisplayDockControl::fullScreen, in.fullScreen ? KitIcon::fullscreenExit : KitIcon::openInFull,
                          std::string(in.fullScreen ? texts.displayFullScreenModeSelect()
                                                    : texts.displayFullScreenModeOff()),
                          false});
  if (!in.fullScreen) {
    view.buttons.push_back({DisplayDockControl::theatre, KitIcon::fitScreen,
                            std::string(in.theatre ? texts.displayTheatreModeSelectExit()
                                                   : texts.displayTheatreModeOffSelect()),
                            false});
  }
  const std::string closeMode = in.primaryOnly ? "mirror" : in.preference.mode;
  view.buttons.push_back({DisplayDockControl::close, KitIcon::close,
                          std::string(closeMode == "app"       ? texts.displayStopMirroringAppWindow()
                                      : closeMode == "virtual" ? texts.displayCloseVirtualDisplay()
                                                               : texts.displayStopMirroringDisplay()),
                          false});
  // The chip gets what the buttons leave, so the buttons never scroll away first.
  view.slots = static_cast<int>(view.buttons.size());
  view.chip = dockSourceChip(in, texts);
  view.chip.widthLimit = std::clamp(in.width - view.slots * view.slotWidth, 54.0, 300.0);
  view.chip.labelWidthLimit = std::clamp(view.chip.widthLimit - 60, 0.0, 240.0);
  view.chip.hideLabel = view.chip.widthLimit < 100;
  return view;
}

}  // namespace vessa
