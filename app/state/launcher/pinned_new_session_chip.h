#pragma once

#include <optional>
#include <string_view>

#include "core/async/clock.h"
#include "state/timeline/floating_controls_model.h"

typedef struct _cairo cairo_t;

namespace vessa {

struct AppTheme;

// The list must be scrolled further than this from its start for the chip.
inline constexpr double pinnedNewSessionChipThreshold = 64;
inline constexpr double newSessionAccentChipHeight = 44;
// Between the chip and the list's bottom edge.
inline constexpr double pinnedNewSessionChipBottomGap = 12;
// Room the chip's shadow takes around it.
inline constexpr double newSessionAccentChipShadowMargin = 16;

struct PinnedNewSessionChipFace {
  bool visible = false;
  // 1 shown in place, 0 hidden: lowered by 0.6 of its height and clear.
  double presence = 0;
  double labelFactor = 0;
  bool operator==(const PinnedNewSessionChipFace&) const = default;
};

// The floating new-session button of a session list: shown once the list
// is scrolled past the threshold, its label unfolding for one 5 s chrome run
// on showing and on each new gesture while shown. Times come from the
// caller so tests step a virtual clock.
class PinnedNewSessionChipModel {
 public:
  // `offset` none: the list is not laid out in a scroll area yet.
  void onScroll(std::optional<double> offset, MonoTime now);
  // A gesture started; only the list's own (depth 0) counts.
  void onScrollStart(int depth, MonoTime now);

  bool visible() const { return visible_; }
  double labelFactor(MonoTime now) const { return timelineChromeFactor(chrome_.value(now)); }
  double chromeValue(MonoTime now) const { return chrome_.value(now); }
  PinnedNewSessionChipFace face(MonoTime now) const;
  // Something still moves: the view keeps drawing frames.
  bool animating(MonoTime now) const;

  static constexpr Duration presenceLength = milliseconds(300);

 private:
  void playChrome(MonoTime now);
  double presence(MonoTime now) const;

  bool visible_ = false;
  TimedRun chrome_{milliseconds(5000)};
  // The slide runs from where the last one stood when the flag flipped.
  double presenceFrom_ = 0;
  std::optional<MonoTime> presenceChangedAt_;
};

// The chip's width at a label factor, for a label `labelWidth` wide: a
// circle at 0.
double newSessionAccentChipWidth(double labelWidth, double labelFactor);
// Paints the stadium button with its top left corner at the origin, `label`
// revealed by `labelFactor`; the shadow falls outside it.
void paintNewSessionAccentChip(cairo_t* cr, std::string_view label, double labelFactor, const AppTheme& theme);
// The label's width in the chip's text style.
double newSessionAccentChipLabelWidth(std::string_view label, const AppTheme& theme);

}  // namespace vessa
