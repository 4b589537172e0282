#include "domain/frame/razu_layout.h"

#include <algorithm>
#include <cmath>

namespace vessa {

bool isWideLayout(double windowWidth) { return !std::isnan(windowWidth) && windowWidth >= kWideLayoutMinWidth; }

RazuPaneChoice razuPaneChoice(bool accountSurface, RazuLayoutMode deviceDefault,
                              std::optional<RazuLayoutMode> projectMode, bool detailFocus, bool listFocus) {
  if (accountSurface) return {};
  RazuPaneChoice choice;
  choice.mode = projectMode.value_or(deviceDefault);
  choice.detailOnly = detailFocus || choice.mode == RazuLayoutMode::terminalOnly;
  choice.listOnly = !choice.detailOnly && (listFocus || choice.mode == RazuLayoutMode::listOnly);
  return choice;
}

RazuFocus razuFocusOf(RazuLayoutMode mode, bool detailFocus, bool listFocus) {
  if (detailFocus || mode == RazuLayoutMode::terminalOnly) return RazuFocus::detail;
  if (listFocus || mode == RazuLayoutMode::listOnly) return RazuFocus::list;
  return RazuFocus::none;
}

bool razuContentShown(bool accountSurface, bool preferencesSettled, bool projectsSettled, bool gateForced) {
  return accountSurface || (preferencesSettled && projectsSettled) || gateForced;
}

double clampWidth(double value, double upper, double lower) {
  if (upper <= lower) return upper;
  return std::clamp(value, lower, upper);
}

double railUpperBound(double bodyWidth) {
  return std::max(std::min(kRailMaxWidth, bodyWidth - 240), kRailMinWidth);
}

double railWidth(double bodyWidth, std::optional<double> liveWidth, std::optional<double> storedWidth,
                 bool detailOnly) {
  if (detailOnly || std::min(kRailMaxWidth, bodyWidth - 240) < kRailMinWidth) return 0;
  return clampWidth(liveWidth.value_or(storedWidth.value_or(kRailDefaultWidth)), railUpperBound(bodyWidth),
                    kRailMinWidth);
}

double railDragWidth(double bodyWidth, double current, double delta) {
  return std::clamp(current + delta, kRailMinWidth, railUpperBound(bodyWidth));
}

RailDrop railDrop(double liveWidth) {
  if (std::abs(liveWidth - kRailDefaultWidth) <= kRailSnapDistance) return {kRailDefaultWidth, std::nullopt};
  return {liveWidth, liveWidth};
}

RazuWidths razuWidths(double razuWidth, const RazuPaneChoice& choice, std::optional<double> liveLeftWidth,
                      std::optional<double> storedLeftWidth) {
  RazuWidths widths;
  widths.available = std::max(choice.eitherFocus() ? razuWidth : razuWidth - kRazuDividerWidth, 0.0);
  widths.maxLeft = std::max(widths.available - kRazuMinRightWidth, 0.0);
  const double stored = liveLeftWidth.value_or(storedLeftWidth.value_or(kRazuDefaultLeftWidth));
  if (choice.detailOnly) {
    widths.left = 0;
  } else if (choice.listOnly) {
    widths.left = widths.available;
  } else {
    widths.left = clampWidth(stored, widths.maxLeft, 0);
  }
  widths.right = std::clamp(widths.available - widths.left, 0.0, widths.available);
  return widths;
}

double dividerDragWidth(double current, double delta, double maxLeft) { return clampWidth(current + delta, maxLeft, 0); }

bool dividerDropEntersDetailFocus(double liveLeftWidth) { return liveLeftWidth < kRazuMinRestoredLeftWidth; }

double detailFocusWidthFromOpBar(std::optional<double> lastLeftWidth, std::optional<double> storedLeftWidth) {
  return lastLeftWidth.value_or(storedLeftWidth.value_or(kRazuDefaultLeftWidth));
}

double listFocusWidthFromOpBar(std::optional<double> lastRightWidth) {
  return lastRightWidth.value_or(kRazuMinRightWidth);
}

std::optional<double> leftWidthLeavingListFocus(std::optional<double> rightWidthBeforeFocus,
                                                std::optional<double> lastRazuWidth) {
  if (!rightWidthBeforeFocus || !lastRazuWidth || *lastRazuWidth <= 0) return std::nullopt;
  const double available = std::max(*lastRazuWidth - kRazuDividerWidth, 0.0);
  const double right = std::max(*rightWidthBeforeFocus, kRazuMinRightWidth);
  const double left = std::clamp(available - right, 0.0, available);
  if (left < kRazuMinRestoredLeftWidth) return std::nullopt;
  return left;
}

}  // namespace vessa
