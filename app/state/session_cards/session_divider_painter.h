#pragma once

// The lines between a session list's groups (time dividers and the pinned
// header) and the new-session card's filter toggles, in Cairo.

#include <optional>
#include <string>
#include <string_view>

#include "state/kit/kit_paint.h"

namespace vessa {

struct AppTheme;
struct ColorScheme;

inline constexpr double kSessionDividerHeight = 32;

// "Past day · 3 sessions". The two words are fixed English: the divider
// counts sessions the same way in every language.
std::string sessionTimeDividerText(std::string_view label, int count);
// The pinned header's toggle glyph: offers collapse while expanded.
KitIcon pinnedHeaderGlyph(bool expanded);

// A rule on both sides of the centred text, which takes at most 80 % of the
// width; `trailing` follows the text at 40 % of its colour.
void paintSessionDivider(cairo_t* cr, double width, const std::string& text, std::optional<KitIcon> trailing,
                         const AppTheme& theme);

inline constexpr double kFilterToggleSize = 32;
// `activeness` runs from 0 (inactive) to 1 (active) while the toggle
// animates between them; the filled glyph shows from halfway.
void paintFilterToggle(cairo_t* cr, KitIcon filled, KitIcon outlined, double activeness, const ColorScheme& scheme);

}  // namespace vessa
