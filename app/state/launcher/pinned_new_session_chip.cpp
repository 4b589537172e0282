/*
 * Decides when the pinned chip shows and how far it has slid in, and paints it with a label that
 * folds away. Scroll offsets set the visibility, and a showing or a new outer scroll starts the
 * chrome run that labelFactor reports on. Callers pass the time in, so a face can be computed for
 * any frame; animating tells whether further frames are needed. Width and painting use the same
 * segment calculation, which keeps the measured and drawn sizes equal.
 */
#include "state/launcher/pinned_new_session_chip.h"

#include <cairo.h>

#include <algorithm>

#include "domain/kit/animation_curves.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"

namespace vessa {

namespace {

constexpr double iconSize = 22;
// Around the icon, so the folded chip is a circle as high as the chip.
constexpr double iconInset = (newSessionAccentChipHeight - iconSize) / 2;
constexpr double labelGap = 6;
constexpr double labelTrailing = 10;

KitTextStyle labelStyle(const AppTheme& theme) {
  KitTextStyle style;
  style.family = theme.fontFamily;
  style.size = 14;
  style.weight = 600;
  return style;
}

}  // namespace

// An unknown offset leaves the chip as it is, and an offset equal to the threshold counts as
// hidden.
void PinnedNewSessionChipModel::onScroll(std::optional<double> offset, MonoTime now) {
  if (!offset) return;
  const bool shouldShow = *offset > pinnedNewSessionChipThreshold;
  if (shouldShow == visible_) return;
  // Must be read before visible_ changes, since presence takes its target from it. A chip hidden
  // again at 0.6 then slides from 0.6 to 0 instead of jumping to 1 first.
  presenceFrom_ = presence(now);
  presenceChangedAt_ = now;
  visible_ = shouldShow;
  if (visible_) {
    playChrome(now);
  } else {
    // A run left going would make playChrome skip its start at the next showing.
    chrome_.stopAt(0);
  }
}

void PinnedNewSessionChipModel::onScrollStart(int depth, MonoTime now) {
  // Depth 0 is the outermost scrollable; scrolls nested inside it do not replay the run.
  if (depth == 0 && visible_) playChrome(now);
}

void PinnedNewSessionChipModel::playChrome(MonoTime now) {
  if (!chrome_.running(now)) chrome_.runFromZero(now);
}

double PinnedNewSessionChipModel::presence(MonoTime now) const {
  const double target = visible_ ? 1 : 0;
  // Before the first change there is nothing to ease from, so the target holds at once.
  if (!presenceChangedAt_) return target;
  const double t = std::chrono::duration<double>(now - *presenceChangedAt_) /
                   std::chrono::duration<double>(presenceLength);
  if (t >= 1) return target;
  // A time earlier than the change is held at the start of the curve.
  return presenceFrom_ + (target - presenceFrom_) * easeOutCurve(std::max(t, 0.0));
}

PinnedNewSessionChipFace PinnedNewSessionChipModel::face(MonoTime now) const {
  return {.visible = visible_, .presence = presence(now), .labelFactor = labelFactor(now)};
}

bool PinnedNewSessionChipModel::animating(MonoTime now) const {
  const bool sliding = presenceChangedAt_ && now < *presenceChangedAt_ + presenceLength;
  return sliding || chrome_.running(now);
}

double newSessionAccentChipWidth(double labelWidth, double labelFactor) {
  const auto label = collapsingChipSegment(labelGap + labelWidth + labelTrailing, labelFactor);
  // Folded, the insets and icon add up to exactly the chip's height. A label 60 wide hands 6 + 60
  // + 10 = 76 to the segment, which scales it by the factor.
  return 2 * iconInset + iconSize + (label ? label->width : 0);
}

double newSessionAccentChipLabelWidth(std::string_view label, const AppTheme& theme) {
  ScratchContext scratch;
  return KitText(scratch.cr, label, labelStyle(theme)).width();
}

void paintNewSessionAccentChip(cairo_t* cr, std::string_view label, double labelFactor, const AppTheme& theme) {
  const auto& scheme = theme.colorScheme;
  KitText text(cr, label, labelStyle(theme));
  const double width = newSessionAccentChipWidth(text.width(), labelFactor);
  const double height = newSessionAccentChipHeight;
  const double radius = height / 2;
  cairo_save(cr);
  paintSoftShadow(cr, KitRect{0, 4, width, height}, radius, radius, scheme.shadow, scheme.isDark() ? 0.26 : 0.14, 12,
                  0);
  roundedRectangle(cr, KitRect{0, 0, width, height}, radius);
  setSourceArgb(cr, scheme.secondaryContainer);
  cairo_fill(cr);
  auto plus = KitText::icon(cr, KitIcon::add, iconSize);
  plus.paint(cr, iconInset + (iconSize - plus.width()) / 2, (height - plus.height()) / 2, scheme.onSecondaryContainer);
  if (const auto segment = collapsingChipSegment(labelGap + text.width() + labelTrailing, labelFactor)) {
    const double x = iconInset + iconSize;
    cairo_rectangle(cr, x, 0, segment->width, height);
    // Cuts the label at the segment's edge while it folds. It comes after the shadow, body and
    // icon so they stay whole, and cairo_restore lifts it.
    cairo_clip(cr);
    text.paint(cr, x + labelGap, (height - text.height()) / 2, scheme.onSecondaryContainer, segment->opacity);
  }
  cairo_restore(cr);
}

}  // namespace vessa
