#include "window_geometry.h"

#include <glib.h>

#include <algorithm>
#include <cstdint>

namespace vessa::runner {

namespace {

constexpr char group[] = "window";
// Room kept around the first window, and its widest size.
constexpr int defaultMargin = 48;
constexpr int defaultMaximumWidth = 1600;
// Without any monitor the first window is sized for this screen.
constexpr Rect fallbackScreen{0, 0, 1280, 720};

std::int64_t intersectionArea(const Rect& a, const Rect& b) {
  int left = std::max(a.x, b.x);
  int top = std::max(a.y, b.y);
  // 64-bit edges: x + width overflows int near the ends of its range.
  std::int64_t right = std::min(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  std::int64_t bottom = std::min(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  if (right <= left || bottom <= top) return 0;
  return (right - left) * (bottom - top);
}

// Reads an integer; nothing when the key is missing or not an integer.
std::optional<int> readInteger(GKeyFile* file, const char* key) {
  g_autoptr(GError) error = nullptr;
  int value = g_key_file_get_integer(file, group, key, &error);
  if (error != nullptr) return std::nullopt;
  return value;
}

bool readFlag(GKeyFile* file, const char* key) {
  g_autoptr(GError) error = nullptr;
  bool value = g_key_file_get_boolean(file, group, key, &error);
  return error == nullptr && value;
}

}  // namespace

std::optional<Rect> pickWorkarea(const Monitors& monitors, const Rect* rect) {
  if (monitors.workareas.empty()) return std::nullopt;
  if (rect != nullptr) {
    const Rect* best = nullptr;
    std::int64_t bestArea = 0;
    for (const Rect& workarea : monitors.workareas) {
      std::int64_t area = intersectionArea(*rect, workarea);
      if (area > bestArea) {
        best = &workarea;
        bestArea = area;
      }
    }
    if (best != nullptr) return *best;
  }
  std::size_t index = monitors.primary.value_or(0);
  if (index >= monitors.workareas.size()) return std::nullopt;
  return monitors.workareas[index];
}

bool noteConfigure(WindowGeometry& geometry, const ConfigureReport& report) {
  if (report.sizeIsTransient || report.width <= 0 || report.height <= 0) return false;
  geometry.width = report.width;
  geometry.height = report.height;
  if (report.hasPosition) {
    geometry.x = report.x;
    geometry.y = report.y;
    geometry.hasPosition = true;
  }
  return true;
}

WindowGeometry restoreGeometry(const WindowGeometry& saved, const Monitors& monitors) {
  WindowGeometry restored = saved;
  if (saved.hasPosition) {
    Rect rect{saved.x, saved.y, saved.width, saved.height};
    auto workarea = pickWorkarea(monitors, &rect);
    if (!workarea) return restored;
    // The minimum size yields to a work area smaller than it.
    restored.width = std::min(std::max(saved.width, std::min(workarea->width, minimumWindowSize)),
                              workarea->width);
    restored.height = std::min(std::max(saved.height, std::min(workarea->height, minimumWindowSize)),
                               workarea->height);
    restored.x = std::min(std::max(saved.x, workarea->x), workarea->x + workarea->width - restored.width);
    restored.y = std::min(std::max(saved.y, workarea->y), workarea->y + workarea->height - restored.height);
    return restored;
  }
  if (auto workarea = pickWorkarea(monitors, nullptr)) {
    restored.width = std::min(saved.width, workarea->width);
    restored.height = std::min(saved.height, workarea->height);
  }
  return restored;
}

Rect defaultGeometry(const Monitors& monitors) {
  Rect workarea = pickWorkarea(monitors, nullptr).value_or(fallbackScreen);
  if (workarea.width <= defaultMargin || workarea.height <= defaultMargin) return workarea;
  int width = std::min(workarea.width, defaultMaximumWidth + defaultMargin) - defaultMargin;
  int height = workarea.height - defaultMargin;
  return Rect{workarea.x + workarea.width / 2 - width / 2, workarea.y + defaultMargin / 2, width, height};
}

std::optional<WindowGeometry> parseGeometryKeyFile(std::string_view text) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  if (!g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
    return std::nullopt;
  }
  auto width = readInteger(file, "width");
  auto height = readInteger(file, "height");
  if (!width || !height || *width < 1 || *height < 1) return std::nullopt;

  WindowGeometry geometry{0, 0, *width, *height, false, readFlag(file, "maximized")};
  if (readFlag(file, "has_position")) {
    auto x = readInteger(file, "x");
    auto y = readInteger(file, "y");
    if (x && y) {
      geometry.x = *x;
      geometry.y = *y;
      geometry.hasPosition = true;
    }
  }
  return geometry;
}

std::string geometryKeyFileText(const WindowGeometry& geometry) {
  g_autoptr(GKeyFile) file = g_key_file_new();
  g_key_file_set_integer(file, group, "width", geometry.width);
  g_key_file_set_integer(file, group, "height", geometry.height);
  g_key_file_set_boolean(file, group, "maximized", geometry.maximized);
  g_key_file_set_boolean(file, group, "has_position", geometry.hasPosition);
  if (geometry.hasPosition) {
    g_key_file_set_integer(file, group, "x", geometry.x);
    g_key_file_set_integer(file, group, "y", geometry.y);
  }
  gsize length = 0;
  g_autofree gchar* data = g_key_file_to_data(file, &length, nullptr);
  return std::string(data, length);
}

}  // namespace vessa::runner
