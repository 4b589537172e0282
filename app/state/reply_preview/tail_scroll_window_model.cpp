#include "state/reply_preview/tail_scroll_window_model.h"

#include <algorithm>
#include <cmath>

namespace vessa {

bool atTail(const TailScrollMetrics& metrics) { return metrics.pixels <= metrics.minExtent + 0.5; }

TailFades tailFades(const std::optional<TailScrollMetrics>& metrics, double height) {
  TailFades fades;
  if (!metrics) {
    fades.top = kTailFadeExtent;
  } else {
    const double before = std::clamp(metrics->pixels - metrics->minExtent, 0.0, kTailFadeExtent);
    const double after = std::clamp(metrics->maxExtent - metrics->pixels, 0.0, kTailFadeExtent);
    // Reversed: what lies beyond the top is the older content.
    fades.top = after > 2 ? after : 0;
    fades.bottom = before > 2 ? before : 0;
  }
  const double h = height > 0 ? height : 1;
  fades.topStop = std::clamp(fades.top / h, 0.0, 0.5);
  fades.bottomStop = std::clamp(1 - fades.bottom / h, 0.5, 1.0);
  return fades;
}

double TailScrollWindowModel::windowHeight(double givenHeight) const {
  return std::clamp(givenHeight - trim_, kTailWindowMinHeight, std::max(givenHeight, kTailWindowMinHeight));
}

void TailScrollWindowModel::heightGiven(double height) {
  if (givenHeight_ && *givenHeight_ != height) trim_ = 0;
  givenHeight_ = height;
}

void TailScrollWindowModel::userScrollStarted() { userDriving_ = true; }

bool TailScrollWindowModel::scrolled(const TailScrollMetrics& metrics) {
  if (!userDriving_) return false;
  const bool tail = atTail(metrics);
  if (tail == following_) return false;
  following_ = tail;
  return true;
}

bool TailScrollWindowModel::userScrollEnded(const TailScrollMetrics& metrics) {
  const bool changed = scrolled(metrics);
  userDriving_ = false;
  return changed;
}

bool TailScrollWindowModel::takeUserScrollReport() {
  if (userScrollReported_) return false;
  userScrollReported_ = true;
  return true;
}

std::optional<double> TailScrollWindowModel::followTailTarget(const TailScrollMetrics& metrics) const {
  if (!following_ || std::abs(metrics.pixels - metrics.minExtent) < 0.5) return std::nullopt;
  return metrics.minExtent;
}

bool TailScrollWindowModel::takeHint(bool showScrollHint) {
  if (!showScrollHint || hintPlayed_) return false;
  hintPlayed_ = true;
  return true;
}

std::optional<double> TailScrollWindowModel::hintTarget(const TailScrollMetrics& metrics) {
  const double target =
      std::clamp(metrics.pixels + kTailHintDistance, metrics.minExtent, std::max(metrics.minExtent, metrics.maxExtent));
  if (std::abs(target - metrics.pixels) < 1) return std::nullopt;
  return target;
}

std::optional<bool> TailScrollWindowModel::overflowReport(const TailScrollMetrics& metrics) {
  const bool overflow = metrics.maxExtent > 0.5;
  if (lastOverflow_ == overflow) return std::nullopt;
  lastOverflow_ = overflow;
  return overflow;
}

TailSnap TailScrollWindowModel::snap(double top, const std::optional<TailLineBounds>& line,
                                     const TailScrollMetrics& metrics, double givenHeight) {
  if (userDriving_ || nudging_ || !line || line->top >= top - 0.5) return {};
  if (atTail(metrics)) {
    const double cut = line->bottom - top;
    if (cut <= 0.5 || givenHeight - (trim_ + cut) < kTailWindowMinHeight) return {};
    trim_ += cut;
    return {trim_, std::nullopt};
  }
  const double up = line->top - top;
  const double down = line->bottom - top;
  // The nearer boundary: the cut line is shown whole or scrolled out.
  const double shift = std::abs(up) > down ? down : up;
  const double target =
      std::clamp(metrics.pixels - shift, metrics.minExtent, std::max(metrics.minExtent, metrics.maxExtent));
  if (std::abs(target - metrics.pixels) < 0.5) return {};
  return {std::nullopt, target};
}

}  // namespace vessa
