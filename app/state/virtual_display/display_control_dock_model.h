#pragma once

// What the display's control dock shows, from plain inputs: which buttons,
// their glyphs and tooltips, and the source chip's label and width limits.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/virtual_display/vd_catalogue.h"
#include "domain/virtual_display/vd_source_preference.h"
#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

enum class DisplayDockControl { keyboard, fullScreen, theatre, close };

struct DisplayDockInputs {
  double width = 0;       // the width the dock may take
  bool compact = false;   // the bar under the floating window
  bool fullScreen = false;
  bool theatre = false;
  bool keyboardVisible = false;
  std::string hostId;
  std::string hostName;
  std::optional<std::string> selectedProjectHostId;  // none: no project selected
  // From the session.
  bool primaryOnly = false;
  std::vector<VdDisplay> displays;
  std::vector<VdApplication> applications;
  std::optional<std::int64_t> selectedWindowId;
  std::optional<std::string> createMode;
  // The host's stored source choice.
  VdSourcePreference preference;
};

struct DisplayDockButton {
  DisplayDockControl control = DisplayDockControl::close;
  KitIcon icon = KitIcon::close;
  std::string tooltip;
  bool selected = false;
};

enum class DisplaySourceKind { display, virtualDisplay, application };

struct DisplaySourceChip {
  DisplaySourceKind kind = DisplaySourceKind::display;
  KitIcon icon = KitIcon::desktopWindows;
  std::string label;
  std::string tooltip;
  bool hideLabel = false;
  double widthLimit = 0;
  double labelWidthLimit = 0;
  bool opensPicker = true;  // false: the host only offers its primary display
};

struct DisplayDockView {
  double slotWidth = 36;
  int slots = 0;
  double minHeight = 36;
  DisplaySourceChip chip;
  std::vector<DisplayDockButton> buttons;  // after the chip, left to right
};

DisplayDockView displayDockView(const DisplayDockInputs& inputs, const AppLocalizations& texts);

// "Virtual · 3:2" and the like.
std::string displayVirtualLabel(VdVirtualAspect aspect, const AppLocalizations& texts);

}  // namespace vessa
