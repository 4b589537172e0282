#pragma once

#include <memory>
#include <string>

#include "core/async/task.h"
#include "domain/discovery/agent_session_ref.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// Renames the session in its agent's own store on the host and returns the
// title the host confirmed. FormatError before anything is sent for a bad
// title or a session that cannot be renamed; StateError with the host's
// reason; TimeoutError after 75 seconds.
Task<std::string> renameNativeSession(std::shared_ptr<SshHandle> handle, AgentSessionRef session,
                                      std::string title);

}  // namespace vessa
