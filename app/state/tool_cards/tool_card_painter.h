#pragma once

#include <optional>
#include <string>

#include "state/kit/kit_paint.h"
#include "state/tool_cards/tool_card_model.h"
#include "theme/app_theme.h"

namespace vessa {

// A breathing glyph's state at one tick.
struct GlyphBreath {
  double scale = 1, opacity = 1;
};
GlyphBreath glyphBreathAt(const BreathingRange& range, double weight);

// The tool card's header row, painted at the origin in `width`: status
// glyph, tool glyph, title and subtitle, exit code, truncation mark,
// chevron. Without `statusBreath` a breathing status glyph is left to a
// widget of its own (it repaints on every pulse); its space is kept.
struct ToolCardHeaderGeometry {
  double height = 0;
  KitRect title;
  KitRect status;
};
ToolCardHeaderGeometry layoutToolCardHeader(const ToolCardHeaderFace& face, double width, const AppTheme& theme);
void paintToolCardHeader(cairo_t* cr, const ToolCardHeaderFace& face, double width, const AppTheme& theme,
                         std::optional<GlyphBreath> statusBreath);
inline constexpr double toolStatusGlyphSize = 15;

// The three-line preview box with its 8 px margins left, right and below.
double measureInactivePreview(const std::string& text, double width, const AppTheme& theme);
void paintInactivePreview(cairo_t* cr, const std::string& text, double width, const AppTheme& theme);

// Glow or shadow, fill and error border of a card filling `rect`; the glow
// and the shadow spread outside it.
void paintToolCardFrame(cairo_t* cr, const KitRect& rect, const ToolCardFrame& frame, const AppTheme& theme,
                        double glowOpacity);
// How far the glow or shadow reaches past the card.
inline constexpr double toolCardGlowReach = 12;
// Clips to the card's rounded shape.
void clipToolCardShape(cairo_t* cr, const KitRect& rect, const ToolCardFrame& frame);

// A sub-agent or spawned-session row, painted at the origin in `width`:
// leading glyph, title, meta and summary lines, chevron. Without
// `leadingBreath` a live row's breathing glyph is left to a widget.
struct AgentHeaderGeometry {
  double height = 0;
  KitRect leading;
};
AgentHeaderGeometry layoutAgentHeader(const AgentHeaderFace& face, double width, const AppTheme& theme);
void paintAgentHeader(cairo_t* cr, const AgentHeaderFace& face, double width, const AppTheme& theme,
                      std::optional<GlyphBreath> leadingBreath);
inline constexpr BreathingRange agentHeaderBreathing{0.7, 1.3, 0.45};
inline constexpr double agentHeaderGlyphSize = 16;

}  // namespace vessa
