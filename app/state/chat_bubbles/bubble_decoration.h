#pragma once

#include <optional>

#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"

namespace vessa {

struct BubbleCornerRadii {
  double topLeft = 0, topRight = 0, bottomLeft = 0, bottomRight = 0;
  bool operator==(const BubbleCornerRadii&) const = default;
};

// The frame of a chat bubble: a fill, an outline, or neither.
struct BubbleDecoration {
  std::optional<Argb> fill;
  std::optional<BorderSide> border;
  BubbleCornerRadii radii;
  bool operator==(const BubbleDecoration&) const = default;
};

// Every corner 14 but the top one on the speaker's side, 4: top right for
// the user, whose bubbles sit on the right.
BubbleCornerRadii chatBubbleRadius(bool isUser);
// The user's prompts are tinted; other bubbles are only outlined.
BubbleDecoration chatBubbleDecoration(const ColorScheme& scheme, bool isUser);
// A prompt another session sent: it sits on the left, tinted apart from the
// user's own.
BubbleDecoration chatPeerBubbleDecoration(const ColorScheme& scheme);

// The decoration filling `rect`, its outline drawn inside it.
void paintBubbleDecoration(cairo_t* cr, const KitRect& rect, const BubbleDecoration& decoration);

}  // namespace vessa
