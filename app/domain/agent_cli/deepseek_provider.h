#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vessa {

inline constexpr std::string_view kDeepseekApiBaseUrl = "https://api.deepseek.com";

// Codex "-c" arguments, each value already shell-quoted, that define the
// DeepSeek model provider (name, base URL, wire protocol, key variable).
std::vector<std::string> deepseekProviderDefinitionArgs();
// Those that select it and its API-key sign-in.
std::vector<std::string> deepseekCodexActivationArgs();

}  // namespace vessa
