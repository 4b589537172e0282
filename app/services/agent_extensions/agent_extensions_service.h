#pragma once

#include <memory>
#include <string>

#include "core/async/task.h"
#include "domain/agent_extensions/agent_extension_detail.h"
#include "domain/agent_extensions/agent_extension_sources.h"

namespace vessa {

class SshHandle;

// The extensions inventory and details of one host, over its link.
class AgentExtensionsService {
 public:
  explicit AgentExtensionsService(std::shared_ptr<SshHandle> handle);

  // An empty project path scans the home places only. Fails as the link does.
  Task<AgentExtensionInventory> probe(std::string projectPath) const;
  Task<AgentExtensionDetail> detail(AgentExtensionItem item) const;

 private:
  std::shared_ptr<SshHandle> handle_;
};

}  // namespace vessa
