#pragma once

#include "core/providers/listenable.h"

namespace vessa {

// Whether the main desktop window is shown. True at start; only desktop
// presence sets it, and the root view pauses its animations while it is
// false. Main thread only.
ValueNotifier<bool>& desktopWindowVisible();

}  // namespace vessa
