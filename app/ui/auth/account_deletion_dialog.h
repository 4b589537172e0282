#pragma once

#include "core/provider_container.h"
#include "core/task.h"

namespace vessa::ui {

class UnifiedOverlay;

// Deleting the account comes with the account settings; until then it
// shows nothing and changes nothing.
inline Task<void> showAccountDeletionDialog(UnifiedOverlay&, ProviderContainer&) { co_return; }

}  // namespace vessa::ui
