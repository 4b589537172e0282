/*
 * Maps icons to their names, code points and UTF-8 text, and switches between filled and outlined
 * forms by name. An icon's numeric value is the index into both tables, so their order must match
 * the enumerators.
 */
#include "state/kit/kit_icon.h"

#include <iterator>
#include <optional>

#include "kit_icon_code_points.h"

namespace vessa {
namespace {

constexpr std::string_view names[] = {
#define KIT_ICON(name, glyph) glyph,
#include "state/kit/kit_icons.def"
#undef KIT_ICON
};

constexpr std::string_view outlineSuffix = "_outline";

// Turns a position in the name table back into an icon by a linear search.
std::optional<KitIcon> iconNamed(std::string_view name) {
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (names[i] == name) return static_cast<KitIcon>(i);
  }
  return std::nullopt;
}

}  // namespace

// A fill of exactly 0.5 already counts as filled. An icon without a counterpart in the wanted form
// is returned unchanged, so the result can always be drawn.
KitIcon kitIconAtFill(KitIcon icon, double fill) {
  const std::string_view name = kitIconName(icon);
  const bool outlined = name.ends_with(outlineSuffix);
  if (fill < 0.5 && !outlined) return iconNamed(std::string(name) + std::string(outlineSuffix)).value_or(icon);
  if (fill >= 0.5 && outlined) return iconNamed(name.substr(0, name.size() - outlineSuffix.size())).value_or(icon);
  return icon;
}

std::string_view kitIconName(KitIcon icon) { return names[static_cast<int>(icon)]; }

char32_t kitIconCodePoint(KitIcon icon) { return kitIconCodePoints[static_cast<int>(icon)]; }

std::string kitIconText(KitIcon icon) {
  char32_t c = kitIconCodePoint(icon);
  std::string text;
  // Private-use code points: three or four UTF-8 bytes.
  if (c < 0x10000) {
    // U+E14D, for example, becomes the bytes EE 85 8D. This form is valid only from U+0800 up, so
    // smaller code points must not reach it.
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
  return text;
}

}  // namespace vessa
