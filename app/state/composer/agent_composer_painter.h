#pragma once

// The composer's painted parts on Cairo: the rounded box around the field
// with its focus border and soft shadow, and the round send button.

#include <optional>

#include "core/async/clock.h"
#include "state/kit/kit_paint.h"
#include "theme/color_scheme.h"

typedef struct _cairo cairo_t;

namespace vessa {

inline constexpr double kComposerPadding = 8;
inline constexpr double kComposerSendButtonSize = 40;
// Outside the box: the shadow needs room of its own.
inline constexpr double kComposerShadowRoom = 6;

// What the box's decoration shows: `focus` runs from 0 (outline colour,
// thin border) to 1 (primary colour, thicker border).
struct ComposerBubbleLook {
  double focus = 0;
  double radius = 20;
  bool operator==(const ComposerBubbleLook&) const = default;
};

// The decoration moving to each new look over 150 ms, easing out (cubic),
// from the look that shows; the first shows at once.
class ComposerBubbleTransition {
 public:
  static constexpr Duration kDuration = milliseconds(150);
  ComposerBubbleLook at(const ComposerBubbleLook& target, MonoTime now);
  bool moving(MonoTime now) const { return target_ && now < start_ + kDuration; }

 private:
  ComposerBubbleLook shownAt(MonoTime now) const;

  std::optional<ComposerBubbleLook> target_;
  ComposerBubbleLook from_;
  MonoTime start_{};
};

// `box` is the box's outer edge; the shadow spreads beyond it.
void paintComposerBubble(cairo_t* cr, const KitRect& box, const ComposerBubbleLook& look, const ColorScheme& colors);

// Paints at the context's origin, kComposerSendButtonSize across; `fill` is
// the circle's colour of the moment (it moves between the two looks).
void paintComposerSendButton(cairo_t* cr, Argb fill, bool looksActive, const ColorScheme& colors);
Argb composerSendFill(bool looksActive, const ColorScheme& colors);

}  // namespace vessa
