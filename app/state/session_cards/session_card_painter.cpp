/*
 * Lays out a session card and paints it. The layout measures text on a scratch context and returns
 * rectangles relative to the card's top left corner; painting computes that layout again for the
 * same width and font, then draws into the rectangles. Both passes build the title and the lines
 * with the same helpers, so text wraps when painted as it did when measured. Both also skip lines
 * with empty text, which keeps lines and rectangles in step.
 */
#include "state/session_cards/session_card_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "theme/app_theme.h"

namespace vessa {
namespace {

constexpr double kMarkSize = 20;
constexpr double kMarkGap = 4;
constexpr double kLineGap = 4;
constexpr double kDotSize = 14;
constexpr double kLineGlyphSize = 12;
constexpr double kGlyphGap = 4;
constexpr double kTagPadding = 6;
constexpr double kDimOpacity = 0.6;

KitTextStyle titleStyle(const std::string& family) { return {family, 16, 500, kCardTitleLineHeight}; }
KitTextStyle labelStyle(const std::string& family) { return {family, 12, 500}; }
KitTextStyle tagStyle(const std::string& family) { return {family, 11, 500}; }

KitText titleText(cairo_t* cr, const SessionCardPaint& card, const std::string& family, double width) {
  KitText text(cr, card.title, titleStyle(family));
  text.setWidth(width, card.titleMaxLines);
  return text;
}

// The room before a line's text: 14 + 4 = 18 for the dot, 12 + 4 = 16 for a glyph. A breathing
// line ignores its glyph, the same precedence the painter uses.
double lineLeadWidth(const CardTextLine& line) {
  if (line.breathing) return kDotSize + kGlyphGap;
  if (line.glyph) return kLineGlyphSize + kGlyphGap;
  return 0;
}

// `width` is that of the whole line, lead included; the lead is taken off here, so callers must
// not subtract it themselves.
KitText lineText(cairo_t* cr, const CardTextLine& line, const std::string& family, double width) {
  KitText text(cr, line.text, labelStyle(family));
  text.setWidth(std::max(0.0, width - lineLeadWidth(line)), line.maxLines);
  return text;
}

// Both kinds of icon get the same indent, so titles line up across cards: 28 leaves 8 after the 20
// px icon and 6 after the 22 px badge.
double leadingWidth(CardLeading leading) { return leading == CardLeading::none ? 0 : kCardTextIndent; }

}  // namespace

KitIcon roleMarkIcon(SessionListRole role) {
  switch (role) {
    case SessionListRole::pinned:
      return KitIcon::pushPin;
    case SessionListRole::followUp:
      return KitIcon::flag;
    // `none` ends up as the star too, so a caller has to rule it out first, as the layout does.
    case SessionListRole::starred:
    case SessionListRole::none:
      break;
  }
  return KitIcon::star;
}

Argb statusToneColor(StatusTone tone, const AppTheme& theme) {
  const ColorScheme& scheme = theme.colorScheme;
  switch (tone) {
    case StatusTone::onSurface:
      return scheme.onSurface;
    case StatusTone::dim:
      return withOpacity(scheme.onSurface, kDimOpacity);
    case StatusTone::primary:
      return scheme.primary;
    case StatusTone::success:
      // A zero success colour counts as not set in the theme; the built-in one for the scheme's
      // brightness takes its place.
      return theme.statusColors.success != 0 ? theme.statusColors.success
                                             : (scheme.brightness == Brightness::dark ? StatusColors::dark.success
                                                                                      : StatusColors::light.success);
    case StatusTone::error:
      return scheme.error;
  }
  return scheme.onSurface;
}

// `x` moves right along the title row past icon, marks and tag, while `bottom` moves down from the
// title through the lines. Widths are clamped at 0, so a card too narrow for its content never
// yields a negative one.
SessionCardLayout layoutSessionCard(const SessionCardPaint& card, double width, const std::string& fontFamily) {
  ScratchContext scratch;
  SessionCardLayout layout;
  const double right = width - kCardPadding;
  double x = kCardPadding + leadingWidth(card.leading);
  // Kept before the marks advance `x`: the lines under the title start below the first mark, not
  // below the title's text.
  const double textX = x;
  const double top = kCardPadding;
  const KitText firstLine(scratch.cr, "Ag", titleStyle(fontFamily));
  const double titleLine = firstLine.height();
  if (card.leading != CardLeading::none) {
    const double size = card.leading == CardLeading::terminal ? kAppIconBadgeSize : kActivityIconSize;
    layout.leading = KitRect{kCardPadding, top + std::max(0.0, (titleLine - size) / 2), size, size};
  }
  // Puts a mark at `x` and moves on by 20 + 4 = 24, so the order of the calls is the order from
  // left to right.
  const auto addMark = [&](KitIcon icon) {
    const KitRect rect{x, top + std::max(0.0, (titleLine - kMarkSize) / 2), kMarkSize, kMarkSize};
    layout.marks.emplace_back(icon, rect);
    x += kMarkSize + kMarkGap;
    return rect;
  };
  if (card.marks.role != SessionListRole::none) addMark(roleMarkIcon(card.marks.role));
  if (card.marks.done) addMark(KitIcon::taskAlt);
  if (card.marks.hidden) layout.hiddenMark = addMark(KitIcon::visibilityOff);
  if (card.marks.profileTag) {
    const KitText tag(scratch.cr, *card.marks.profileTag, tagStyle(fontFamily));
    // The tag gets at most half of what is left, so the title keeps the other half: with 200 free,
    // a tag measuring 130 with its padding is held to 100.
    const double tagWidth = std::min(tag.width() + 2 * kTagPadding, std::max(0.0, (right - x) / 2));
    // The 4 is 2 above and 2 below the text, matching the offset the painter adds to `tag.y`.
    layout.profileTag = KitRect{x, top + std::max(0.0, (titleLine - tag.height() - 4) / 2), tagWidth, tag.height() + 4};
    x += tagWidth + kMarkGap;
  }
  const auto title = titleText(scratch.cr, card, fontFamily, std::max(0.0, right - x));
  layout.title = KitRect{x, top, std::max(0.0, right - x), title.height()};
  // A title of one line can be lower than its icon; the lines start under whichever is taller.
  double bottom = top + std::max(title.height(), layout.leading ? layout.leading->height : 0.0);
  for (const auto& line : card.lines) {
    // An empty line takes no height and no gap, and adds no rectangle.
    if (line.text.empty()) continue;
    const auto text = lineText(scratch.cr, line, fontFamily, std::max(0.0, right - textX));
    const KitRect rect{textX, bottom + kLineGap, std::max(0.0, right - textX), text.height()};
    layout.lines.push_back(rect);
    bottom = rect.y + rect.height;
  }
  // Rounded up to a whole height, so the bottom padding is never cut.
  layout.height = std::ceil(bottom + kCardPadding);
  return layout;
}

bool sessionCardAnimates(const SessionCardPaint& card) {
  // The icon's state counts only when the activity icon is drawn; a terminal card or one without
  // an icon ignores it.
  if (card.leading == CardLeading::activityIcon && (card.icon.needsInput || card.icon.rotating)) return true;
  return std::any_of(card.lines.begin(), card.lines.end(), [](const CardTextLine& line) { return line.breathing; });
}

void paintSessionCard(cairo_t* cr, const SessionCardPaint& card, double width, const AppTheme& theme,
                      const CardIconMotion& motion, const BrandPictures& pictures) {
  const ColorScheme& scheme = theme.colorScheme;
  // Must use the width the view sized the card with, or the text wraps differently and no longer
  // fits the height.
  const auto layout = layoutSessionCard(card, width, theme.fontFamily);
  cairo_save(cr);
  paintCardShell(cr, {0, 0, width, layout.height}, card.selected, scheme);
  if (layout.leading) {
    cairo_save(cr);
    cairo_translate(cr, layout.leading->x, layout.leading->y);
    if (card.leading == CardLeading::terminal) {
      paintTerminalAppIcon(cr, card.attached, scheme);
    } else {
      paintActivityStateIcon(cr, card.icon, card.brand, motion, pictures, scheme);
    }
    cairo_restore(cr);
  }
  for (const auto& [icon, rect] : layout.marks) {
    KitText::icon(cr, icon, kMarkSize).paint(cr, rect.x, rect.y, scheme.onSurface);
  }
  if (layout.profileTag && card.marks.profileTag) {
    const KitRect& tag = *layout.profileTag;
    setSourceArgb(cr, scheme.secondaryContainer);
    roundedRectangle(cr, tag, 6);
    cairo_fill(cr);
    KitText text(cr, *card.marks.profileTag, tagStyle(theme.fontFamily));
    // Holds the text to one line inside the padding, which matters when the layout capped the
    // tag's width.
    text.setWidth(std::max(0.0, tag.width - 2 * kTagPadding), 1);
    text.paint(cr, tag.x + kTagPadding, tag.y + 2, scheme.onSecondaryContainer);
  }
  titleText(cr, card, theme.fontFamily, layout.title.width).paint(cr, layout.title.x, layout.title.y, scheme.onSurface);
  // Counts only the lines that have a rectangle. For "a", "", "b" the layout holds two, and "b"
  // takes index 1; indexing by position would read past the end.
  std::size_t shown = 0;
  for (const auto& line : card.lines) {
    if (line.text.empty()) continue;
    const KitRect& rect = layout.lines[shown++];
    const Argb color = statusToneColor(line.tone, theme);
    const auto text = lineText(cr, line, theme.fontFamily, rect.width);
    const double lead = lineLeadWidth(line);
    if (line.breathing) {
      cairo_save(cr);
      // Centres the dot within the first 16 px at most, so it stays beside the first row when the
      // text wraps: (16 - 14) / 2 puts it 1 px down.
      cairo_translate(cr, rect.x, rect.y + std::max(0.0, (std::min(rect.height, 16.0) - kDotSize) / 2));
      const auto dot = KitText::icon(cr, KitIcon::dot, kDotSize);
      // Scales about the dot's centre, so breathing does not shift it.
      cairo_translate(cr, kDotSize / 2, kDotSize / 2);
      cairo_scale(cr, motion.breathScale, motion.breathScale);
      dot.paint(cr, -dot.width() / 2, -dot.height() / 2, color, motion.breathOpacity);
      cairo_restore(cr);
    } else if (line.glyph) {
      KitText::icon(cr, *line.glyph, kLineGlyphSize).paint(cr, rect.x, rect.y + 1, color);
    }
    // Starts after the same lead that `lineText` took off the width, so the text ends at the
    // rectangle's right edge.
    text.paint(cr, rect.x + lead, rect.y, color);
  }
  cairo_restore(cr);
}

}  // namespace vessa
