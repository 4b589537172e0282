#pragma once

#include <cstdint>
#include <optional>

#include "core/async/clock.h"
#include "state/kit/kit_paint.h"
#include "theme/cam16.h"

namespace vessa {

// The chrome's visibility for the progress `x` of its 5 s run: a fade-in
// over the first 150 ms, a fade-out over the last 800 ms.
double timelineChromeFactor(double x);
// What is left of a chip segment `width` wide at a collapse `factor`: none
// at 0 or below, else that share of its width (the child is clipped to it)
// at the factor's opacity; the factor is clamped to 0..1.
struct CollapsedSegment {
  double width = 0;
  double opacity = 0;
  bool operator==(const CollapsedSegment&) const = default;
};
std::optional<CollapsedSegment> collapsingChipSegment(double width, double factor);
// A factor above this counts as visible chrome.
inline constexpr double timelineChromeVisible = 0.02;

// One run of an animation from 0 to 1 over `length`, on the clock the
// caller passes in; at rest it holds a value.
class TimedRun {
 public:
  explicit TimedRun(Duration length) : length_(length) {}
  void runFromZero(MonoTime now);
  // Stops at `value`.
  void stopAt(double value);
  double value(MonoTime now) const;
  bool running(MonoTime now) const;
  // The run reached its end by `now` (and was not stopped).
  bool completedBy(MonoTime now) const;

 private:
  Duration length_;
  std::optional<MonoTime> startedAt_;
  double rest_ = 0;
};

// What the pill shows.
enum class FloatingChipForm { none, arrow, activityLabelled, activityIcon };
struct FloatingControlsFace {
  FloatingChipForm form = FloatingChipForm::none;
  double opacity = 0;
  double scale = 1;
  // The label and arrow narrow and fade by this.
  double chromeFactor = 0;
  double dotsProgress = 0;
  // Only a pill that can be seen takes a tap.
  bool takesPointer = false;
  bool operator==(const FloatingControlsFace&) const = default;
};

// The inputs' values as the controls read them.
struct FloatingControlsInputs {
  bool following = true;
  bool unseen = false;
  std::int64_t unseenEpoch = 0;
  std::int64_t userScrollEpoch = 0;
};

// The jump-to-latest pill's state: a 5 s chrome run after each new scroll
// gesture, a 2500 ms entrance for unseen activity and 2400 ms dots cycles,
// each new activity mark owing at most one more cycle. Times come from the
// caller so tests step a virtual clock.
class TimelineFloatingControlsModel {
 public:
  TimelineFloatingControlsModel(const FloatingControlsInputs& inputs, MonoTime now);

  void onFollowing(bool following, MonoTime now);
  void onUnseen(bool unseen, MonoTime now);
  void onActivity(std::int64_t unseenEpoch, MonoTime now);
  void onScrollStart(std::int64_t userScrollEpoch, MonoTime now);
  // An input was replaced by another object: its value is taken as answered.
  void replaceUserScrollEpoch(std::int64_t value);
  void replaceUnseenEpoch(std::int64_t value);
  void replaceUnseen(bool value);
  // Runs completions due by `now` (a dots cycle owed is played).
  void tick(MonoTime now);

  FloatingControlsFace face(MonoTime now) const;
  // Some run is moving: the view keeps ticking.
  bool animating(MonoTime now) const;

  double chromeValue(MonoTime now) const { return chrome_.value(now); }
  double introValue(MonoTime now) const { return activityIntro_.value(now); }
  double dotsValue(MonoTime now) const { return dots_.value(now); }
  bool dotsReplayPending() const { return dotsReplayPending_; }

 private:
  bool following_;
  TimedRun chrome_{milliseconds(5000)};
  TimedRun activityIntro_{milliseconds(2500)};
  TimedRun dots_{milliseconds(2400)};
  std::int64_t armedEpoch_;
  std::int64_t armedActivityEpoch_;
  bool unseen_;
  bool dotsReplayPending_ = false;
};

// The three bouncing dots in the centred square of a `width` x `height`
// canvas at `progress` of a dots cycle.
void paintTimelineActivityDots(cairo_t* cr, double width, double height, Argb color, double progress);
// Where dot `index` (0..2) sits and its alpha as a share of the colour's;
// none on a canvas without area.
struct ActivityDot {
  double x = 0, y = 0, radius = 0, alphaShare = 1;
};
std::optional<ActivityDot> timelineActivityDot(int index, double width, double height, double progress);

// The frosted stadium behind the pill (and other floating badges), filling
// `rect`; its shadow spreads outside it.
void paintGlassStadium(cairo_t* cr, const KitRect& rect, Argb surface, Argb shadow, bool dark);

}  // namespace vessa
