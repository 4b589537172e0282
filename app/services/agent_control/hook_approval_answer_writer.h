#pragma once

#include <memory>
#include <string>

#include "core/async/task.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// Leaves the answer for the approval hook waiting on `requestId`; the hook
// sees the file only complete. False for an id the hook could not have made
// (nothing runs then) and when the host does not confirm the rename; a
// failed SSH run fails.
Task<bool> writeHookApprovalAnswer(std::shared_ptr<SshHandle> handle, std::string requestId, bool allow);

}  // namespace vessa
