/*
 * Draws one kit glyph centred in its square, and picks the glyph and fill for a task checkbox.
 */
#include "state/markdown/markdown_icon.h"

namespace vessa {

void paintMarkdownIcon(cairo_t* cr, const MarkdownIconStyle& icon, double x, double y) {
  const KitText glyph = KitText::icon(cr, kitIconAtFill(icon.icon, icon.fill), icon.size);
  // In a 14 square a glyph 10 wide starts 2 right of x.
  glyph.paint(cr, x + (icon.size - glyph.width()) / 2, y + (icon.size - glyph.height()) / 2 + markdownIconDrop,
              icon.color);
}

MarkdownIconStyle taskCheckboxIcon(bool checked, double size, Argb color) {
  return MarkdownIconStyle{checked ? KitIcon::checkBox : KitIcon::checkBoxOutlineBlank, size, color, checked ? 1.0 : 0.0};
}

}  // namespace vessa
