#include "state/kit/kit_icon.h"

#include "kit_icon_code_points.h"

namespace vessa {
namespace {

constexpr std::string_view names[] = {
#define KIT_ICON(name, glyph) glyph,
#include "state/kit/kit_icons.def"
#undef KIT_ICON
};

}  // namespace

std::string_view kitIconName(KitIcon icon) { return names[static_cast<int>(icon)]; }

char32_t kitIconCodePoint(KitIcon icon) { return kitIconCodePoints[static_cast<int>(icon)]; }

std::string kitIconText(KitIcon icon) {
  char32_t c = kitIconCodePoint(icon);
  std::string text;
  // Private-use code points: three or four UTF-8 bytes.
  if (c < 0x10000) {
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
