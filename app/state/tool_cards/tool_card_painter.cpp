/*
 * Measures and draws the pieces of a tool card with cairo: the header row, the preview of a closed
 * card, the frame and the agent row. Each header kind has one layout helper that both its
 * measuring and its painting function call, so the two agree as long as they get the same face,
 * width and theme. Measuring runs on a ScratchContext, painting on the caller's context, and no
 * layout is kept between calls. A breathing glyph is painted only when a GlyphBreath is passed in;
 * otherwise its space stays empty and the rest of the row is drawn as usual.
 */
#include "state/tool_cards/tool_card_painter.h"

#include <cairo.h>

#include <algorithm>

#include "state/kit/pulse/pulse_painter.h"

namespace vessa {
namespace {

constexpr double toolGlyphSize = 15;
constexpr double chevronSize = 16;
constexpr double truncationSize = 12;

KitTextStyle bodySmall(const AppTheme& theme, int weight) { return {theme.fontFamily, 12, weight, 0}; }
KitTextStyle labelSmall(const AppTheme& theme, int weight, double lineHeight = 0) {
  return {theme.fontFamily, 11, weight, lineHeight};
}

KitTextStyle monoStyle() {
  return KitTextStyle{AppTheme::monoFamilyList(), 12, 400, 1.35};
}

Argb muted(const ColorScheme& scheme) { return withOpacity(scheme.onSurface, 0.6); }

// Denied falls to the default and gets the same muted colour as secondary text.
Argb statusColor(ToolStatusMark mark, const ColorScheme& scheme) {
  switch (mark) {
    case ToolStatusMark::running: return scheme.secondary;
    case ToolStatusMark::backgroundRunning: return scheme.tertiary;
    case ToolStatusMark::error: return scheme.error;
    default: return muted(scheme);
  }
}

bool breathes(ToolStatusMark mark) {
  return mark == ToolStatusMark::running || mark == ToolStatusMark::backgroundRunning;
}

// A glyph drawn flipped about its own centre, for right-to-left text.
void paintGlyph(cairo_t* cr, KitIcon icon, double size, double x, double y, Argb color, bool mirrored) {
  auto glyph = KitText::icon(cr, icon, size);
  cairo_save(cr);
  // Translating by 2x + size before scaling by -1 maps the box onto itself: with x 10 and size 16,
  // the edge at 10 lands on 26 and 26 on 10. The save and restore around it keep the flip from
  // later drawing.
  if (mirrored) {
    cairo_translate(cr, 2 * x + size, 0);
    cairo_scale(cr, -1, 1);
  }
  glyph.paint(cr, x + (size - glyph.width()) / 2, y + (size - glyph.height()) / 2, color);
  cairo_restore(cr);
}

// The header's texts laid out on `cr` in `width`.
struct HeaderLayout {
  KitText title;
  std::optional<KitText> subtitle;
  std::optional<KitText> exit;
  double columnX = 0;
  double columnWidth = 0;
  double exitX = 0;
  double truncationX = 0;
  double chevronX = 0;
  double height = 0;
  double glyphY = 0;
  double statusX = 0;
};

// Fixed parts are taken off both ends and the title column gets what remains. At width 300 with no
// status, cut mark or exit label, the column starts at 21, the chevron at 284, and the column is
// 280 - 21 = 259 wide; a cut mark lowers that to 241. Positions of absent parts stay 0, so
// painting must test the same face fields before using them.
HeaderLayout layoutHeader(cairo_t* cr, const ToolCardHeaderFace& face, double width, const AppTheme& theme) {
  HeaderLayout layout{KitText(cr, face.title, bodySmall(theme, face.titleWeight))};
  double x = 0;
  if (face.status != ToolStatusMark::none) x += toolStatusGlyphSize + 8;
  x += toolGlyphSize + 6;
  layout.columnX = x;
  double right = width - chevronSize;
  layout.chevronX = right;
  right -= 4;
  if (face.truncated) {
    right -= truncationSize;
    layout.truncationX = right;
    right -= 6;
  }
  if (face.exitLabel) {
    layout.exit.emplace(cr, *face.exitLabel, labelSmall(theme, 500));
    right -= layout.exit->width();
    layout.exitX = right;
    right -= 6;
  }
  // The floor of 1 keeps the wrap width positive when the row is narrower than its fixed parts.
  layout.columnWidth = std::max(1.0, right - x);
  layout.title.setWidth(layout.columnWidth, face.titleMaxLines);
  double height = layout.title.height();
  if (face.subtitle) {
    layout.subtitle.emplace(cr, *face.subtitle, labelSmall(theme, face.subtitleEmphasised ? 500 : 400));
    layout.subtitle->setWidth(layout.columnWidth, 1);
    height += layout.subtitle->height();
  }
  // Glyphs are centred on the first title line, not on the whole title. A two-line title 36 high
  // gives 18 per line and a glyphY of 1.5.
  const double firstLine = layout.title.height() / std::max(1, layout.title.lineCount());
  layout.glyphY = std::max(0.0, (firstLine - toolGlyphSize) / 2);
  layout.height = std::max(height, chevronSize);
  return layout;
}

}  // namespace

// Weight 0 gives the smallest scale and opacity, weight 1 the largest scale and full opacity. With
// minOpacity 0.5, a weight of 0.5 yields 0.75.
GlyphBreath glyphBreathAt(const BreathingRange& range, double weight) {
  return {range.minScale + (range.maxScale - range.minScale) * weight,
          range.minOpacity + (1 - range.minOpacity) * weight};
}

// The title rectangle stops at the text's own width, so blank space to its right is not part of
// it. The status rectangle is filled in even for status none, when the tool glyph sits at that
// place instead.
ToolCardHeaderGeometry layoutToolCardHeader(const ToolCardHeaderFace& face, double width, const AppTheme& theme) {
  ScratchContext scratch;
  const auto layout = layoutHeader(scratch.cr, face, width, theme);
  return {layout.height, KitRect{layout.columnX, 0, std::min(layout.title.width(), layout.columnWidth),
                                 layout.title.height()},
          KitRect{0, layout.glyphY, toolStatusGlyphSize, toolStatusGlyphSize}};
}

void paintToolCardHeader(cairo_t* cr, const ToolCardHeaderFace& face, double width, const AppTheme& theme,
                         std::optional<GlyphBreath> statusBreath) {
  const auto& scheme = theme.colorScheme;
  const auto layout = layoutHeader(cr, face, width, theme);
  // A running mark without a breath is skipped, while error and denied marks are drawn either way,
  // using a default GlyphBreath.
  if (face.status != ToolStatusMark::none && (!breathes(face.status) || statusBreath)) {
    const auto breath = statusBreath.value_or(GlyphBreath{});
    cairo_save(cr);
    // paintBreathingIcon takes no position, so the origin is moved to the glyph's row first.
    cairo_translate(cr, 0, layout.glyphY);
    if (face.status == ToolStatusMark::denied) {
      paintGlyph(cr, toolStatusIcon(face.status), toolStatusGlyphSize, 0, 0, statusColor(face.status, scheme),
                 face.rightToLeft);
    } else {
      paintBreathingIcon(cr, toolStatusIcon(face.status), toolStatusGlyphSize, statusColor(face.status, scheme),
                         breath.scale, breath.opacity);
    }
    cairo_restore(cr);
  }
  const Argb toolColor = face.titleLinkStyled ? scheme.primary : muted(scheme);
  paintGlyph(cr, face.toolIcon, toolGlyphSize, layout.columnX - 6 - toolGlyphSize, layout.glyphY, toolColor,
             face.toolIconMirrored && face.rightToLeft);
  layout.title.paint(cr, layout.columnX, 0, face.titleLinkStyled ? scheme.primary : scheme.onSurface);
  if (layout.subtitle) {
    layout.subtitle->paint(cr, layout.columnX, layout.title.height(),
                           face.subtitleEmphasised ? scheme.tertiary : muted(scheme));
  }
  if (layout.exit) layout.exit->paint(cr, layout.exitX, layout.glyphY, scheme.error);
  if (face.truncated) {
    // The 1.5 here and the 0.5 below are half the size differences from the 15 px tool glyph,
    // which puts the 12 px cut mark and the 16 px chevron on its centre line. Changing a glyph
    // size means changing these too.
    paintGlyph(cr, KitIcon::contentCut, truncationSize, layout.truncationX, layout.glyphY + 1.5, muted(scheme),
               face.rightToLeft);
  }
  paintGlyph(cr, toolCardChevron(face.bodyShown), chevronSize, layout.chevronX, std::max(0.0, layout.glyphY - 0.5),
             withOpacity(scheme.onSurface, 0.4), false);
}

// The 32 is an 8 px margin plus 8 px padding on both sides; the 16 is padding above and below the
// text, and the last 8 is space left under the box. Text 48 high measures 72, of which
// paintInactivePreview fills 64. Both functions must keep the same wrap width and three-line
// limit.
double measureInactivePreview(const std::string& text, double width, const AppTheme&) {
  ScratchContext scratch;
  KitText body(scratch.cr, text, monoStyle());
  body.setWidth(std::max(1.0, width - 32), 3);
  return body.height() + 16 + 8;
}

void paintInactivePreview(cairo_t* cr, const std::string& text, double width, const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  KitText body(cr, text, monoStyle());
  body.setWidth(std::max(1.0, width - 32), 3);
  roundedRectangle(cr, KitRect{8, 0, std::max(0.0, width - 16), body.height() + 16}, 8);
  setSourceArgb(cr, scheme.surfaceContainerHighest, 0.62);
  cairo_fill(cr);
  body.paint(cr, 16, 8, scheme.onSurface, 0.56);
}

// Shadow, fill and border are painted in that order, so the fill covers the shadow's inner part.
// glowOpacity matters only for the breathing glow: 0.5 halves its 0.24 to 0.12.
void paintToolCardFrame(cairo_t* cr, const KitRect& rect, const ToolCardFrame& frame, const AppTheme& theme,
                        double glowOpacity) {
  const auto& scheme = theme.colorScheme;
  cairo_save(cr);
  if (frame.glow == ToolCardGlow::breathingGlow) {
    paintSoftShadow(cr, rect, frame.topRadius, frame.bottomRadius, scheme.secondary, 0.24 * glowOpacity, 8, 4);
  } else if (frame.glow == ToolCardGlow::shadow) {
    paintSoftShadow(cr, rect, frame.topRadius, frame.bottomRadius, scheme.secondary, 0.18, 6, 2);
  }
  roundedRectangle(cr, rect, frame.topRadius, frame.topRadius, frame.bottomRadius, frame.bottomRadius);
  setSourceArgb(cr, frame.fill);
  cairo_fill(cr);
  if (frame.border) {
    // Cairo centres a stroke on its path, so the path moves in by half the line width to keep the
    // border inside rect. The radii shrink by the same 0.35, 16 becoming 15.65, so the corners
    // stay parallel to the fill's.
    const double inset = toolCardBorderWidth / 2;
    const KitRect inner{rect.x + inset, rect.y + inset, rect.width - 2 * inset, rect.height - 2 * inset};
    roundedRectangle(cr, inner, frame.topRadius - inset, frame.topRadius - inset, frame.bottomRadius - inset,
                     frame.bottomRadius - inset);
    setSourceArgb(cr, *frame.border);
    cairo_set_line_width(cr, toolCardBorderWidth);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// The clip stays on the context after this returns and can only be narrowed further, so the caller
// must save before the call and restore once the card's content is drawn.
void clipToolCardShape(cairo_t* cr, const KitRect& rect, const ToolCardFrame& frame) {
  roundedRectangle(cr, rect, frame.topRadius, frame.topRadius, frame.bottomRadius, frame.bottomRadius);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_clip(cr);
}

namespace {

struct AgentLayout {
  KitText title;
  std::optional<KitText> meta;
  std::optional<KitText> summary;
  double columnX = agentHeaderGlyphSize + 8;
  double height = 0;
};

AgentLayout layoutAgent(cairo_t* cr, const AgentHeaderFace& face, double width, const AppTheme& theme) {
  AgentLayout layout{KitText(cr, face.title, bodySmall(theme, 600))};
  // Leaves a 4 px gap and the 20 px chevron free at the right edge.
  const double columnWidth = std::max(1.0, width - layout.columnX - 4 - 20);
  layout.title.setWidth(columnWidth, 2);
  double height = layout.title.height();
  if (face.meta) {
    layout.meta.emplace(cr, *face.meta, labelSmall(theme, 400));
    layout.meta->setWidth(columnWidth, 1);
    // The gaps of 1 and 3 are repeated in paintAgentHeader as it steps down the rows; the two must
    // change together or the measured height no longer fits the drawing.
    height += 1 + layout.meta->height();
  }
  if (face.summary) {
    layout.summary.emplace(cr, *face.summary, labelSmall(theme, 400, 1.3));
    layout.summary->setWidth(columnWidth, 2);
    height += 3 + layout.summary->height();
  }
  // Never lower than the 20 px chevron, which is centred in this height.
  layout.height = std::max(height, 20.0);
  return layout;
}

}  // namespace

AgentHeaderGeometry layoutAgentHeader(const AgentHeaderFace& face, double width, const AppTheme& theme) {
  ScratchContext scratch;
  const auto layout = layoutAgent(scratch.cr, face, width, theme);
  return {layout.height,
          KitRect{0, (layout.height - agentHeaderGlyphSize) / 2, agentHeaderGlyphSize, agentHeaderGlyphSize}};
}

void paintAgentHeader(cairo_t* cr, const AgentHeaderFace& face, double width, const AppTheme& theme,
                      std::optional<GlyphBreath> leadingBreath) {
  const auto& scheme = theme.colorScheme;
  const auto layout = layoutAgent(cr, face, width, theme);
  const double glyphY = (layout.height - agentHeaderGlyphSize) / 2;
  // Live wins over failed: the error glyph shows only once the agent is no longer live.
  if (!face.live) {
    paintGlyph(cr, face.failed ? KitIcon::highlightOff : KitIcon::smartToy, agentHeaderGlyphSize, 0, glyphY,
               face.failed ? scheme.error : scheme.primary, false);
  } else if (leadingBreath) {
    cairo_save(cr);
    cairo_translate(cr, 0, glyphY);
    paintBreathingIcon(cr, KitIcon::dot, agentHeaderGlyphSize, scheme.secondary, leadingBreath->scale,
                       leadingBreath->opacity);
    cairo_restore(cr);
  }
  double y = 0;
  layout.title.paint(cr, layout.columnX, y, scheme.onSurface);
  y += layout.title.height();
  if (layout.meta) {
    y += 1;
    layout.meta->paint(cr, layout.columnX, y, scheme.onSurface, 0.6);
    y += layout.meta->height();
  }
  if (layout.summary) {
    y += 3;
    layout.summary->paint(cr, layout.columnX, y, scheme.onSurface, 0.75);
  }
  paintGlyph(cr, KitIcon::chevronRight, 20, width - 20, (layout.height - 20) / 2, muted(scheme), false);
}

}  // namespace vessa
