/*
 * Translates the fields a text style sets into Pango attributes over one byte range. Unset fields
 * add nothing, so whatever already applies to those bytes shows through.
 */
#include "state/markdown/markdown_pango_style.h"

#include <cmath>
#include <string>

namespace vessa {

namespace {

// Rounds to the nearest Pango unit, 1024 to one: 13.5 becomes 13824.
int toPango(double value) { return static_cast<int>(std::lround(value * PANGO_SCALE)); }

// Multiplying by 257 spreads 8 bits over the full 16: 0xFF becomes 65535 and 0x80 becomes 32896.
guint16 channel16(Argb color, int shift) { return static_cast<guint16>(((color >> shift) & 0xFF) * 257); }

// A new attribute covers the whole text until its indices are set. The list takes ownership on
// insertion, so nothing is freed here.
void insertAttribute(PangoAttrList* list, PangoAttribute* attribute, std::size_t start, std::size_t end) {
  attribute->start_index = static_cast<guint>(start);
  attribute->end_index = static_cast<guint>(end);
  pango_attr_list_insert(list, attribute);
}

}  // namespace

void insertMarkdownStyle(PangoAttrList* list, const MarkdownTextStyle& style, std::size_t start, std::size_t end) {
  if (style.family) {
    std::string families = *style.family;
    // Pango reads a comma-separated family list in order of preference.
    for (const auto& fallback : style.familyFallback) families += "," + fallback;
    insertAttribute(list, pango_attr_family_new(families.c_str()), start, end);
  }
  if (style.size) insertAttribute(list, pango_attr_size_new_absolute(toPango(*style.size)), start, end);
  if (style.weight) insertAttribute(list, pango_attr_weight_new(static_cast<PangoWeight>(*style.weight)), start, end);
  if (style.italic) {
    insertAttribute(list, pango_attr_style_new(*style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL), start, end);
  }
  if (style.lineHeight) insertAttribute(list, pango_attr_line_height_new(*style.lineHeight), start, end);
  if (style.color) {
    const Argb c = *style.color;
    insertAttribute(list, pango_attr_foreground_new(channel16(c, 16), channel16(c, 8), channel16(c, 0)), start, end);
    // Pango's colour attributes have no alpha, so the top byte travels in an attribute of its own.
    insertAttribute(list, pango_attr_foreground_alpha_new(channel16(c, 24)), start, end);
  }
  if (style.backgroundColor) {
    const Argb c = *style.backgroundColor;
    insertAttribute(list, pango_attr_background_new(channel16(c, 16), channel16(c, 8), channel16(c, 0)), start, end);
    insertAttribute(list, pango_attr_background_alpha_new(channel16(c, 24)), start, end);
  }
  if (style.decoration) {
    const bool underline = *style.decoration == MarkdownTextDecoration::underline;
    const bool struck = *style.decoration == MarkdownTextDecoration::lineThrough;
    // Both attributes are written for each decoration, so choosing one also turns the other off.
    insertAttribute(list, pango_attr_underline_new(underline ? PANGO_UNDERLINE_SINGLE : PANGO_UNDERLINE_NONE), start,
                    end);
    insertAttribute(list, pango_attr_strikethrough_new(struck), start, end);
  }
}

}  // namespace vessa
