#pragma once

// The profile bar's device and account menus and the frame's confirmations:
// signing out, rotating the semantic key, removing a project and deleting
// the host being edited. Each waits for its sheet or dialog and acts only
// after it closed, while the frame is still mounted.

#include <functional>
#include <memory>
#include <optional>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/hosts/account_host.h"
#include "domain/projects/project_config.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

struct FrameMenuDeps {
  FrameContext& context;
  // False once the frame is gone; none counts as always there.
  std::function<bool()> mounted;
};

Task<void> showDeviceMenu(FrameMenuDeps deps, std::optional<AccountHost> device);
Task<void> showAccountMenu(FrameMenuDeps deps);
Task<void> confirmSignOut(FrameMenuDeps deps);
Task<void> confirmRotateSemanticKey(FrameMenuDeps deps);
// Asked from the rail; removing the selected project first leaves it.
Task<void> confirmDeleteProject(FrameMenuDeps deps, ProjectConfig project);
Task<void> confirmDeleteEditingHost(FrameMenuDeps deps);

}  // namespace vessa::ui
