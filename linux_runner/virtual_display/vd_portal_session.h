#pragma once

// A screen cast through the desktop portal, for a desktop the plugin cannot
// grab with X: a RemoteDesktop session (pictures and input), or ScreenCast
// alone when the compositor has no RemoteDesktop (view only).

#include <cstdint>
#include <functional>
#include <string>

#include "virtual_display/vd_plugin_state.h"

namespace vessa::runner {

struct PortalOpenResult {
  bool ok = false;
  // Why it failed, in the words the viewer is shown.
  std::string message;
  int32_t width = 0;
  int32_t height = 0;
  bool inputAvailable = false;
};

// Opens a session into `state.portal`, closing an earlier one first. Every
// request is an asynchronous call answered on the main loop; `done` runs
// once, on the main loop, after the last step. On failure the portal state
// is closed again. Nothing is written into `state.portal` before success.
void openPortalSession(PluginState& state, std::function<void(PortalOpenResult)> done);

// Sends Close on the session without waiting, closes the PipeWire
// descriptor and forgets the session and the bus. An open sequence still
// running for `state` is abandoned: its session is closed and its `done`
// never runs.
void stopPortal(PluginState& state);

// "vessa_<pid>_<n>", n rising from 0 for the process.
std::string portalToken();

// The request object a portal call answers through, from the caller's
// unique bus name and the call's token.
std::string portalRequestPath(const std::string& uniqueName, const std::string& token);

}  // namespace vessa::runner
