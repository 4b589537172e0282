#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "state/running_tasks/running_tasks_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

struct FrameContext;

// "Subagents and running tasks" of one session; completes when it closes.
// A sub-agent row with an agent id closes the sheet and opens it.
Task<void> showRunningTasksSheet(FrameContext& context, ChatBlockList blocks, std::string hostId,
                                 std::optional<LiveToolsProjection> liveTools,
                                 std::function<void(const ToolCallBlock&)> openSubagent);

class RunningTasksContentView : public Gtk::Box {
 public:
  RunningTasksContentView(std::shared_ptr<RunningTasksSheetModel> model, RunningTaskLists lists,
                          std::function<AppTheme()> theme, std::shared_ptr<const AppLocalizations> texts,
                          std::function<void(const ToolCallBlock&)> openSubagent);
  ~RunningTasksContentView() override;
  void refresh();

 private:
  Gtk::Widget* row(const RunningTaskRow& item);

  std::shared_ptr<RunningTasksSheetModel> model_;
  RunningTaskLists lists_;
  std::function<AppTheme()> theme_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<void(const ToolCallBlock&)> openSubagent_;
};

}  // namespace vessa::ui
