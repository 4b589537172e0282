/*
 * Sizes and paints one usage row: its height comes from laying out the data at the offered width,
 * and drawing uses the same data and theme callback.
 */
#include "ui/rate_limit_sheet/usage_progress_row.h"

#include <cmath>

namespace vessa::ui {

namespace {
constexpr int kNaturalWidth = 240;
}

UsageProgressRow::UsageProgressRow(UsageProgressRowData data, std::function<AppTheme()> theme)
    : data_(std::move(data)), theme_(std::move(theme)) {
  // Drawn text is invisible to screen readers; the row says it in its name.
  std::string name = data_.label;
  // A label "Week" with the trailing text "2 d" is announced as "Week · 2 d, " followed by the
  // percentage.
  if (data_.trailing) name += " · " + *data_.trailing;
  get_accessible()->set_name(name + ", " + usagePercentText(data_.usedPercent, data_.localeName));
}

Gtk::SizeRequestMode UsageProgressRow::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void UsageProgressRow::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = 80;
  natural = kNaturalWidth;
}

void UsageProgressRow::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = heightFor(width);
}

void UsageProgressRow::get_preferred_height_vfunc(int& minimum, int& natural) const {
  // Asked without a width, the row answers for its natural 240 pixels.
  minimum = natural = heightFor(kNaturalWidth);
}

int UsageProgressRow::heightFor(int width) const {
  // Rounded up to whole pixels: a layout 30.2 high asks for 31, as 30 would cut it.
  return static_cast<int>(std::ceil(layoutUsageProgressRow(data_, width, theme_()).height));
}

bool UsageProgressRow::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto theme = theme_();
  paintUsageProgressRow(cr->cobj(), data_, get_allocated_width(), theme,
                        AppTheme::overlaySurfaceColor(theme.colorScheme));
  return true;
}

}  // namespace vessa::ui
