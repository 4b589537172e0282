#pragma once

// What a Claude Code transcript does not say: the desktop application's
// model and effort, the settings' effort, when the session was first
// prompted and the running agent process. Read from one host output with
// section markers. Also the paths of sub-agent transcripts.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/instant.h"

namespace vessa {

struct ClaudeSessionMeta {
  std::optional<std::string> settingsEffort;
  std::optional<std::string> model;
  std::optional<std::string> procEffort;
  std::optional<std::chrono::seconds> procElapsed;
  std::optional<std::int64_t> procPid;
  std::optional<Instant> startedAt;
  std::optional<std::string> sessionEffort;

  bool operator==(const ClaudeSessionMeta&) const = default;
};

// Never fails: what does not read stays none.
ClaudeSessionMeta parseClaudeSessionMeta(std::string_view output);
// ps's etime, [[days-]hours:]minutes:seconds.
std::optional<std::chrono::seconds> parseProcessElapsed(std::string_view etime);

// <parent without .jsonl>/subagents/agent-<id>.jsonl
std::string claudeSubagentTranscriptPath(std::string_view parentPath, std::string_view subagentId);
bool isClaudeSubagentPath(std::string_view path);

}  // namespace vessa
