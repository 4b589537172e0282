#pragma once

// The wide layout's widths: the navigation rail beside the razu, and the
// razu's list and detail panes either side of the divider. Widths are in
// logical pixels.

#include <optional>

#include "domain/settings/device_prefs_enums.h"

namespace vessa {

// Windows at least this wide show the rail and the razu; narrower ones the
// snapping strip.
inline constexpr double kWideLayoutMinWidth = 750;
// A width that is not a number counts as narrow.
bool isWideLayout(double windowWidth);

enum class RazuFocus { none, detail, list };

// Which pane, if any, has the whole razu. Detail focus wins over list focus.
struct RazuPaneChoice {
  RazuLayoutMode mode = RazuLayoutMode::both;
  bool detailOnly = false;
  bool listOnly = false;

  bool eitherFocus() const { return detailOnly || listOnly; }
  bool operator==(const RazuPaneChoice&) const = default;
};
// While the account surface is up both panes show whatever is stored.
RazuPaneChoice razuPaneChoice(bool accountSurface, RazuLayoutMode deviceDefault,
                              std::optional<RazuLayoutMode> projectMode, bool detailFocus, bool listFocus);
RazuFocus razuFocusOf(RazuLayoutMode mode, bool detailFocus, bool listFocus);

// The razu stays blank until the preferences and the project list have
// answered (a value or an error), or until the fallback timer forced it.
inline constexpr double kLayoutGateFallbackSeconds = 2;
bool razuContentShown(bool accountSurface, bool preferencesSettled, bool projectsSettled, bool gateForced);

// `upper` when it is not above `lower`, else `value` clamped to both.
double clampWidth(double value, double upper, double lower);

inline constexpr double kRailMinWidth = 72;
inline constexpr double kRailDefaultWidth = 90;
inline constexpr double kRailMaxWidth = 320;
inline constexpr double kRailSnapDistance = 8;
inline constexpr double kRailGripWidth = 8;

// The widest the rail may be on a page body of `bodyWidth`: it leaves the
// razu at least 240, but never drops under the rail's minimum.
double railUpperBound(double bodyWidth);
// 0 when the body cannot hold a minimal rail (under 312) or while the
// detail has the whole width.
double railWidth(double bodyWidth, std::optional<double> liveWidth, std::optional<double> storedWidth,
                 bool detailOnly);
// The live width after a drag moved the grip by `delta` from `current`.
double railDragWidth(double bodyWidth, double current, double delta);
// A drop near the default snaps back to it, storing nothing.
struct RailDrop {
  double width = kRailDefaultWidth;
  std::optional<double> stored;
  bool operator==(const RailDrop&) const = default;
};
RailDrop railDrop(double liveWidth);

inline constexpr double kRazuDividerWidth = 8;
inline constexpr double kRazuDefaultLeftWidth = 320;
inline constexpr double kRazuMinRightWidth = 200;
// A divider dropped with the list narrower than this gives the detail the
// whole razu; leaving a focus restores at least this much list.
inline constexpr double kRazuMinRestoredLeftWidth = 180;

struct RazuWidths {
  double available = 0;
  double maxLeft = 0;
  double left = 0;
  double right = 0;
  bool operator==(const RazuWidths&) const = default;
};
RazuWidths razuWidths(double razuWidth, const RazuPaneChoice& choice, std::optional<double> liveLeftWidth,
                      std::optional<double> storedLeftWidth);
double dividerDragWidth(double current, double delta, double maxLeft);
bool dividerDropEntersDetailFocus(double liveLeftWidth);

// The widths the operation bar's focus button remembers on entering a focus.
double detailFocusWidthFromOpBar(std::optional<double> lastLeftWidth, std::optional<double> storedLeftWidth);
double listFocusWidthFromOpBar(std::optional<double> lastRightWidth);
// The list width to store on leaving list focus, so the detail gets back the
// width it had: none when nothing was remembered or the list would be
// narrower than the restore minimum.
std::optional<double> leftWidthLeavingListFocus(std::optional<double> rightWidthBeforeFocus,
                                                std::optional<double> lastRazuWidth);

}  // namespace vessa
