#pragma once

#include "core/provider_container.h"
#include "core/task.h"
#include "domain/hosts/account_host.h"

namespace vessa::ui {

class UnifiedOverlay;

// Signing another device out (an e-mailed code, then a confirmation) comes
// with the device list; until then it shows nothing and changes nothing.
inline Task<void> showDeviceLogoutDialog(UnifiedOverlay&, ProviderContainer&, AccountHost) { co_return; }

}  // namespace vessa::ui
