#include "services/agent_extensions/agent_extensions_service.h"

#include "core/io/sh_command.h"
#include "domain/agent_extensions/agent_extensions_probe.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

AgentExtensionsService::AgentExtensionsService(std::shared_ptr<SshHandle> handle) : handle_(std::move(handle)) {}

Task<AgentExtensionInventory> AgentExtensionsService::probe(std::string projectPath) const {
  auto handle = handle_;
  const auto sources = agentExtensionSources(projectPath);
  const std::string output = co_await handle->run(shCommand(agentExtensionsProbeCommand(sources)));
  co_return parseAgentExtensionsProbe(output, sources);
}

Task<AgentExtensionDetail> AgentExtensionsService::detail(AgentExtensionItem item) const {
  auto handle = handle_;
  const std::string output = co_await handle->run(shCommand(agentExtensionDetailCommand(item)));
  co_return parseAgentExtensionDetail(output);
}

}  // namespace vessa
