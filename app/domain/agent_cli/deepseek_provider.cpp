#include "domain/agent_cli/deepseek_provider.h"

#include "core/io/shell_quote.h"

namespace vessa {
namespace {

void addAssignment(std::vector<std::string>& args, std::string_view key, std::string_view value) {
  args.emplace_back("-c");
  args.push_back(shellQuote(std::string(key) + "=\"" + std::string(value) + "\""));
}

}  // namespace

std::vector<std::string> deepseekProviderDefinitionArgs() {
  std::vector<std::string> args;
  addAssignment(args, "model_providers.deepseek.name", "deepseek");
  addAssignment(args, "model_providers.deepseek.base_url", kDeepseekApiBaseUrl);
  addAssignment(args, "model_providers.deepseek.wire_api", "responses");
  addAssignment(args, "model_providers.deepseek.env_key", "DEEPSEEK_API_KEY");
  return args;
}

std::vector<std::string> deepseekCodexActivationArgs() {
  std::vector<std::string> args;
  addAssignment(args, "model_provider", "deepseek");
  addAssignment(args, "preferred_auth_method", "apikey");
  return args;
}

}  // namespace vessa
