/*
 * Paints a diff as rows of equal height, so a row's place follows from its index alone. A caller
 * turns the visible band into a row range with diffRowsBetween and passes that to paintDiffRows,
 * so the cost follows the rows in view rather than the diff's length. Measuring and painting share
 * one layout setup, which makes the measured width hold for the painted text.
 */
#include "state/chat_bubbles/diff_view_painter.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/memory/gobject_ptr.h"
#include "state/kit/pango_owned.h"
#include "state/markdown/code_chip_style.h"

namespace vessa {
namespace {

// Enough to catch a line whose wide glyphs outgrow one with more columns.
constexpr std::size_t measuredCandidates = 8;

// One Pango layout set up for diff text and reused from row to row; only its text changes.
struct RowLayout {
  explicit RowLayout(cairo_t* cr) : layout(pango_cairo_create_layout(cr)) {
    const auto style = diffTextStyle();
    const PangoFontDescriptionPtr font(pango_font_description_from_string(""));
    pango_font_description_set_family(font.get(), style.family.c_str());
    // An absolute size is in device units, not points, so the font resolution does not scale it
    // and the text fits the fixed row height.
    pango_font_description_set_absolute_size(font.get(), style.size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    const PangoAttrListPtr attributes(pango_attr_list_new());
    // Forces the line's height to that of the row, whatever the font's own metrics: 17.4 becomes
    // 17818 Pango units.
    pango_attr_list_insert(attributes.get(), pango_attr_line_height_new_absolute(
                                                 static_cast<int>(std::lround(diffRowHeight * PANGO_SCALE))));
    pango_layout_set_attributes(layout.get(), attributes.get());
    // A carriage return is part of the line's text: drawn, never a break.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  }
  RowLayout(const RowLayout&) = delete;
  RowLayout& operator=(const RowLayout&) = delete;

  void setText(std::string_view text) {
    // Pango needs valid UTF-8, while a diff can hold any bytes. Valid text is passed with its
    // length, since the view has no terminating null; other text goes through a repaired copy with
    // replacement characters.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
      pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
      return;
    }
    const GlibString valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
    pango_layout_set_text(layout.get(), valid.get(), -1);
  }
  double width() const {
    PangoRectangle logical;
    pango_layout_get_extents(layout.get(), nullptr, &logical);
    return static_cast<double>(logical.width) / PANGO_SCALE;
  }

  GObjectPtr<PangoLayout> layout;
};

// Returns 0 for rows without a tint of their own, which paintDiffRows takes as nothing to fill.
Argb rowTint(DiffLineKind kind, const DiffColors& colors) {
  if (kind == DiffLineKind::added) return colors.addedTint;
  if (kind == DiffLineKind::removed) return colors.removedTint;
  return 0;
}

}  // namespace

DiffColors diffColors(const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  const bool dark = scheme.isDark();
  DiffColors colors;
  colors.background = chatCodeBackground(scheme);
  // The tints are translucent and rely on the background painted beneath them.
  colors.addedTint = withOpacity(dark ? 0xFF66BB6A : 0xFF2E7D32, dark ? 0.18 : 0.14);
  colors.removedTint = withOpacity(dark ? 0xFFEF5350 : 0xFFC62828, dark ? 0.18 : 0.14);
  colors.text = scheme.onSurface;
  colors.muted = scheme.onSurfaceVariant;
  return colors;
}

int diffRowsHeight(const DiffViewModel& model) {
  // Rounded up so the last row is not cut: 3 rows take 52.2 and give 53.
  return static_cast<int>(std::ceil(static_cast<double>(model.lineCount()) * diffRowHeight));
}

KitTextStyle diffTextStyle() {
  KitTextStyle style;
  style.family = AppTheme::monoFamilyList();
  style.size = 12;
  style.lineHeight = 1.45;
  return style;
}

double measureDiffWidth(const DiffViewModel& model) {
  ScratchContext scratch;
  RowLayout row(scratch.cr);
  double widest = 0;
  for (std::size_t index : model.widestLineCandidates(measuredCandidates)) {
    row.setText(model.lineText(index));
    widest = std::max(widest, row.width());
  }
  // A diff without lines has no candidates and comes out as the padding alone, 16.
  return widest + 2 * diffRowPadding;
}

DiffRowRange diffRowsBetween(const DiffViewModel& model, double top, double bottom) {
  const auto count = static_cast<double>(model.lineCount());
  // Clamped before the conversion to an unsigned index, so a band starting above the view begins
  // at row 0. A band from 20 to 60 gives first 1 and last 4, that is rows 1, 2 and 3.
  const double first = std::clamp(std::floor(top / diffRowHeight), 0.0, count);
  // With `first` as the lower bound, a band past the end gives an empty range, never a reversed
  // one.
  const double last = std::clamp(std::ceil(bottom / diffRowHeight), first, count);
  return {static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

// Expects first <= last <= lineCount(), as diffRowsBetween returns: the row count is an unsigned
// difference and the line lookups are unchecked.
void paintDiffRows(cairo_t* cr, const DiffViewModel& model, DiffRowRange rows, double width,
                   const DiffColors& colors) {
  const double top = static_cast<double>(rows.first) * diffRowHeight;
  const double height = static_cast<double>(rows.last - rows.first) * diffRowHeight;
  setSourceArgb(cr, colors.background);
  cairo_rectangle(cr, 0, top, width, height);
  cairo_fill(cr);
  RowLayout row(cr);
  for (std::size_t index = rows.first; index < rows.last; ++index) {
    // Computed from the index, not added up, so a row lands on the same spot whichever range is
    // repainted.
    const double y = static_cast<double>(index) * diffRowHeight;
    const auto kind = model.lineKind(index);
    if (const Argb tint = rowTint(kind, colors); tint != 0) {
      setSourceArgb(cr, tint);
      cairo_rectangle(cr, 0, y, width, diffRowHeight);
      cairo_fill(cr);
    }
    const auto text = model.lineText(index);
    // Comes after the tint, so skipping the layout of an empty line cannot lose its background.
    if (text.empty()) continue;
    row.setText(text);
    const bool muted = kind == DiffLineKind::header || kind == DiffLineKind::hunk;
    setSourceArgb(cr, muted ? colors.muted : colors.text);
    cairo_move_to(cr, diffRowPadding, y);
    pango_cairo_show_layout(cr, row.layout.get());
  }
}

}  // namespace vessa
