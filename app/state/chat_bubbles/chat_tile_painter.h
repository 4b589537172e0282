#pragma once

#include <optional>
#include <string>

#include "state/chat_bubbles/chat_tile_models.h"
#include "state/chat_bubbles/compacting_indicator_model.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"

namespace vessa {

// The one-line faces of the chat tiles, painted with the theme's muted
// small text. Each `measure` gives the height the line needs at `width`;
// `paint` draws it in a box of that width at the origin.

// The text colour of a notice tone; warnings fall back to the accent when
// the theme has no warning colour.
Argb noticeToneColor(NoticeTone tone, const AppTheme& theme);
KitTextStyle chatTileLabelStyle(const AppTheme& theme);

// Icon, "Thought · n chars" and a chevron pointing the way the tile moves.
double measureThinkingHeader(const ThinkingTileModel& model, const AppTheme& theme);
double thinkingHeaderWidth(const ThinkingTileModel& model, const AppTheme& theme);
void paintThinkingHeader(cairo_t* cr, const ThinkingTileModel& model, bool expanded, const AppTheme& theme);

// Icon (not for recap and info lines) and the text, at most two lines for
// info; centred in `width` when `centered`, else at its right end.
double measureNoticeLine(const ChatNoticeModel& model, double width, const AppTheme& theme);
void paintNoticeLine(cairo_t* cr, const ChatNoticeModel& model, NoticeKind kind, double width, bool centered,
                     const AppTheme& theme);
// The width of the notice's line unwrapped: icon, prefix and text.
double noticeLineWidth(const ChatNoticeModel& model, NoticeKind kind, const AppTheme& theme);

// The label centred between two hairlines, with a chevron when it has a
// detail to open.
double measureDividerHeader(const ChatDividerModel& model, double width, const AppTheme& theme);
void paintDividerHeader(cairo_t* cr, const ChatDividerModel& model, bool expanded, double width,
                        const AppTheme& theme);

// The breathing mark (scale and opacity from `breath`, 0 to 1), the text,
// the percentage and its bar.
double measureCompactingIndicator(const CompactingIndicatorFace& face, const AppTheme& theme);
void paintCompactingIndicator(cairo_t* cr, const CompactingIndicatorFace& face, double width, double breath,
                              const AppTheme& theme);

}  // namespace vessa
