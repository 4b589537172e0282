#pragma once

#include "core/task.h"

namespace vessa {

// Asks the desktop to verify the user: the polkit authentication dialog,
// through `pkexec /bin/true`. True only when that exits with status 0; a
// refusal, a dismissed dialog, a missing pkexec or no polkit agent answer
// false. Main loop only.
Task<bool> authenticateLocal();

}  // namespace vessa
