#pragma once

// One usage row painted without GTK: the label line with the used share at
// its end, the bar, the time tick and the detail line.

#include <optional>
#include <string>
#include <string_view>

#include "domain/usage_pace/usage_pace.h"
#include "theme/app_theme.h"

typedef struct _cairo cairo_t;

namespace vessa {

struct UsageProgressRowData {
  std::string label;
  double usedPercent = 0;
  std::optional<std::string> detail;
  std::optional<std::string> trailing;
  std::optional<UsagePace> pace;
  // Whose percent format the used share is written in.
  std::string localeName = "en";
  bool operator==(const UsageProgressRowData&) const = default;
};

inline constexpr Argb amber400 = 0xFFFFCA28;
inline constexpr Argb amber700 = 0xFFFFA000;

// Error when exhausted (or, without a pace, from 95 %), amber when ahead,
// else the muted foreground.
Argb usageStateColor(const std::optional<UsagePace>& pace, double usedPercent, const ColorScheme& scheme);
// The filled share of the bar, 0 to 1, whatever was used.
double usageFillFraction(double usedPercent);
// Whole percent in the locale's format, not clamped ("130%", "130 %").
std::string usagePercentText(double usedPercent, std::string_view localeName);
// The left edge of the tick's framed box on a bar `barWidth` wide; none
// without an elapsed share.
std::optional<double> usageTickLeft(const std::optional<UsagePace>& pace, double barWidth);

struct UsageProgressRowLayout {
  double lineHeight = 0;
  double barAreaTop = 0;
  double height = 0;
};
UsageProgressRowLayout layoutUsageProgressRow(const UsageProgressRowData& row, double width, const AppTheme& theme);
// Paints at the origin on `background`, which frames the tick.
void paintUsageProgressRow(cairo_t* cr, const UsageProgressRowData& row, double width, const AppTheme& theme,
                           Argb background);

}  // namespace vessa
