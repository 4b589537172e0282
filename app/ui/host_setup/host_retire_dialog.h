#pragma once

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "domain/hosts/account_host.h"

namespace vessa::ui {

class UnifiedOverlay;

// Retiring another computer of the account comes with host setup; until
// then it shows nothing and changes nothing.
inline Task<void> showHostRetireDialog(UnifiedOverlay&, ProviderContainer&, AccountHost) { co_return; }

}  // namespace vessa::ui
