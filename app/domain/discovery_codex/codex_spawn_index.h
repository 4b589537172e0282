#pragma once

// Jobs that Claude Code handed to Codex through the Codex plugin, read from
// the plugin's job files on a host: the index of every job, the lookup of
// one task id, and the status text of a task that has no session yet.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

struct CodexSpawnJob {
  std::string taskId;
  std::string threadId;
  // The Claude session that started the job.
  std::string sessionId;
  std::string status;
  // At most 160 characters, no control characters and no "|".
  std::string summary;

  bool operator==(const CodexSpawnJob&) const = default;
};

// Empty while no index is known.
struct CodexSpawnIndex {
  std::set<std::string> threadIds;
  // Claude sub-agent id to the threads of its jobs, duplicates kept.
  std::map<std::string, std::vector<std::string>> threadsByAgentId;
  std::map<std::string, std::string> threadByTaskId;
  std::map<std::string, std::vector<CodexSpawnJob>> jobsBySessionId;

  bool operator==(const CodexSpawnIndex&) const = default;
};

struct CodexTaskLookup {
  std::optional<std::string> threadId;
  bool jobFound = false;
  std::optional<std::string> status;
  std::optional<std::string> phase;
  std::optional<std::string> errorMessage;

  bool operator==(const CodexTaskLookup&) const = default;
};

// "task-<clock>-<suffix>": the only task ids that reach a host script.
bool isCodexTaskId(std::string_view text);

std::string codexSpawnIndexCommand();
// None when the output lacks its final marker: keep the earlier index.
std::optional<CodexSpawnIndex> parseCodexSpawnIndex(std::string_view output);

// None for text that is not a whole task id.
std::optional<std::string> codexTaskLookupCommand(std::string_view taskId);
std::optional<CodexTaskLookup> parseCodexTaskLookup(std::string_view output);
std::string codexTaskStatusMessage(const CodexTaskLookup& lookup);

}  // namespace vessa
