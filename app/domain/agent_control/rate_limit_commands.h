#pragma once

// Host scripts whose output the usage-limits sheet reads.

#include <string>
#include <string_view>

namespace vessa {

// Where the vendors' usage endpoints are; configuration with the public values.
struct UsageEndpoints {
  std::string claudeApiBase = "https://api.anthropic.com";
  std::string zaiApiBase = "https://api.z.ai";
};

inline constexpr std::string_view kZaiUsageMarker = "###ZAI_USAGE";
inline constexpr std::string_view kZaiNoTokenMarker = "###ERR:no-zai-token";
inline constexpr std::string_view kZaiApiFailedMarker = "###ERR:zai-api-failed";

// The Claude usage of the first sign-in the host holds (keychain, keychain
// through the tmux server, credentials file) that the usage endpoint
// answers: "###CLAUDE_USAGE" and the answer, else "###ERR:no-token",
// "###ERR:token-expired" or "###ERR:api-failed". Tokens reach curl on its
// standard input, never in a command line.
std::string claudeUsageCommand(const UsageEndpoints& endpoints = {});

// The Z.ai quota of the key in ~/.claude/vessalink/zai.env: kZaiUsageMarker
// and the answer, or one of the error markers. The key reaches curl on its
// standard input, never in a command line.
std::string zaiUsageCommand(const UsageEndpoints& endpoints = {});

// From the 16 newest Codex rollouts of the last 7 days, the last line with
// "rate_limits" and the last usage-limit error line of each.
std::string codexRateLimitScanCommand();

}  // namespace vessa
