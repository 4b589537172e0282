#pragma once

#include <string>
#include <string_view>

namespace vessa {

enum class KitIcon {
#define KIT_ICON(name, glyph) name,
#include "state/kit/kit_icons.def"
#undef KIT_ICON
};

// The icon font the glyphs come from.
inline constexpr std::string_view kitIconFontFamily = "Material Icons";

std::string_view kitIconName(KitIcon icon);
char32_t kitIconCodePoint(KitIcon icon);
// The icon font has no fill axis, only some glyphs in two forms (`name` and
// `name_outline`): the form of `icon` nearer to `fill` (0 outlined, 1
// filled) when the kit has both, else `icon` itself.
KitIcon kitIconAtFill(KitIcon icon, double fill);
// The glyph as UTF-8 text.
std::string kitIconText(KitIcon icon);

}  // namespace vessa
