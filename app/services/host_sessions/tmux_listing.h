#pragma once

#include <memory>
#include <vector>

#include "core/async/task.h"
#include "domain/projects/tmux_listing.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// Lists the tmux sessions of hosts. Stateless; the commands it and its
// neighbours build live in domain/host_sessions.
class TmuxService {
 public:
  // The host's sessions grouped by `projects` (Unsorted last when it holds
  // any), in one exec. Fails with TmuxMissing when the host has no tmux, and
  // with whatever the handle's run fails with.
  Task<DiscoveryResult> discover(std::shared_ptr<SshHandle> handle, std::vector<ProjectConfig> projects) const;
};

}  // namespace vessa
