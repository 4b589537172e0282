/*
 * Lays out the chat tiles' single rows with cairo and KitText. The measure functions work on a
 * scratch context and return a size; the paint functions draw from the origin of the caller's
 * context, moving an x position from left to right. Each painter works out its row height again
 * instead of receiving it, with the same padding as its measure function: 8 for most rows, 12 for
 * dividers. Change such a number in both places, or the content no longer sits in the middle of
 * the box made for it.
 */
#include "state/chat_bubbles/chat_tile_painter.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace vessa {
namespace {

// Also the least content height of a row: with the padding of 8, a row is never lower than 22.
constexpr double iconSize = 14;
constexpr double gap = 4;

Argb muted(const AppTheme& theme) { return theme.colorScheme.onSurfaceVariant; }

// Chosen by kind, not by tone, because apiError and error share a tone but not an icon. No icon
// also means no room kept for one.
std::optional<KitIcon> noticeIcon(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::interrupt:
      return KitIcon::panTool;
    case NoticeKind::apiError:
      return KitIcon::cloudOff;
    case NoticeKind::error:
      return KitIcon::errorOutline;
    case NoticeKind::warning:
      return KitIcon::reportProblem;
    case NoticeKind::recap:
    case NoticeKind::info:
      return std::nullopt;
  }
  return std::nullopt;
}

// Works on its own copy, so the caller's style keeps its weight for the text after the prefix.
KitTextStyle boldOf(KitTextStyle style) {
  style.weight = 700;
  return style;
}

}  // namespace

// Measuring and painting both take their style from here, which keeps measured widths true for the
// painted text.
KitTextStyle chatTileLabelStyle(const AppTheme& theme) { return KitTextStyle{theme.fontFamily, 12, 400, 0}; }

Argb noticeToneColor(NoticeTone tone, const AppTheme& theme) {
  switch (tone) {
    case NoticeTone::accent:
      return theme.colorScheme.primary;
    case NoticeTone::error:
      return theme.colorScheme.error;
    case NoticeTone::warning:
      // A warning colour of 0 counts as not set.
      return theme.statusColors.warning != 0 ? theme.statusColors.warning : theme.colorScheme.primary;
    case NoticeTone::recap:
      return withOpacity(muted(theme), 0.9);
    case NoticeTone::info:
      return withOpacity(muted(theme), 0.7);
  }
  return muted(theme);
}

double thinkingHeaderWidth(const ThinkingTileModel& model, const AppTheme& theme) {
  ScratchContext scratch;
  KitText label(scratch.cr, model.header, chatTileLabelStyle(theme));
  // The same sequence paintThinkingHeader walks through: a label 100 wide gives 14 + 4 + 100 + 4 +
  // 14 = 136, with the chevron starting at 122.
  return iconSize + gap + label.width() + gap + iconSize;
}

double measureThinkingHeader(const ThinkingTileModel& model, const AppTheme& theme) {
  ScratchContext scratch;
  KitText label(scratch.cr, model.header, chatTileLabelStyle(theme));
  return std::max(label.height(), iconSize) + 8;
}

void paintThinkingHeader(cairo_t* cr, const ThinkingTileModel& model, bool expanded, const AppTheme& theme) {
  Argb color = muted(theme);
  KitText label(cr, model.header, chatTileLabelStyle(theme));
  // A label 16 high gives a row of 24. Icon, label and chevron are each centred in it by their own
  // height.
  double height = std::max(label.height(), iconSize) + 8;
  auto icon = KitText::icon(cr, model.isPartial ? KitIcon::lightbulb : KitIcon::psychology, iconSize);
  icon.paint(cr, 0, (height - icon.height()) / 2, color, 0.8);
  double x = iconSize + gap;
  label.paint(cr, x, (height - label.height()) / 2, color);
  x += label.width() + gap;
  // Open upwards: the chevron points up to open and down to close.
  auto chevron = KitText::icon(cr, expanded ? KitIcon::keyboardArrowDown : KitIcon::keyboardArrowUp, iconSize);
  chevron.paint(cr, x, (height - chevron.height()) / 2, color, 0.8);
}

double measureNoticeLine(const ChatNoticeModel& model, double width, const AppTheme& theme) {
  ScratchContext scratch;
  KitText text(scratch.cr, model.prefix + model.text, chatTileLabelStyle(theme));
  // The model does not carry the kind, so an icon's 18 is taken off for every notice: in a width
  // of 300 the text wraps at 282. The lower bound of 1 keeps the wrap width positive in a very
  // narrow box.
  text.setWidth(std::max(1.0, width - iconSize - gap), model.tone == NoticeTone::info ? 2 : 0);
  return std::max(text.height(), iconSize) + 8;
}

void paintNoticeLine(cairo_t* cr, const ChatNoticeModel& model, NoticeKind kind, double width, bool centered,
                     const AppTheme& theme) {
  Argb color = noticeToneColor(model.tone, theme);
  auto icon = noticeIcon(kind);
  double textRoom = std::max(1.0, width - (icon ? iconSize + gap : 0));
  auto style = chatTileLabelStyle(theme);
  std::optional<KitText> prefix;
  if (!model.prefix.empty()) prefix.emplace(cr, model.prefix, boldOf(style));
  double prefixWidth = prefix ? prefix->width() : 0;
  KitText text(cr, model.text, style);
  bool info = model.tone == NoticeTone::info;
  // Wraps only when prefix and text do not fit together. A recap has no icon, so in a width of 300
  // a prefix of 50 and a text of 260 exceed the room, and the text wraps at 250 beside the prefix.
  if (text.width() + prefixWidth > textRoom) text.setWidth(std::max(1.0, textRoom - prefixWidth), info ? 2 : 0);
  double height = std::max(text.height(), iconSize) + 8;
  double contentWidth = (icon ? iconSize + gap : 0) + prefixWidth + text.width();
  double x = centered ? (width - contentWidth) / 2 : width - contentWidth;
  // Content wider than the box would start at a negative x. Starting at 0 keeps its beginning
  // visible and lets the end run over.
  x = std::max(0.0, x);
  if (icon) {
    auto glyph = KitText::icon(cr, *icon, iconSize);
    glyph.paint(cr, x, (height - glyph.height()) / 2, color);
    x += iconSize + gap;
  }
  if (prefix) {
    // A text at least as high as the icon starts at half the padding, 4, so this fixed offset puts
    // the prefix beside its first line, even when the text wraps.
    prefix->paint(cr, x, 4, color);
    x += prefixWidth;
  }
  text.paint(cr, x, (height - text.height()) / 2, color);
}

double noticeLineWidth(const ChatNoticeModel& model, NoticeKind kind, const AppTheme& theme) {
  ScratchContext scratch;
  const auto style = chatTileLabelStyle(theme);
  double width = KitText(scratch.cr, model.text, style).width();
  if (!model.prefix.empty()) width += KitText(scratch.cr, model.prefix, boldOf(style)).width();
  if (noticeIcon(kind)) width += iconSize + gap;
  // Rounded up, so a box given this width does not wrap the line for want of a fraction of a
  // pixel.
  return std::ceil(width);
}

double measureDividerHeader(const ChatDividerModel& model, double width, const AppTheme& theme) {
  ScratchContext scratch;
  KitText label(scratch.cr, model.label, chatTileLabelStyle(theme));
  // Has to match `room` in paintDividerHeader, or a label could wrap there to another number of
  // lines than was measured.
  label.setWidth(std::max(1.0, width - 48 - (model.hasDetail() ? iconSize + gap : 0)));
  return std::max(label.height(), iconSize) + 12;
}

void paintDividerHeader(cairo_t* cr, const ChatDividerModel& model, bool expanded, double width,
                        const AppTheme& theme) {
  Argb color = muted(theme);
  double chevronRoom = model.hasDetail() ? iconSize + gap : 0;
  KitText label(cr, model.label, chatTileLabelStyle(theme));
  // The 48 leaves at least 24 on each side of the content. After the gap of 8, each hairline is
  // then still 16 long.
  double room = std::max(1.0, width - 48 - chevronRoom);
  if (label.width() > room) {
    label.setWidth(room);
    label.setCentered();
  }
  double height = std::max(label.height(), iconSize) + 12;
  double content = label.width() + chevronRoom;
  double x = (width - content) / 2;
  double middle = height / 2;
  setSourceArgb(cr, theme.colorScheme.outlineVariant);
  cairo_set_line_width(cr, 1);
  // With a whole `middle`, the half pixel makes the 1 px line fill one pixel row instead of
  // blurring over two.
  cairo_move_to(cr, 0, middle + 0.5);
  // The bounds here and on the right segment keep both hairlines inside the box when the content
  // nearly fills it.
  cairo_line_to(cr, std::max(0.0, x - 8), middle + 0.5);
  cairo_move_to(cr, std::min(width, x + content + 8), middle + 0.5);
  cairo_line_to(cr, width, middle + 0.5);
  cairo_stroke(cr);
  label.paint(cr, x, (height - label.height()) / 2, color);
  if (model.hasDetail()) {
    auto chevron = KitText::icon(cr, expanded ? KitIcon::keyboardArrowDown : KitIcon::keyboardArrowUp, iconSize);
    chevron.paint(cr, x + label.width() + gap, (height - chevron.height()) / 2, color, 0.8);
  }
}

double measureCompactingIndicator(const CompactingIndicatorFace& face, const AppTheme& theme) {
  ScratchContext scratch;
  KitText text(scratch.cr, face.text, chatTileLabelStyle(theme));
  double row = std::max(text.height(), iconSize) + 8;
  // The 6 extra hold the progress bar: 2 of space, 2 of bar and 2 below it.
  return face.percent ? row + 6 : row;
}

void paintCompactingIndicator(cairo_t* cr, const CompactingIndicatorFace& face, double width, double breath,
                              const AppTheme& theme) {
  Argb color = muted(theme);
  auto style = chatTileLabelStyle(theme);
  KitText text(cr, face.text, style);
  std::optional<KitText> percent;
  if (face.percent) percent.emplace(cr, std::to_string(*face.percent) + "%", style);
  double percentRoom = percent ? percent->width() + gap : 0;
  // The percentage gets its room first and the text is held to one line in what remains, so the
  // two do not overlap.
  double room = std::max(1.0, width - iconSize - gap - percentRoom);
  if (text.width() > room) text.setWidth(room, 1);
  double row = std::max(text.height(), iconSize) + 8;
  // Breathes between 0.9 and 1.05 of its size, down to 0.78 opacity.
  double scale = 0.9 + 0.15 * breath;
  double opacity = 0.78 + 0.22 * breath;
  auto mark = KitText::icon(cr, KitIcon::compress, iconSize);
  cairo_save(cr);
  // Moves the origin to the icon's centre so that it scales in place; scaled from its corner it
  // would drift as it breathes. The restore below keeps the scale away from the text and the bar.
  cairo_translate(cr, iconSize / 2, row / 2);
  cairo_scale(cr, scale, scale);
  mark.paint(cr, -mark.width() / 2, -mark.height() / 2, theme.colorScheme.primary, opacity);
  cairo_restore(cr);
  text.paint(cr, iconSize + gap, (row - text.height()) / 2, color);
  if (!percent) return;
  percent->paint(cr, width - percent->width(), (row - percent->height()) / 2, color);
  KitRect track{0, row + 2, width, 2};
  setSourceArgb(cr, theme.colorScheme.surfaceContainerHighest);
  cairo_rectangle(cr, track.x, track.y, track.width, track.height);
  cairo_fill(cr);
  setSourceArgb(cr, theme.colorScheme.primary);
  // At 40 percent of a width of 300 the bar is 120 long. Nothing limits it here, so the percentage
  // has to stay within 0 to 100.
  cairo_rectangle(cr, track.x, track.y, track.width * *face.percent / 100.0, track.height);
  cairo_fill(cr);
}

}  // namespace vessa
