#pragma once

// The viewer's pointer, scroll, text and keys on the captured desktop:
// RemoteDesktop notifications for a portal capture, XTest events on
// `state.xDisplay` for any other. With no capture nothing happens; failures
// are skipped silently. Text on X is typed key by key with the keymap's
// Shift and level, never through the clipboard; a character the keymap
// lacks is bound to a spare keycode and unbound again shortly after.

#include "engine/codec.h"
#include "virtual_display/vd_plugin_state.h"

namespace vessa::runner {

// The arguments are the control call's map, read with its lenient rules.
void injectPointer(PluginState& state, const engine::Value& arguments);
void injectScroll(PluginState& state, const engine::Value& arguments);
void injectText(PluginState& state, const engine::Value& arguments);
void injectKey(PluginState& state, const engine::Value& arguments);

}  // namespace vessa::runner
