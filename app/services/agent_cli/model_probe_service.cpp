#include "services/agent_cli/model_probe_service.h"

namespace vessa {

bool ModelProbeException::isTransient() const {
  const auto& text = message();
  return !text.starts_with("###ERR:") && text != "No models found" && text.find("FormatException") == std::string::npos;
}

Task<std::vector<ModelOption>> NoModelProbeService::probe(AgentBrand, std::string) {
  throw ModelProbeException("No models found");
  co_return {};
}

Task<CliAgentOptions> NoCliOptionsProbeService::probe(std::string) { co_return CliAgentOptions{}; }

}  // namespace vessa
