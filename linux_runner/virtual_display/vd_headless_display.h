#pragma once

// The headless X server a virtual display runs on: one at a time, reused
// while its pixel size matches. Only this user reaches it: it starts with a
// fresh cookie, and the plugin's first connection admits this uid as a
// local user. Its start and stop wait on main-loop timers and a child
// watch, never by blocking the loop.

#include <functional>
#include <string>

#include "virtual_display/vd_plugin_state.h"

namespace vessa::runner {

struct HeadlessStart {
  // Empty on success.
  std::string message;
  std::string displayName;
};

inline constexpr int firstHeadlessDisplay = 90;
inline constexpr int lastHeadlessDisplay = 119;

// Reuses the running server when its pixel size matches `requested`, else
// ends it and starts one, with a window manager and a terminal on it.
// `done` runs once, on the main loop.
void startOrReuseVirtualDisplay(PluginState& state, const CaptureTarget& requested,
                                std::function<void(HeadlessStart)> done);

// Ends a capture of the headless display, then the server; `done` runs once
// it has exited (at once when none runs).
void stopVirtualDisplay(PluginState& state, std::function<void()> done);

// The same, waiting for the server's exit in place: only for the plugin's
// end, when no main loop is left to wait on.
void stopVirtualDisplayNow(PluginState& state);

// The lowest of :90..:119 no X server answers on or holds a live lock
// for; empty when all are taken.
std::string freeHeadlessDisplayName();

}  // namespace vessa::runner
