#pragma once

// The session cards in Cairo: an agent session, a tmux session, a launch
// still reaching its agent and a session being restored share one shape
// (a leading icon, marks and a title, lines under it). The view sizes a
// card by its layout and paints it with the painter, so the goldens show
// what the window shows.

#include <optional>
#include <string>
#include <vector>

#include "domain/session_list/session_card_status.h"
#include "domain/host_sessions/session_list_role.h"
#include "state/kit/kit_paint.h"
#include "state/session_cards/card_shell_painter.h"
#include "theme/agent_brand_painter.h"

namespace vessa {

struct AppTheme;

enum class CardLeading { none, activityIcon, terminal };

// Of the title's 16 px.
inline constexpr double kCardTitleLineHeight = 1.3;

struct CardTextLine {
  std::string text;
  StatusTone tone = StatusTone::dim;
  int maxLines = 1;
  // Led by the breathing dot.
  bool breathing = false;
  // Led by a small glyph (the restoring card's stalled form).
  std::optional<KitIcon> glyph;
  bool operator==(const CardTextLine&) const = default;
};

struct CardTitleMarks {
  SessionListRole role = SessionListRole::none;
  bool done = false;
  bool hidden = false;
  std::optional<std::string> profileTag;
  bool operator==(const CardTitleMarks&) const = default;
};

struct SessionCardPaint {
  bool selected = false;
  CardLeading leading = CardLeading::none;
  CardIconLook icon;
  BrandIconChoice brand;
  // The terminal badge's dot.
  bool attached = false;
  CardTitleMarks marks;
  // Host and transcript text, laid out as plain text.
  std::string title;
  // 0: not limited.
  int titleMaxLines = 2;
  std::vector<CardTextLine> lines;
  bool operator==(const SessionCardPaint&) const = default;
};

struct SessionCardLayout {
  double height = 0;
  std::optional<KitRect> leading;
  std::vector<std::pair<KitIcon, KitRect>> marks;
  // Where the hidden mark's tooltip applies.
  std::optional<KitRect> hiddenMark;
  std::optional<KitRect> profileTag;
  KitRect title;
  std::vector<KitRect> lines;
};

SessionCardLayout layoutSessionCard(const SessionCardPaint& card, double width, const std::string& fontFamily);
void paintSessionCard(cairo_t* cr, const SessionCardPaint& card, double width, const AppTheme& theme,
                      const CardIconMotion& motion, const BrandPictures& pictures);
// Whether painting changes with the pulse clock.
bool sessionCardAnimates(const SessionCardPaint& card);

Argb statusToneColor(StatusTone tone, const AppTheme& theme);
KitIcon roleMarkIcon(SessionListRole role);

}  // namespace vessa
