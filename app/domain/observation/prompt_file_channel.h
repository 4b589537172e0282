#pragma once

// Questions and approval requests that agent hooks leave as JSON files in
// ~/.vessalink/prompts on the host, read from the probes that print them.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "domain/observation/agent_prompt_detect.h"

namespace vessa {

struct PromptFileEntry {
  AgentPromptMenu menu;
  // From the file name.
  std::optional<std::string> requestId;
  std::string sessionId;

  bool operator==(const PromptFileEntry&) const = default;
};

// In the order the files come in the output (the per-session queue lists
// them oldest first).
std::vector<PromptFileEntry> promptFileQueue(std::string_view output, Instant now);

// The first menu of each session (the catalog probe lists newest first).
std::map<std::string, AgentPromptMenu> parsePromptFileOutput(std::string_view output, Instant now);

// Allow or Deny for a Codex approval asked at most ten minutes ago and not
// more than a minute ahead of `now`.
std::optional<AgentPromptMenu> parseHookApproval(const Json& prompt, Instant now);

}  // namespace vessa
