/*
 * Draws a rounded chip from its `Face` and turns touches on it into a pressed look and a tap
 * callback. The size is fixed once, in the constructor, from the label, hint or icon. Colours and
 * font are asked of the theme callback again at each draw. `KeyTouch` drives `setPressed`, whose
 * state picks the key colours on the next draw.
 */
#include "ui/terminal/action_chip.h"

#include <algorithm>
#include <cmath>

#include "state/kit/kit_paint.h"
#include "state/terminal/kb_palette.h"

namespace vessa::ui {
namespace {

constexpr double kPaddingX = 12;
constexpr double kLabelSize = 13;
constexpr double kHintSize = 11;
constexpr double kHintGap = 6;
constexpr double kHintOpacity = 0.55;
constexpr double kIconSize = 20;

KitTextStyle labelStyle(const AppTheme& theme) { return {.family = theme.fontFamily, .size = kLabelSize}; }
KitTextStyle hintStyle(const AppTheme& theme) { return {.family = theme.fontFamily, .size = kHintSize}; }

// An explicit width wins, then the icon, then the measured text. An icon chip is 2 * 12 + 20 = 44
// wide. Text is rounded up, so a measured 61.2 asks for 62 and the last glyph keeps its room.
int naturalWidth(const ActionChipView::Face& face, const AppTheme& theme) {
  if (face.width) return *face.width;
  if (face.icon) return static_cast<int>(2 * kPaddingX + kIconSize);
  ScratchContext scratch;
  double width = 2 * kPaddingX + KitText(scratch.cr, face.label, labelStyle(theme)).width();
  if (!face.hint.empty()) width += kHintGap + KitText(scratch.cr, face.hint, hintStyle(theme)).width();
  return static_cast<int>(std::ceil(width));
}

}  // namespace

ActionChipView::ActionChipView(Face face, std::function<void()> onTap, std::function<AppTheme()> theme)
    : face_(std::move(face)),
      onTap_(std::move(onTap)),
      theme_(std::move(theme)),
      touch_(*this, {.pressed = [this] { setPressed(true); },
                     .released =
                         [this] {
                           // The pressed look goes first, so the tap callback already finds the
                           // chip released.
                           setPressed(false);
                           if (onTap_) onTap_();
                         },
                     .cancelled = [this] { setPressed(false); }}) {
  set_size_request(naturalWidth(face_, theme_()), kHeight);
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  get_accessible()->set_name(face_.label);
  // An icon chip does not draw its label, so the tooltip is where a pointer user can read it.
  if (face_.icon) set_tooltip_text(face_.label);
}

ActionChipView::~ActionChipView() { touch_.detach(); }

void ActionChipView::setPressed(bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  queue_draw();
}

bool ActionChipView::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  cairo_t* cr = context->cobj();
  const auto theme = theme_();
  const auto colors =
      kbKeyColors(KbPalette::of(theme.colorScheme), face_.accent ? KbKeyLook::accent : KbKeyLook::normal, pressed_);
  const double width = get_allocated_width(), height = get_allocated_height();
  roundedRectangle(cr, KitRect{0, 0, width, height}, height / 2);
  setSourceArgb(cr, colors.fill);
  cairo_fill(cr);

  if (face_.icon) {
    face_.icon(cr, width / 2, height / 2, kIconSize, colors.text);
    return true;
  }
  KitText label(cr, face_.label, labelStyle(theme));
  std::optional<KitText> hint;
  double contentWidth = label.width();
  if (!face_.hint.empty()) {
    hint.emplace(cr, face_.hint, hintStyle(theme));
    contentWidth += kHintGap + hint->width();
  }
  // Centred, so that a chip given more room than it needs stays balanced.
  const double left = std::max(kPaddingX, (width - contentWidth) / 2);
  // The left padding holds even when a fixed width is too tight: at width 80 with content 70,
  // centring gives 5, so the text starts at 12 and runs to 82.
  label.paint(cr, left, (height - label.height()) / 2, colors.text);
  if (hint) {
    hint->paint(cr, left + label.width() + kHintGap, (height - hint->height()) / 2, colors.text, kHintOpacity);
  }
  return true;
}

}  // namespace vessa::ui
