/*
 * Resolves a task link, thread id or rollout id to a session file on the host and pushes a
 * drill-down for it. openCodexTask first turns a task into a thread, from the known map or by a
 * host command, then joins the other entry points in openCodexSession. That method lets one open
 * run at a time through a shared flag. After a wait on the host, the code asks whether the view is
 * still shown before it pushes or warns.
 */
#include "state/chat_links/codex_links.h"

#include <algorithm>

#include "core/async/async.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "domain/chat_links/file_path_link.h"
#include "domain/discovery_codex/codex_rollout_files.h"
#include "l10n/gen/app_localizations.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {

bool isOpenableCodexSessionId(std::string_view id) {
  if (id.size() < 8) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
  });
}

std::string codexSessionShortId(std::string_view id) { return std::string(id.substr(0, std::min<std::size_t>(8, id.size()))); }

std::string rolloutPathOfOutput(std::string_view output) {
  // The first trim drops blank lines ahead of the path, the second the spaces left at the end of
  // its line: "\n/a/b \n/c" gives "/a/b". Without a line break the whole text is taken, and blank
  // output gives an empty path.
  const auto trimmed = trimWhiteSpace(output);
  return std::string(trimWhiteSpace(trimmed.substr(0, trimmed.find('\n'))));
}

SubagentDrill codexSessionDrill(std::string_view id, std::string rolloutPath, std::string_view label) {
  AgentSessionRef ref;
  ref.agent = AgentKind::codex;
  ref.id = std::string(id);
  ref.filePath = std::move(rolloutPath);
  ref.title = std::string(label) + " " + codexSessionShortId(id);
  ref.activityState = SessionActivityState::completed;
  ref.runningTaskCount = 0;
  return SubagentDrill{std::move(ref)};
}

CodexLinkOpener::CodexLinkOpener(CodexLinkHooks hooks, std::shared_ptr<const AppLocalizations> texts)
    : hooks_(std::move(hooks)), texts_(std::move(texts)) {}

// Replaces the whole map; earlier entries are not merged.
void CodexLinkOpener::setKnownTasks(std::map<std::string, std::string> threadByTaskId) {
  knownTasks_ = std::move(threadByTaskId);
}

Task<void> CodexLinkOpener::openCodexTask(std::string text) {
  // Everything the steps after a wait use is held by this frame.
  const auto hooks = hooks_;
  const auto texts = texts_;
  const auto taskId = matchWholeCodexTask(text);
  if (!taskId) co_return;
  std::optional<CodexTaskLookup> lookup;
  // A known task needs no trip to the host. The map is read before the first wait.
  if (auto known = knownTasks_.find(*taskId); known != knownTasks_.end()) {
    lookup = CodexTaskLookup{known->second, false, std::nullopt, std::nullopt, std::nullopt};
  } else {
    lookup = co_await lookupCodexTask(*taskId);
    if (hooks.shown && !hooks.shown()) co_return;
  }
  if (lookup && lookup->threadId && !lookup->threadId->empty()) {
    co_await openCodexSession(*lookup->threadId, std::string(texts->chatCodexTask()));
    co_return;
  }
  // No answer and no such job give the same warning. A job that was found but has no thread yet
  // gets its status as the message.
  if (!lookup || !lookup->jobFound) {
    hooks.warn(std::string(texts->chatTaskWasNotFound()));
  } else {
    hooks.warn(codexTaskStatusMessage(*lookup));
  }
}

Task<std::optional<CodexTaskLookup>> CodexLinkOpener::lookupCodexTask(std::string taskId) {
  const auto hooks = hooks_;
  const auto command = codexTaskLookupCommand(taskId);
  if (!command) co_return std::nullopt;
  // A failure is logged and becomes none, so openCodexTask reports it as a task that was not
  // found.
  try {
    auto handle = co_await hooks.handle();
    if (!handle) co_return std::nullopt;
    const auto output = co_await withTimeout(handle->run(*command), kCodexTaskLookupLimit, "Codex task lookup");
    co_return parseCodexTaskLookup(output);
  } catch (const std::exception& error) {
    logFailure("timeline", "look up a Codex task", error.what());
  }
  co_return std::nullopt;
}

Task<void> CodexLinkOpener::openCodexThread(std::string threadId) {
  co_await openCodexSession(std::move(threadId), std::string(texts_->chatCodexTask()));
}

Task<void> CodexLinkOpener::openRollout(std::string rolloutId) {
  co_await openCodexSession(std::move(rolloutId), std::string(texts_->chatMemorySession()));
}

Task<void> CodexLinkOpener::openCodexSession(std::string id, std::string label) {
  const auto hooks = hooks_;
  const auto texts = texts_;
  const auto opening = openingLinked_;
  // The check and the set have no wait between them, so a second open cannot slip in. An open
  // while another runs, or an id of the wrong form, ends without a warning.
  if (*opening || !isOpenableCodexSessionId(id)) co_return;
  *opening = true;
  // Clears the flag on each way out, early returns and exceptions included. Its own share of the
  // flag keeps the bool alive if the opener goes first.
  struct Release {
    std::shared_ptr<bool> flag;
    ~Release() { *flag = false; }
  } release{opening};
  try {
    auto handle = co_await hooks.handle();
    if (hooks.shown && !hooks.shown()) co_return;
    if (!handle) {
      hooks.warn(std::string(texts->sessionHostNotConnected()));
      co_return;
    }
    // The id becomes part of a host command here, so the form check above must stay ahead of it.
    const auto output =
        co_await withTimeout(handle->run(findCodexRolloutCommand(id)), kCodexRolloutSearchLimit, "Codex rollout search");
    if (hooks.shown && !hooks.shown()) co_return;
    auto path = rolloutPathOfOutput(output);
    if (path.empty()) {
      hooks.warn(std::string(texts->chatSessionFileMissingMay()));
      co_return;
    }
    hooks.push(codexSessionDrill(id, std::move(path), label));
  } catch (const std::exception& error) {
    logFailure("timeline", "open a Codex session", error.what());
    // The failure is logged even when the view is gone, but warned about only while it is shown.
    // An unset shown hook counts as shown.
    if (!hooks.shown || hooks.shown()) hooks.warn(std::string(texts->chatCouldNotOpenSession()));
  }
}

}  // namespace vessa
