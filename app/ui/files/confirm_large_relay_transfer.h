#pragma once

#include <cstdint>
#include <string>

#include "core/async/task.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

class UnifiedOverlay;

// Asks, as a dialog, whether a transfer of `size` bytes should go over the
// hosted relay; `action` names it ("Upload"). True only for a yes: a
// dismissed dialog is a no.
Task<bool> confirmLargeRelayTransfer(UnifiedOverlay& overlay, const AppLocalizations& texts, std::string action,
                                     std::int64_t size);

}  // namespace vessa::ui
