#include "services/agent_cli/model_probe_service.h"

#include "core/async/async.h"
#include "core/text/text_trim.h"
#include "domain/chat/model_probe/model_list_parsers.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {
namespace {

constexpr Duration kProbeWait = seconds(30);

std::vector<ModelOption> parseModelList(AgentBrand brand, std::string_view output) {
  switch (brand) {
    case AgentBrand::grok: return parseGrokModels(output);
    case AgentBrand::pi: return parsePiModels(output);
    case AgentBrand::omp: return parseOmpModels(output);
    case AgentBrand::antigravity: return parseAntigravityModels(output);
    case AgentBrand::claude:
    case AgentBrand::codex:
    case AgentBrand::zai:
    case AgentBrand::deepseek: break;
  }
  return parseModelsJson(output);
}

}  // namespace

bool ModelProbeException::isTransient() const {
  const auto& text = message();
  return !text.starts_with("###ERR:") && text != "No models found" && text.find("FormatException") == std::string::npos;
}

RealModelProbeService::RealModelProbeService(std::shared_ptr<ProbeHostLinks> links, ModelProbeEndpoints endpoints)
    : links_(std::move(links)), endpoints_(std::move(endpoints)) {}

Task<std::vector<ModelOption>> RealModelProbeService::probe(AgentBrand brand, std::string hostId) {
  auto links = links_;
  const std::string command = modelListCommand(brand, endpoints_);
  std::string output;
  try {
    auto handle = co_await links->readyHandle(hostId);
    if (!handle) throw ModelProbeException("Host not connected");
    try {
      // Only the wait ends at the limit; the command on the host runs on.
      output = co_await withTimeout(handle->run(command), kProbeWait, "the model probe");
    } catch (const TimeoutError&) {
      throw ModelProbeException("Probe timed out");
    }
  } catch (const ModelProbeException&) {
    throw;
  } catch (const std::exception& error) {
    throw ModelProbeException(error.what());
  }
  if (output.empty()) throw ModelProbeException("Empty response");
  if (output.starts_with("###ERR:")) throw ModelProbeException(std::string(trimWhiteSpace(output)));
  auto options = parseModelList(brand, output);
  if (options.empty()) throw ModelProbeException("No models found");
  co_return options;
}

RealCliOptionsProbeService::RealCliOptionsProbeService(std::shared_ptr<ProbeHostLinks> links)
    : links_(std::move(links)) {}

Task<CliAgentOptions> RealCliOptionsProbeService::probe(std::string hostId) {
  auto links = links_;
  std::string claude, codex, grok;
  try {
    auto handle = co_await links->currentHandle(hostId);
    if (!handle) throw ModelProbeException("Host not connected");
    claude = co_await handle->run(claudeOptionsCommand());
    codex = co_await handle->run(codexOptionsCommand());
    grok = co_await handle->run(grokOptionsCommand());
  } catch (const ModelProbeException&) {
    throw;
  } catch (const std::exception& error) {
    throw ModelProbeException(error.what());
  }
  if (claude.empty() || codex.empty() || grok.empty()) throw ModelProbeException("Empty response");
  co_return parseCliAgentOptions(claude, codex, grok);
}

}  // namespace vessa
