#pragma once

// What the running tasks sheet lists, and stopping a background task from
// it: only through the task-file kill script, counted as stopped only on
// its success marker. GTK-free.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery_codex/spawned_session_link.h"

namespace vessa {

class AppLocalizations;
class SnackBarSlot;
class SshHandle;

struct RunningTaskLists {
  std::vector<std::shared_ptr<const ToolCallBlock>> backgroundTasks;
  std::vector<std::shared_ptr<const ToolCallBlock>> subagents;
};
// The projection's lists when given, else the blocks' running tools.
RunningTaskLists runningTaskLists(const ChatBlocks& blocks, const std::optional<LiveToolsProjection>& projection);

// Time since the call started; none without a start or for one to come.
std::optional<std::string> runningTaskElapsedLabel(const ToolCallBlock& block, Instant now);
// Agent type and elapsed time, " · " between.
std::optional<std::string> runningTaskMetaLabel(const ToolCallBlock& block, Instant now);

enum class RunningTaskRowKind { subagent, background };

struct RunningTaskRow {
  RunningTaskRowKind kind = RunningTaskRowKind::background;
  std::shared_ptr<const ToolCallBlock> block;
  // Sub-agent rows: the line under the title and whether a tap opens it.
  std::optional<std::string> secondLine;
  bool opens = false;
  // Background rows.
  bool stopping = false;
  bool stopped = false;
  // A Stop button is drawn (the call names its output file) and whether it
  // acts.
  bool showsStop = false;
  bool canStop = false;
};

struct RunningTasksContent {
  bool empty = true;
  std::vector<RunningTaskRow> subagents;
  std::vector<RunningTaskRow> backgroundTasks;
  // Something is listed above the background tasks.
  bool gapBeforeBackground = false;
};

// The host the sheet's session runs on, once it has a ready link; none when
// it has none.
using RunningTasksHandleSource = std::function<Task<std::shared_ptr<SshHandle>>()>;

class RunningTasksSheetModel {
 public:
  RunningTasksSheetModel(std::shared_ptr<const AppLocalizations> texts, RunningTasksHandleSource handles,
                         SnackBarSlot& bars);
  ~RunningTasksSheetModel();

  RunningTasksContent content(const RunningTaskLists& lists, Instant now) const;
  // Each change of the stopping or stopped ids.
  void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }
  // The sheet closed: nothing more is shown or changed.
  void close();

  // Runs the kill script for the task's output file; a second stop of the
  // same task while one runs does nothing.
  Task<void> stop(std::shared_ptr<const ToolCallBlock> block);

  const std::set<std::string>& stoppingIds() const { return stopping_; }
  const std::set<std::string>& stoppedIds() const { return stopped_; }

 private:
  void changed();

  std::shared_ptr<const AppLocalizations> texts_;
  RunningTasksHandleSource handles_;
  SnackBarSlot& bars_;
  std::function<void()> onChanged_;
  std::set<std::string> stopping_;
  std::set<std::string> stopped_;
  bool closed_ = false;
  WeakRefFactory<RunningTasksSheetModel> weak_{this};
};

}  // namespace vessa
