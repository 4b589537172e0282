#pragma once

#include <gdk/gdk.h>

#include <cstdint>

namespace vessa::ui {

// The id under which a press claims its pointer from the frame's pane
// gestures: a mouse is one pointer; each touch is its own.
inline int pointerIdOf(const GdkEvent* event) {
  const auto* sequence = gdk_event_get_event_sequence(event);
  return sequence ? static_cast<int>(reinterpret_cast<std::uintptr_t>(sequence) & 0x7fffffff) : 0;
}

}  // namespace vessa::ui
