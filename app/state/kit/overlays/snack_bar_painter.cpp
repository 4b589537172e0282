/*
 * Turns a posted bar into a description of what to paint, measures that and draws it.
 * snackBarPaintOf settles the texts and the button, layoutSnackBar measures them on a scratch
 * context, and paintSnackBar draws at the origin with the resulting geometry. Measuring and
 * painting both go through partsOf, so a geometry fits only the paint it was made from.
 */
#include "state/kit/overlays/snack_bar_painter.h"

#include <cairo.h>

#include <algorithm>

namespace vessa {
namespace {

constexpr double paddingX = 16, paddingY = 12, iconSize = 20, iconGap = 8, buttonGap = 12, radius = 16;

struct Parts {
  KitText icon;
  KitText message;
  std::optional<KitText> button;
  double buttonPadX = 0, buttonPadY = 0;
};

KitText buttonLabel(cairo_t* cr, const SnackBarPaint& paint) {
  return KitText(cr, *paint.buttonLabel, KitTextStyle{paint.fontFamily, 13, 600});
}

Parts partsOf(cairo_t* cr, const SnackBarPaint& paint, double maxWidth) {
  Parts parts{KitText::icon(cr, paint.style.icon, iconSize),
              KitText(cr, paint.message, KitTextStyle{paint.fontFamily, 16, 400}), std::nullopt};
  // Everything but the message: 60 px without a button. A filled button with a 50 px label adds 12
  // + 50 + 20, so at a maxWidth of 400 the message has 258 left.
  double used = 2 * paddingX + iconSize + iconGap;
  if (paint.buttonLabel) {
    parts.button.emplace(buttonLabel(cr, paint));
    if (paint.buttonFilled) parts.buttonPadX = 10, parts.buttonPadY = 5;
    used += buttonGap + parts.button->width() + 2 * parts.buttonPadX;
  }
  // A message that fits keeps its natural width, which lets the bar shrink around it. The floor of
  // 40 keeps the wrap width positive in a very narrow host.
  if (parts.message.width() > maxWidth - used) parts.message.setWidth(std::max(40.0, maxWidth - used));
  parts.message.setCentered();
  return parts;
}

}  // namespace

SnackBarPaint snackBarPaintOf(const SnackBarData& bar, const AppTheme& theme, const std::string& dismissLabel) {
  SnackBarPaint paint{snackBarStyle(bar.kind, theme), bar.message, std::nullopt, false, theme.fontFamily};
  // An action needs both a label and a callback. A persistent bar with only a label uses it for
  // the plain dismiss button; a passing bar without a full action gets no button.
  if (bar.actionLabel && bar.onAction) {
    paint.buttonLabel = bar.actionLabel;
    paint.buttonFilled = true;
  } else if (bar.persistent) {
    paint.buttonLabel = bar.actionLabel ? *bar.actionLabel : dismissLabel;
  }
  return paint;
}

SnackBarGeometry layoutSnackBar(const SnackBarPaint& paint, double maxWidth) {
  ScratchContext scratch;
  auto parts = partsOf(scratch.cr, paint, maxWidth);
  double contentHeight = std::max(iconSize, parts.message.height());
  double width = 2 * paddingX + iconSize + iconGap + parts.message.width();
  SnackBarGeometry geometry;
  if (parts.button) {
    double buttonWidth = parts.button->width() + 2 * parts.buttonPadX;
    double buttonHeight = parts.button->height() + 2 * parts.buttonPadY;
    contentHeight = std::max(contentHeight, buttonHeight);
    // `width` still ends with the right padding, which is taken off again. For a 100 px message it
    // is 160, so the button starts at 156, 12 after the message's end at 144.
    geometry.button = KitRect{width - paddingX + buttonGap, 0, buttonWidth, buttonHeight};
    width += buttonGap + buttonWidth;
  }
  geometry.width = std::min(width, maxWidth);
  geometry.height = contentHeight + 2 * paddingY;
  // The height is final only once the button has been counted, so centring comes last.
  if (geometry.button) geometry.button->y = (geometry.height - geometry.button->height) / 2;
  return geometry;
}

void paintSnackBar(cairo_t* cr, const SnackBarPaint& paint, const SnackBarGeometry& geometry, double opacity,
                   bool withButton) {
  // The extra pixel keeps rounding from wrapping a message that just fitted when it was measured.
  auto parts = partsOf(cr, paint, geometry.width + 1);
  const auto& style = paint.style;
  cairo_save(cr);
  setSourceArgb(cr, style.background, opacity);
  roundedRectangle(cr, KitRect{0, 0, geometry.width, geometry.height}, radius);
  cairo_fill(cr);
  double x = paddingX;
  parts.icon.paint(cr, x, (geometry.height - parts.icon.height()) / 2, style.foreground, opacity);
  x += iconSize + iconGap;
  parts.message.paint(cr, x, (geometry.height - parts.message.height()) / 2, style.foreground, opacity);
  if (withButton && geometry.button) paintSnackBarButton(cr, paint, *geometry.button, opacity);
  cairo_restore(cr);
}

void paintSnackBarButton(cairo_t* cr, const SnackBarPaint& paint, const KitRect& box, double opacity, bool focused) {
  if (!paint.buttonLabel) return;
  const auto& style = paint.style;
  auto label = buttonLabel(cr, paint);
  // The padding comes from the box, not from partsOf, so the label stays centred in whatever box a
  // caller passes.
  const double padX = (box.width - label.width()) / 2, padY = (box.height - label.height()) / 2;
  if (paint.buttonFilled) {
    setSourceArgb(cr, style.foreground, opacity);
    roundedRectangle(cr, box, box.height / 2);
    cairo_fill(cr);
    label.paint(cr, box.x + padX, box.y + padY, style.background, opacity);
  } else {
    label.paint(cr, box.x + padX, box.y + padY, style.foreground, 0.7 * opacity);
  }
  if (focused) {
    setSourceArgb(cr, style.foreground, 0.6 * opacity);
    cairo_set_line_width(cr, 1.5);
    // The ring lies 2 px outside the box and its radius grows by the same 2, so it runs parallel
    // to the pill. With a 1.5 px line that leaves a gap of 1.25.
    roundedRectangle(cr, KitRect{box.x - 2, box.y - 2, box.width + 4, box.height + 4}, box.height / 2 + 2);
    cairo_stroke(cr);
  }
}

}  // namespace vessa
