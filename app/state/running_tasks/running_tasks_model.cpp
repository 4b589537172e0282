/*
 * Maps running tool calls to the rows of the sheet and stops background tasks on the session's
 * host. content() only reads the lists it is given and the two id sets, while stop() changes those
 * sets and calls changed() so that the owner can build the content again. stop() waits for the
 * host and for the command, and the sheet may close during either wait. It therefore checks a weak
 * reference before it touches the model again.
 */
#include "state/running_tasks/running_tasks_model.h"

#include "core/base/errors.h"
#include "core/text/text_trim.h"
#include "domain/observation/background_task_kill.h"
#include "l10n/gen/app_localizations.h"
#include "services/ssh/ssh_handle.h"
#include "state/kit/overlays/snack_bars.h"

namespace vessa {

RunningTaskLists runningTaskLists(const ChatBlocks& blocks, const std::optional<LiveToolsProjection>& projection) {
  // A projection wins even when its lists are empty; the blocks are not consulted then.
  if (projection) return {projection->backgroundTools, projection->agentTools};
  auto [background, subagents] = runningFooterToolBlocks(blocks);
  return {std::move(background), std::move(subagents)};
}

std::optional<std::string> runningTaskElapsedLabel(const ToolCallBlock& block, Instant now) {
  if (!block.createdAt) return std::nullopt;
  const auto elapsed = now - *block.createdAt;
  // A start ahead of this clock gives no label: started 12:00:05, now 12:00:00, is minus 5
  // seconds.
  if (elapsed.count() < 0) return std::nullopt;
  return formatChatDuration(elapsed);
}

std::optional<std::string> runningTaskMetaLabel(const ToolCallBlock& block, Instant now) {
  // A type made only of blanks is trimmed to nothing and counts as missing.
  const std::string type = block.agentType ? std::string(trimWhiteSpace(*block.agentType)) : std::string();
  const auto elapsed = runningTaskElapsedLabel(block, now);
  if (type.empty() && !elapsed) return std::nullopt;
  if (type.empty()) return elapsed;
  return elapsed ? type + " · " + *elapsed : type;
}

RunningTasksSheetModel::RunningTasksSheetModel(std::shared_ptr<const AppLocalizations> texts,
                                               RunningTasksHandleSource handles, SnackBarSlot& bars)
    : texts_(std::move(texts)), handles_(std::move(handles)), bars_(bars) {}

RunningTasksSheetModel::~RunningTasksSheetModel() { close(); }

// The destructor calls this again after an explicit close, so it must stay harmless to repeat.
void RunningTasksSheetModel::close() {
  closed_ = true;
  // Empties the weak references held by stops that are still waiting, which then end without using
  // the model.
  weak_.invalidate();
}

void RunningTasksSheetModel::changed() {
  if (onChanged_) onChanged_();
}

RunningTasksContent RunningTasksSheetModel::content(const RunningTaskLists& lists, Instant now) const {
  RunningTasksContent content;
  const auto backgroundRow = [&](const std::shared_ptr<const ToolCallBlock>& block) {
    RunningTaskRow row;
    row.kind = RunningTaskRowKind::background;
    row.block = block;
    row.stopping = stopping_.contains(block->id);
    row.stopped = stopped_.contains(block->id);
    row.secondLine = row.stopped ? std::optional<std::string>(std::string(texts_->chatStopped()))
                                 : runningTaskElapsedLabel(*block, now);
    row.showsStop = block->backgroundOutputFile.has_value();
    // Stays true while a stop is running; stop() itself ignores the repeated request.
    row.canStop = row.showsStop && !row.stopped;
    return row;
  };
  for (const auto& block : lists.subagents) {
    // A shell call listed among the sub-agents stays in that section but gets a background row, so
    // it can show a Stop button and does not open on a tap.
    if (block->kind == ToolKind::shell) {
      content.subagents.push_back(backgroundRow(block));
      continue;
    }
    RunningTaskRow row;
    row.kind = RunningTaskRowKind::subagent;
    row.block = block;
    row.secondLine = runningTaskMetaLabel(*block, now);
    row.opens = block->agentId.has_value();
    content.subagents.push_back(std::move(row));
  }
  for (const auto& block : lists.backgroundTasks) content.backgroundTasks.push_back(backgroundRow(block));
  content.empty = content.subagents.empty() && content.backgroundTasks.empty();
  content.gapBeforeBackground = !content.subagents.empty() && !content.backgroundTasks.empty();
  return content;
}

Task<void> RunningTasksSheetModel::stop(std::shared_ptr<const ToolCallBlock> block) {
  // An id in stopping_ is the guard against a second run, so it is inserted before the first wait
  // below.
  if (!block || !block->backgroundOutputFile || stopping_.contains(block->id)) co_return;
  const std::string id = block->id;
  const std::string outputFile = *block->backgroundOutputFile;
  // None once closed, so a stop begun after that shows nothing either.
  const auto open = closed_ ? WeakRef<RunningTasksSheetModel>() : weak_.weakRef();
  stopping_.insert(id);
  changed();
  try {
    auto handle = co_await handles_();
    if (!handle) {
      if (open) AppSnackBars::showError(bars_, std::string(texts_->sessionHostNotConnected()));
    } else {
      const std::string output = co_await handle->run(killBackgroundTaskCommand(outputFile));
      // The model may be gone after the wait, so this check has to come before stopped_ and bars_
      // are used.
      if (!open) co_return;
      if (parseKillBackgroundTaskResult(output)) {
        stopped_.insert(id);
        changed();
        AppSnackBars::showSuccess(bars_, std::string(texts_->chatBackgroundTaskStopped()));
      } else {
        AppSnackBars::showError(bars_, std::string(texts_->chatCouldnTStopTask()));
      }
    }
  } catch (const std::exception& error) {
    if (open) AppSnackBars::showError(bars_, texts_->chatCouldnTStopTask2(error.what()));
  }
  if (!open) co_return;
  // Failures come through here as well as successes, so a task that could not be stopped can be
  // tried again. After a success the id remains in stopped_.
  stopping_.erase(id);
  changed();
}

}  // namespace vessa
