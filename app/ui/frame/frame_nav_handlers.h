#pragma once

#include <functional>

#include "core/async/task.h"
#include "ui/frame/frame_panes.h"
#include "ui/kit/frame_context.h"
#include "ui/projects/project_nav_items.h"

namespace vessa::ui {

// What the rail's answers need from the frame at the moment they run.
struct FrameNavDeps {
  FrameContext& context;
  std::function<bool()> wide;
  std::function<bool()> accountSurface;
  // The narrow strip, or null in the wide layout.
  std::function<StripMover*()> strip;
  // False once the frame is gone; the steps after a write then stop. None
  // counts as always there.
  std::function<bool()> mounted;
  // Starts the add-project flow; none leaves the rail's add button inert.
  std::function<void()> addProject;
};

// Closes the profile (ending a host edit) while the account surface is up,
// else opens it.
Task<void> toggleProfileFromNav(FrameNavDeps deps);

// The rail's callbacks: selecting a project, the profile, pin and General
// toggles, removing a project after its confirmation, and adding one.
ProjectNavCallbacks frameNavCallbacks(FrameNavDeps deps);

}  // namespace vessa::ui
