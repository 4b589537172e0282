#pragma once

// Where the operation bar sits and when it shrinks to its strip.

#include <string>

#include "domain/kit/bars/operation_bar_layout.h"
#include "domain/settings/device_prefs_enums.h"

namespace vessa {

// "OpBarSide." and the value's name.
std::string opBarSideText(OpBarSide side);

// A side rail only on a mid-sized window that is shorter than 750, on the
// side with the larger safe inset; the bottom otherwise or when not enabled.
OpBarSide resolveOpBarSide(const EdgePadding& safePadding, bool enabled, double windowWidth, double windowHeight);

struct OpBarCollapseInputs {
  // The on-screen keyboard's height; 0 without one.
  double keyboardInset = 0;
  bool sessionSearchFocused = false;
  bool tabOpen = false;
  InputAssistMode inputAssist = InputAssistMode::hidden;
};
// With the keyboard up the bar gives way to it, unless the search field or
// a tab's keyboard input assist needs it.
bool opBarCollapsed(const OpBarCollapseInputs& inputs);

}  // namespace vessa
