#pragma once

// A chip of the layout setup sheet in Cairo: a pill 38 high, filled in the
// primary colour while selected, else a faint surface with a faint outline.

#include <optional>
#include <string>

#include "state/kit/kit_paint.h"
#include "theme/color_scheme.h"

namespace vessa {

inline constexpr double kRazuLayoutChipHeight = 38;

struct RazuLayoutChipLook {
  Argb fill = 0;
  double fillOpacity = 1;
  Argb border = 0;
  double borderOpacity = 1;
  Argb label = 0;
  int weight = 600;
  bool operator==(const RazuLayoutChipLook&) const = default;
};
RazuLayoutChipLook razuLayoutChipLook(bool selected, const ColorScheme& scheme);

// The width the chip asks for: its one-line label, the icon with its gap,
// and 14 either side.
double razuLayoutChipWidth(const std::string& label, bool withIcon, bool selected, const std::string& fontFamily);

// Paints a chip `width` wide from the origin; a label that does not fit is
// cut with an ellipsis.
void paintRazuLayoutChip(cairo_t* cr, double width, const std::string& label, std::optional<KitIcon> icon,
                         const RazuLayoutChipLook& look, const std::string& fontFamily);

}  // namespace vessa
