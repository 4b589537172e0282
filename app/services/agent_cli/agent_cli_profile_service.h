#pragma once

#include <memory>
#include <vector>

#include "core/async/task.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

// The host's CLI profiles, kept in ~/.vessalink/agent_profiles.json (0600 in
// a 0700 directory).
class AgentCliProfileService {
 public:
  // A missing or unreadable manifest reads as no profiles; a failed SSH run
  // fails.
  Task<std::vector<AgentCliProfile>> read(std::shared_ptr<SshHandle> handle) const;
  // Replaces the manifest whole; readers see the old one or the new one.
  Task<void> write(std::shared_ptr<SshHandle> handle, std::vector<AgentCliProfile> profiles) const;
};

}  // namespace vessa
