#pragma once

#include <optional>
#include <string>

#include "state/kit/color_transition.h"
#include "state/kit/kit_icon.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/overlay_context.h"
#include "theme/app_theme.h"

namespace vessa {

struct ActionButtonColors {
  Argb fill = 0;
  Argb border = 0;
  Argb foreground = 0;
  bool operator==(const ActionButtonColors&) const = default;
};

// Fill, border and foreground of a style, enabled or not; `active` is the
// selected state of a bare button; `foreground` replaces the style's own
// while enabled.
ActionButtonColors actionButtonColors(ActionStyle style, const ColorScheme& scheme, bool enabled, bool active = false,
                                      std::optional<Argb> foreground = std::nullopt);

// A button's surface moving to new colours: fill and border go from what
// shows to the new ones over 200 ms, the foreground changes at once. The
// first colours show without a move.
class ActionButtonColorTransition {
 public:
  // The colours to show at `now` on the way to `target`; a new target starts
  // a move from what shows.
  ActionButtonColors at(const ActionButtonColors& target, MonoTime now);
  bool moving(MonoTime now) const { return fill_.moving(now) || border_.moving(now); }

 private:
  ColorTransition fill_{milliseconds(200)};
  ColorTransition border_{milliseconds(200)};
};

// What an action button shows.
struct ActionButtonPaint {
  std::string label;
  std::optional<KitIcon> icon;
  ActionStyle style = ActionStyle::normal;
  bool enabled = true;
  bool active = false;
  bool iconOnly = false;
  bool hovered = false;
  bool focused = false;
  std::optional<Argb> foreground;
  // The icon's fill, 0 outlined to 1 filled; none draws the glyph as named.
  std::optional<double> iconFill;
  std::string fontFamily = "Sans";
  // A running dot on the icon's bottom-right corner: the success colour and
  // the ring around it (the surface for bare buttons, else the page).
  struct RunningDot {
    Argb success = 0, ring = 0;
  };
  std::optional<RunningDot> running;
  // The colours drawn while they move; the style's own otherwise.
  std::optional<ActionButtonColors> colors;
  // The icon on its way out while `icon` comes in: each drawn at its amount
  // of opacity and size, the old one in the colour it had.
  struct IconSwitch {
    KitIcon icon = KitIcon::contentCopy;
    Argb foreground = 0;
    double outgoing = 0, incoming = 1;
  };
  std::optional<IconSwitch> iconSwitch;
};

// The round surface behind a bare control: the active colour when there is
// one, else the hover colour while hovered and tappable, else none.
std::optional<Argb> bareSurfaceColor(std::optional<Argb> activeColor, Argb hoverColor, bool hovered, bool tappable);
// A 36 circle centred in a box of `width` by `height`.
void paintBareSurface(cairo_t* cr, double width, double height, Argb color);

// The button's size: 44 high (36 bare), as wide as its content.
KitRect layoutActionButton(const ActionButtonPaint& paint);
void paintActionButton(cairo_t* cr, const ActionButtonPaint& paint, const ColorScheme& scheme);

}  // namespace vessa
