/*
 * Measures and paints one usage row: a title with the percentage at its right, a progress bar with
 * a tick for elapsed time, and an optional detail text below. Layout and painting both go through
 * titleLine and the same spacing constants, so the measured height fits what is drawn. A change to
 * the spacing in one of them must be made in the other as well. The colour, fill, percent and tick
 * helpers depend on their arguments alone and touch no cairo context.
 */
#include "state/rate_limit_sheet/usage_progress_row_paint.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "core/memory/gobject_ptr.h"
#include "l10n/locale_formats.h"
#include "state/kit/kit_paint.h"
#include "state/kit/pango_owned.h"

namespace vessa {

namespace {

// The 6 high bar sits centred in this area, with 2 free above and below; the tick uses the full
// 10.
constexpr double kBarAreaHeight = 10;
constexpr double kBarHeight = 6;
constexpr double kLineGap = 2;
constexpr double kDetailGap = 1;
constexpr double kPercentGap = 8;
constexpr double kTrackOpacity = 0.08;

KitTextStyle labelStyle(const AppTheme& theme) { return {theme.fontFamily, 13, 500, 0}; }
KitTextStyle trailingStyle(const AppTheme& theme) { return {theme.fontFamily, 11.5, 400, 0}; }
KitTextStyle percentStyle(const AppTheme& theme) { return {theme.fontFamily, 12.5, 600, 0}; }
KitTextStyle detailStyle(const AppTheme& theme) { return {theme.fontFamily, 11.5, 400, 0}; }

// The label and, smaller and muted, " · " and the trailing text, in one
// layout so they wrap and cut as one line of text.
GObjectPtr<PangoLayout> titleLayout(cairo_t* cr, const UsageProgressRowData& row, double width,
                                    const AppTheme& theme) {
  GObjectPtr<PangoLayout> layout(pango_cairo_create_layout(cr));
  const auto style = labelStyle(theme);
  const PangoFontDescriptionPtr font(pango_font_description_new());
  pango_font_description_set_family(font.get(), style.family.c_str());
  pango_font_description_set_absolute_size(font.get(), style.size * PANGO_SCALE);
  pango_font_description_set_weight(font.get(), static_cast<PangoWeight>(style.weight));
  pango_layout_set_font_description(layout.get(), font.get());
  std::string text = row.label;
  if (row.trailing) {
    // Pango counts attribute ranges in UTF-8 bytes, as std::string::size does. With the label
    // "Week" the muted run starts at byte 4 and takes in the separator.
    const auto start = static_cast<guint>(text.size());
    text += " · " + *row.trailing;
    const Argb muted = theme.colorScheme.onSurfaceVariant;
    const PangoAttrListPtr attributes(pango_attr_list_new());
    auto add = [&](PangoAttribute* attribute) {
      attribute->start_index = start;
      attribute->end_index = static_cast<guint>(text.size());
      // The list takes ownership of the attribute, so it is not freed here.
      pango_attr_list_insert(attributes.get(), attribute);
    };
    add(pango_attr_size_new_absolute(static_cast<int>(trailingStyle(theme).size * PANGO_SCALE)));
    add(pango_attr_weight_new(static_cast<PangoWeight>(trailingStyle(theme).weight)));
    // Pango colours have 16 bits per channel; times 257 maps 255 exactly to 65535.
    add(pango_attr_foreground_new(static_cast<guint16>(((muted >> 16) & 0xFF) * 257),
                                  static_cast<guint16>(((muted >> 8) & 0xFF) * 257),
                                  static_cast<guint16>((muted & 0xFF) * 257)));
    pango_layout_set_attributes(layout.get(), attributes.get());
  }
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  // A negative width would mean "no limit" to Pango and turn wrapping off, so a row too narrow for
  // its percentage gets 0.
  pango_layout_set_width(layout.get(), static_cast<int>(std::max(0.0, width) * PANGO_SCALE));
  pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
  // A negative height counts lines, not units: at most two lines are kept, and the ellipsis set
  // next marks the cut.
  pango_layout_set_height(layout.get(), -2);
  pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  return layout;
}

double layoutHeight(PangoLayout* layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return static_cast<double>(logical.height) / PANGO_SCALE;
}

struct TitleLine {
  KitText percent;
  GObjectPtr<PangoLayout> title;
  double height;
};

// The percentage is measured first and keeps its full width; the title gets the rest. At width 300
// with a percentage 40 wide, the title may use 252.
TitleLine titleLine(cairo_t* cr, const UsageProgressRowData& row, double width, const AppTheme& theme) {
  KitText percent(cr, usagePercentText(row.usedPercent, row.localeName), percentStyle(theme));
  GObjectPtr<PangoLayout> title = titleLayout(cr, row, width - percent.width() - kPercentGap, theme);
  const double height = std::max(layoutHeight(title.get()), percent.height());
  return {std::move(percent), std::move(title), height};
}

}  // namespace

// With a pace its state alone decides, whatever the percentage. Without one, the error colour
// starts at 95 inclusive.
Argb usageStateColor(const std::optional<UsagePace>& pace, double usedPercent, const ColorScheme& scheme) {
  if (!pace) return usedPercent >= 95 ? scheme.error : scheme.onSurfaceVariant;
  switch (pace->state) {
    case UsagePaceState::exhausted:
      return scheme.error;
    case UsagePaceState::ahead:
      return scheme.brightness == Brightness::dark ? amber400 : amber700;
    case UsagePaceState::onPace:
      break;
  }
  return scheme.onSurfaceVariant;
}

// Usage above the limit fills the bar and goes no further: 130 gives 1.
double usageFillFraction(double usedPercent) { return std::clamp(usedPercent / 100, 0.0, 1.0); }

std::string usagePercentText(double usedPercent, std::string_view localeName) {
  std::string text;
  LocaleFormats::forLocale(localeName).appendPercent(usedPercent, text);
  return text;
}

// Returns the left edge of the 4 wide gap around the tick; the 2 wide tick itself starts 1 further
// right. On a bar of 200, 50 % elapsed gives 98, so the tick covers 99 to 101, centred on 100. The
// clamp keeps the tick on the bar: 0 % gives -1 (tick 0 to 2), 100 % gives 197 (tick 198 to 200).
std::optional<double> usageTickLeft(const std::optional<UsagePace>& pace, double barWidth) {
  if (!pace || !pace->elapsedPercent) return std::nullopt;
  const double edge = *pace->elapsedPercent / 100 * barWidth - 1;
  // The inner max keeps the upper bound from falling below 0 on a bar narrower than 2, as
  // std::clamp requires.
  return std::clamp(edge, 0.0, std::max(0.0, barWidth - 2)) - 1;
}

UsageProgressRowLayout layoutUsageProgressRow(const UsageProgressRowData& row, double width, const AppTheme& theme) {
  // Text can only be measured with a cairo context, and there is no drawing target at this point.
  ScratchContext scratch;
  const auto line = titleLine(scratch.cr, row, width, theme);
  UsageProgressRowLayout layout{.lineHeight = line.height, .barAreaTop = line.height + kLineGap};
  layout.height = layout.barAreaTop + kBarAreaHeight;
  if (row.detail) {
    KitText detail(scratch.cr, *row.detail, detailStyle(theme));
    detail.setWidth(width);
    layout.height += kDetailGap + detail.height();
  }
  return layout;
}

void paintUsageProgressRow(cairo_t* cr, const UsageProgressRowData& row, double width, const AppTheme& theme,
                           Argb background) {
  const auto& scheme = theme.colorScheme;
  const Argb state = usageStateColor(row.pace, row.usedPercent, scheme);
  const auto line = titleLine(cr, row, width, theme);

  cairo_save(cr);
  setSourceArgb(cr, scheme.onSurface);
  // The title and the percentage are each centred in the shared line height, so beside a two-line
  // title the percentage stands in the middle.
  cairo_move_to(cr, 0, (line.height - layoutHeight(line.title.get())) / 2);
  pango_cairo_show_layout(cr, line.title.get());
  cairo_restore(cr);
  line.percent.paint(cr, width - line.percent.width(), (line.height - line.percent.height()) / 2, state);

  const double areaTop = line.height + kLineGap;
  const KitRect track{0, areaTop + (kBarAreaHeight - kBarHeight) / 2, width, kBarHeight};
  roundedRectangle(cr, track, kBarHeight / 2);
  setSourceArgb(cr, scheme.onSurface, kTrackOpacity);
  cairo_fill(cr);
  const double fill = usageFillFraction(row.usedPercent) * width;
  if (fill > 0) {
    // The radius shrinks with a short fill, as corners of 3 would not fit: a fill 2 wide gets a
    // radius of 1.
    roundedRectangle(cr, {track.x, track.y, fill, track.height}, std::min(kBarHeight / 2, fill / 2));
    setSourceArgb(cr, state);
    cairo_fill(cr);
  }

  // The tick is painted after the track and the fill because it must cover both. First a shape in
  // the background colour cuts a gap of 1 on each side, then the tick goes into it. Thus
  // `background` must match what lies behind the row, or the gap shows as a patch.
  if (const auto left = usageTickLeft(row.pace, width)) {
    roundedRectangle(cr, {*left, areaTop - 1, 4, kBarAreaHeight + 2}, 2);
    setSourceArgb(cr, background);
    cairo_fill(cr);
    roundedRectangle(cr, {*left + 1, areaTop, 2, kBarAreaHeight}, 1);
    setSourceArgb(cr, scheme.onSurfaceVariant);
    cairo_fill(cr);
  }

  if (row.detail) {
    KitText detail(cr, *row.detail, detailStyle(theme));
    // The width must be set before painting, as in the layout, so that the text takes the height
    // measured there.
    detail.setWidth(width);
    detail.paint(cr, 0, areaTop + kBarAreaHeight + kDetailGap, scheme.onSurfaceVariant);
  }
}

}  // namespace vessa
