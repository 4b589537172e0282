#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "domain/host_sessions/tmux_input.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// Input into a tmux session's pane (see domain/host_sessions/tmux_input.h).
// None reports what the pane did with it: callers capture the pane again.
Task<void> sendKeys(std::shared_ptr<SshHandle> handle, std::string sessionName, std::vector<std::string> keys);
Task<void> sendText(std::shared_ptr<SshHandle> handle, std::string sessionName, std::string text);
Task<void> submit(std::shared_ptr<SshHandle> handle, std::string sessionName);
// The visible pane text; empty when the session is gone.
Task<std::string> capturePane(std::shared_ptr<SshHandle> handle, std::string sessionName);

}  // namespace vessa
