/*
 * Chooses a chip's colours, measures the width it needs and paints it. Measuring and painting
 * share the same padding, icon and label constants, so a chip painted at its measured width has
 * room for the whole label.
 */
#include "state/frame/razu_layout_chip_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace vessa {
namespace {

constexpr double kPaddingX = 14, kRadius = 22, kIconSize = 18, kIconGap = 6, kLabelSize = 14;

KitText chipLabel(cairo_t* cr, const std::string& label, int weight, const std::string& family) {
  return KitText(cr, label, KitTextStyle{family, kLabelSize, weight});
}

}  // namespace

RazuLayoutChipLook razuLayoutChipLook(bool selected, const ColorScheme& scheme) {
  if (selected) return {scheme.primary, 1, scheme.primary, 1, scheme.onPrimary, 700};
  return {scheme.surface, 0.78, scheme.outline, 0.4, scheme.primary, 600};
}

double razuLayoutChipWidth(const std::string& label, bool withIcon, bool selected, const std::string& fontFamily) {
  ScratchContext scratch;
  // The weights must match those in razuLayoutChipLook, or the label would be measured in a
  // different weight from the one painted.
  const double text = chipLabel(scratch.cr, label, selected ? 700 : 600, fontFamily).width();
  // A label 40.3 wide with an icon gives 40.3 + 28 + 24 = 92.3, rounded up to 93.
  return std::ceil(text + 2 * kPaddingX + (withIcon ? kIconSize + kIconGap : 0));
}

void paintRazuLayoutChip(cairo_t* cr, double width, const std::string& label, std::optional<KitIcon> icon,
                         const RazuLayoutChipLook& look, const std::string& fontFamily) {
  const KitRect box{0, 0, width, kRazuLayoutChipHeight};
  // Fully rounded ends: the radius never exceeds half the height.
  const double radius = std::min(kRadius, kRazuLayoutChipHeight / 2);
  roundedRectangle(cr, box, radius);
  setSourceArgb(cr, look.fill, look.fillOpacity);
  cairo_fill(cr);
  strokeRoundedBorder(cr, box, radius, withOpacity(look.border, look.borderOpacity), 1);

  double x = kPaddingX;
  // A chip narrower than its padding would give a negative room, which is raised to 0.
  const double room = std::max(0.0, width - 2 * kPaddingX - (icon ? kIconSize + kIconGap : 0));
  auto text = chipLabel(cr, label, look.weight, fontFamily);
  text.setWidth(room, 1);
  const double content = (icon ? kIconSize + kIconGap : 0) + std::min(room, text.width());
  // Centres icon and label together: at width 120 with an icon and a label 40 wide, the content is
  // 64 and starts at 28.
  x = std::max(kPaddingX, (width - content) / 2);
  if (icon) {
    auto glyph = KitText::icon(cr, *icon, kIconSize);
    glyph.paint(cr, x + (kIconSize - glyph.width()) / 2, (kRazuLayoutChipHeight - glyph.height()) / 2, look.label);
    x += kIconSize + kIconGap;
  }
  text.paint(cr, x, (kRazuLayoutChipHeight - text.height()) / 2, look.label);
}

}  // namespace vessa
