#pragma once

// The operation bar's switch of cross-device navigation.

#include <string>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

struct NavSyncButtonLook {
  std::string label;
  std::string tooltip;
  KitIcon icon = KitIcon::sync;

  bool operator==(const NavSyncButtonLook&) const = default;
};

NavSyncButtonLook navSyncButtonLook(bool enabled, const AppLocalizations& texts);

// Turns the navigation sync to `enable` and gives the text to tell the user.
// Turning it on first drops the local navigation changes waiting to sync, so
// this device takes up the navigation the others left rather than pushing
// its own stale one over it.
Task<std::string> setNavigationSync(ProviderContainer& container, bool enable, const AppLocalizations& texts);

}  // namespace vessa
