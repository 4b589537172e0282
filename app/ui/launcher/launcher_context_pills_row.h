#pragma once

#include <functional>
#include <string>
#include <vector>

#include "state/launcher/launcher_context_pills.h"

namespace Gtk {
class Widget;
}

namespace vessa::ui {

struct FrameContext;

// The pill views of `pills`, in row order (managed, for the pane's context
// row). A tap opens the pill's sheet over `context`; its answer goes through
// `writes` only while `stillShown` holds. `context` outlives the views.
std::vector<Gtk::Widget*> buildLauncherContextPills(FrameContext& context, std::string hostId,
                                                    const std::vector<LauncherContextPill>& pills,
                                                    LauncherPillWrites writes, std::function<bool()> stillShown);

}  // namespace vessa::ui
