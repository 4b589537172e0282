#pragma once

// Opening the Codex work a chat names: a task link, a thread a tool card
// knows, the rollout behind a memory. Each opens on the tab's drill-down or
// ends in one warning; nothing reaches a host command without passing the
// id checks first.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/clock.h"
#include "core/async/task.h"
#include "domain/discovery_codex/codex_spawn_index.h"
#include "state/timeline/subagent_drilldown.h"

namespace vessa {

class AppLocalizations;
class SshHandle;

inline constexpr Duration kCodexTaskLookupLimit = seconds(10);
inline constexpr Duration kCodexRolloutSearchLimit = seconds(15);

// Hexadecimal digits and dashes, at least 8 of them.
bool isOpenableCodexSessionId(std::string_view id);
// The first 8 characters, or the whole id when shorter.
std::string codexSessionShortId(std::string_view id);
// The first line of the trimmed output, trimmed.
std::string rolloutPathOfOutput(std::string_view output);
// The entry a linked Codex session pushes: a completed Codex session by id,
// its rollout as transcript, titled "<label> <short id>".
SubagentDrill codexSessionDrill(std::string_view id, std::string rolloutPath, std::string_view label);

struct CodexLinkHooks {
  // The host's ready link; none while not connected.
  std::function<Task<std::shared_ptr<SshHandle>>()> handle;
  std::function<void(const SubagentDrill&)> push;
  std::function<void(const std::string& message)> warn;
  // False once the view that asked is gone.
  std::function<bool()> shown;
};

// One per timeline: opening a linked session is single-flight, task
// look-ups are not.
class CodexLinkOpener {
 public:
  CodexLinkOpener(CodexLinkHooks hooks, std::shared_ptr<const AppLocalizations> texts);

  // Task ids the project's spawn index already maps to their thread.
  void setKnownTasks(std::map<std::string, std::string> threadByTaskId);

  Task<void> openCodexTask(std::string text);
  // None without a link, on a failure or past the time limit.
  Task<std::optional<CodexTaskLookup>> lookupCodexTask(std::string taskId);
  Task<void> openCodexThread(std::string threadId);
  Task<void> openRollout(std::string rolloutId);
  Task<void> openCodexSession(std::string id, std::string label);

  bool openingLinked() const { return *openingLinked_; }

 private:
  CodexLinkHooks hooks_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::map<std::string, std::string> knownTasks_;
  // Shared with the running open, which may outlive this opener.
  std::shared_ptr<bool> openingLinked_ = std::make_shared<bool>(false);
};

}  // namespace vessa
