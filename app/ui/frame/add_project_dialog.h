#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "state/frame/add_project_flow.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

// The add-project flow's screen in the frame: the need-host dialog, the
// add-project dialog with its host chips, and the folder picker, all on the
// frame's overlay.
class FrameAddProjectSurface final : public AddProjectSurface {
 public:
  // `mounted` is false once the frame is gone; none counts as always there.
  FrameAddProjectSurface(FrameContext& context, std::function<bool()> mounted);

  bool mounted() const override;
  Task<void> showNeedHost(std::function<void()> showMeHow) override;
  Task<std::optional<std::string>> showDialog(AddProjectDialogModel model, AddProjectDialogHandlers handlers) override;
  Task<std::optional<std::string>> pickFolder(std::string hostId, std::string startPath) override;
  Task<RecentProjectsSheetResult> showRecentProjectsSheet(RecentProjectsSheetModel model) override;

 private:
  FrameContext& context_;
  std::function<bool()> mounted_;
};

// The frame's flow over that screen.
std::shared_ptr<AddProjectFlow> makeFrameAddProjectFlow(FrameContext& context, std::function<bool()> mounted);

}  // namespace vessa::ui
