#pragma once

// How the keys of the app's own keyboard and its accent popup are painted,
// on any Cairo context. The icon font has no keyboard glyphs, so the icons
// are paths.

#include <optional>
#include <string>

#include "state/kit/kit_paint.h"
#include "state/terminal/kb_palette.h"
#include "state/terminal/virtual_keyboard_layout.h"

namespace vessa {

inline constexpr double kbLabelSize = 18;
inline constexpr double kbSmallLabelSize = 12;
inline constexpr double kbIconSize = 20;
inline constexpr double kbHintLabelSize = 11;
inline constexpr double kbHintIconSize = 13;
inline constexpr double kbAccentSize = 20;

// `icon` centred on (x, y) in a square of `size`.
void paintKbIcon(cairo_t* cr, KbIcon icon, double x, double y, double size, Argb color, double opacity = 1);

// A key's label and hint laid out, kept from frame to frame while the key
// shows the same texts: laying them out again is most of a key's painting.
class KbKeyTexts {
 public:
  const KitText* label(cairo_t* cr, const KbKey& key, const std::string& fontFamily);
  const KitText* hint(cairo_t* cr, const KbKey& key, const std::string& fontFamily);

 private:
  struct Laid {
    std::string text;
    KitTextStyle style;
    std::optional<KitText> laid;
  };
  static const KitText* lay(cairo_t* cr, Laid& slot, const std::optional<std::string>& text,
                            const KitTextStyle& style);
  Laid label_;
  Laid hint_;
};

// The key's fully rounded body at `body`, its label or icon and its hint.
void paintKbKey(cairo_t* cr, const KbKey& key, const KitRect& body, const KbPalette& palette, bool pressed,
                const std::string& fontFamily, KbKeyTexts& texts);

// The accent popup's card at `card`, raised over its shadow, which reaches
// kbAccentShadowReach beyond it.
void paintAccentCard(cairo_t* cr, const KitRect& card, const KbPalette& palette, Argb shadow);
inline constexpr double kbAccentShadowReach = 12;
// One accent centred in its cell.
void paintAccentCell(cairo_t* cr, const KitRect& cell, const std::string& accent, const KbPalette& palette,
                     bool pressed, const std::string& fontFamily);

}  // namespace vessa
