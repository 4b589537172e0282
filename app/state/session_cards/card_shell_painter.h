#pragma once

// The frame and the small icons every session card is drawn with, and the
// colour filters that dim an agent's icon once its session is old or
// failed.

#include <array>
#include <functional>
#include <optional>

#include "domain/session_list/session_card_status.h"
#include "state/kit/kit_paint.h"
#include "theme/agent_brand_painter.h"

typedef struct _cairo_surface cairo_surface_t;

namespace vessa {

struct ColorScheme;

inline constexpr double kCardPadding = 14;
inline constexpr double kCardSelectedRadius = 20;
inline constexpr double kCardRadius = 12;
inline constexpr double kAppIconBadgeSize = 22;
// Where a card's text starts after its leading icon.
inline constexpr double kCardTextIndent = 28;
inline constexpr double kActivityIconSize = 20;

double cardShellRadius(bool selected);
// Selected: the primary container behind; otherwise nothing.
void paintCardShell(cairo_t* cr, const KitRect& area, bool selected, const ColorScheme& scheme);

// The card's answer to the pointer: a layer of the on-surface colour over
// the whole card, in the shell's corners.
enum class CardInk { none, hovered, pressed };
inline constexpr double kCardHoverInkOpacity = 0.08;
inline constexpr double kCardPressInkOpacity = 0.1;
void paintCardInk(cairo_t* cr, const KitRect& area, bool selected, CardInk ink, const ColorScheme& scheme);

// A 22 px box with `icon` clipped to radius 5; the dot sits on its bottom
// right corner, 1 px outside.
void paintAppIconBadge(cairo_t* cr, const std::function<void(cairo_t*, double size)>& icon, bool dot,
                       const ColorScheme& scheme);
// The terminal glyph in a primary ring; the dot while a client is attached.
void paintTerminalAppIcon(cairo_t* cr, bool attached, const ColorScheme& scheme);

// 4 x 5, one row per output channel, the last column an offset on 0..255.
using ColorMatrix = std::array<double, 20>;
extern const ColorMatrix kGreyscaleMatrix;
extern const ColorMatrix kFadedMatrix;
// Applied to every pixel of an ARGB32 image surface, as straight colour.
void applyColorMatrix(cairo_surface_t* surface, const ColorMatrix& matrix);
const ColorMatrix* colorMatrixOf(CardIconFilter filter);

// Where an animated icon is in its cycle.
struct CardIconMotion {
  // 0 to 1 of a turn.
  double turn = 0;
  double breathScale = 1;
  double breathOpacity = 1;
};

// The 20 px activity icon at the origin: the breathing needs-input glyph,
// else the brand icon, turned or filtered as `look` says.
void paintActivityStateIcon(cairo_t* cr, const CardIconLook& look, const BrandIconChoice& brand,
                            const CardIconMotion& motion, const BrandPictures& pictures, const ColorScheme& scheme);
// The breathing of the needs-input glyph and the status line dots.
inline constexpr double kCardBreathMinScale = 0.9;
inline constexpr double kCardBreathMaxScale = 1.05;
inline constexpr double kCardBreathMinOpacity = 0.78;

}  // namespace vessa
