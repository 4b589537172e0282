#pragma once

// The arithmetic behind restoring and saving the main window's geometry,
// kept free of GTK so that it can be tested without a display.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vessa::runner {

// The window never restores smaller than this, unless the work area is.
inline constexpr int minimumWindowSize = 300;

struct Rect {
  int x;
  int y;
  int width;
  int height;

  bool operator==(const Rect&) const = default;
};

// What window.ini holds. x and y mean something only with hasPosition.
// No member initialisers: the record lives inside a zero-filled GObject.
struct WindowGeometry {
  int x;
  int y;
  int width;
  int height;
  bool hasPosition;
  bool maximized;

  bool operator==(const WindowGeometry&) const = default;
};

// The monitors' work areas in monitor index order, and which one is primary.
struct Monitors {
  std::span<const Rect> workareas;
  std::optional<std::size_t> primary;
};

// With `rect`: the work area sharing the largest area with it (the first of
// equals). Otherwise, or when it lies off every monitor: the primary's work
// area, else monitor 0's. Nothing when there are no monitors.
std::optional<Rect> pickWorkarea(const Monitors& monitors, const Rect* rect);

// One configure event of the window. Only an X11 screen tells the position.
struct ConfigureReport {
  int width;
  int height;
  bool hasPosition;
  int x;
  int y;
  // Maximised, fullscreen or tiled: the size is the screen's, not the user's.
  bool sizeIsTransient;
};

// Takes the size (and position) worth saving from a report; answers whether
// it took anything. A transient size keeps the last normal one, so that
// unmaximising after a restart gives the user's size back.
bool noteConfigure(WindowGeometry& geometry, const ConfigureReport& report);

// Fits a saved geometry onto the monitors as they are now.
WindowGeometry restoreGeometry(const WindowGeometry& saved, const Monitors& monitors);

// The first window: nearly the whole work area, at most 1600 wide, centred.
Rect defaultGeometry(const Monitors& monitors);

// Nothing when the text is not a key file or lacks a usable size.
std::optional<WindowGeometry> parseGeometryKeyFile(std::string_view text);
std::string geometryKeyFileText(const WindowGeometry& geometry);

}  // namespace vessa::runner
