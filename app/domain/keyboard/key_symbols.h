#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vessa {

// The X11 keysym of a named key of the app's own keyboard ("backspace",
// "tab", "enter", "esc", "home", "left", "up", "right", "down", "pageup",
// "pagedown", "end", "space"); none for any other name.
std::optional<std::uint32_t> keysymForKey(std::string_view name);

}  // namespace vessa
