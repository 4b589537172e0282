#include "ui/terminal/terminal_glyphs.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include "state/kit/kit_paint.h"

namespace vessa::ui {
namespace {

// What the emulator measures its font's line on.
constexpr char kMeasuredCharacters[] =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

}  // namespace

void TerminalGlyphs::update(GtkWidget* view, const PangoFontDescription* font, double cellHeight) {
  if (font == nullptr) return;
  if (layout_ && view == view_ && cellHeight == cellHeight_ && pango_font_description_equal(font, font_.get())) return;
  view_ = view;
  cellHeight_ = cellHeight;
  font_.reset(pango_font_description_copy(font));
  layout_.reset(gtk_widget_create_pango_layout(view, kMeasuredCharacters));
  pango_layout_set_font_description(layout_.get(), font_.get());
  PangoRectangle logical{};
  pango_layout_get_extents(layout_.get(), nullptr, &logical);
  const int lineHeight = PANGO_PIXELS_CEIL(logical.height);
  const int ascent = PANGO_PIXELS_CEIL(pango_layout_get_baseline(layout_.get()));
  // The emulator's own rounding: the spare height split with the odd pixel
  // on top.
  baseline_ = (static_cast<int>(cellHeight) - lineHeight + 1) / 2 + ascent;
}

void TerminalGlyphs::draw(cairo_t* cr, std::string_view text, double x, double rowTop, PangoWeight weight,
                          std::uint32_t argb, double opacity) {
  if (!layout_ || text.empty()) return;
  PangoFontDescriptionPtr font(pango_font_description_copy(font_.get()));
  pango_font_description_set_weight(font.get(), weight);
  pango_font_description_set_style(font.get(), PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout_.get(), font.get());
  pango_layout_set_text(layout_.get(), text.data(), static_cast<int>(text.size()));
  setSourceArgb(cr, argb, opacity);
  cairo_move_to(cr, x, rowTop + baseline_);
  pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout_.get(), 0));
}

}  // namespace vessa::ui
