#pragma once

// Codex rollout files read directly: a thread's file by id, start time and
// id from a file name, the scan that stands in for the thread database on
// hosts without sqlite3, and the settings a thread last ran with.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

inline constexpr std::size_t kCodexScanMaxFiles = 200;
inline constexpr std::size_t kCodexScanMaxRefs = 15;

// Prints the path of the thread's rollout file, or nothing.
std::string findCodexRolloutCommand(std::string_view threadId);
// "rollout-2025-01-31T09-05-07-<id>.jsonl" started at 09:05:07 local time.
std::optional<Instant> codexSessionStartFromPath(std::string_view path);
std::optional<std::string> codexSessionIdFromPath(std::string_view path);

// The newest rollout files of every Codex home, first line and tail of each.
std::string codexScanDiscoveryCommand(const std::vector<AgentCliProfile>& profiles, bool exchangeProbe = true);
// At most 15 refs of sessions whose cwd lies in the project.
std::vector<AgentSessionRef> parseCodexScanDiscovery(std::string_view output, std::string_view projectPath,
                                                     const std::vector<std::string>& excludedPaths);

struct CodexSessionMeta {
  std::optional<std::string> approvalPolicy;
  std::optional<std::string> cwd;
  std::optional<std::string> gitBranch;
  std::optional<std::string> model;
  std::optional<Instant> observedAt;
  std::optional<std::string> sandboxPolicy;
  std::optional<bool> searchEnabled;
  std::optional<std::string> thinkingLevel;

  bool operator==(const CodexSessionMeta&) const = default;
};

std::string codexSessionMetaCommand(std::string_view rolloutPath);
CodexSessionMeta parseCodexSessionMeta(std::string_view output);

}  // namespace vessa
