/*
 * Models and paints the timeline's floating control, an arrow or an activity chip. The event
 * methods start and stop three timed runs, for the chrome, the chip's entrance and the dots, and
 * face() reads them into a form, opacity and scale for one moment. tick() settles finished runs
 * and starts a waiting dots replay, so it has to be called for as long as animating() is true. The
 * cairo functions keep no state and paint from the values passed in.
 */
#include "state/timeline/floating_controls_model.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "core/memory/c_handle.h"

namespace vessa {

double timelineChromeFactor(double x) {
  if (x <= 0 || x >= 1) return 0;
  if (x < 0.03) return x / 0.03;
  if (x > 0.84) return (1 - x) / 0.16;
  return 1;
}

std::optional<CollapsedSegment> collapsingChipSegment(double width, double factor) {
  // The negated test turns away NaN as well as zero and negative factors.
  if (!(factor > 0)) return std::nullopt;
  // Width and opacity shrink together: width 40 at factor 0.25 gives 10 at opacity 0.25. A factor
  // above 1 counts as 1.
  const double share = std::min(factor, 1.0);
  return CollapsedSegment{.width = width * share, .opacity = share};
}

void TimedRun::runFromZero(MonoTime now) { startedAt_ = now; }

void TimedRun::stopAt(double value) {
  startedAt_.reset();
  rest_ = value;
}

double TimedRun::value(MonoTime now) const {
  if (!startedAt_) return rest_;
  const double elapsed = std::chrono::duration<double>(now - *startedAt_).count();
  // The clamp holds a finished run at 1 until tick() settles it, and gives 0 for a time before the
  // start.
  return std::clamp(elapsed / std::chrono::duration<double>(length_).count(), 0.0, 1.0);
}

bool TimedRun::running(MonoTime now) const { return startedAt_ && now < *startedAt_ + length_; }

// A run past its length is no longer running but stays completed until stopAt() or a new start.
bool TimedRun::completedBy(MonoTime now) const { return startedAt_ && now >= *startedAt_ + length_; }

TimelineFloatingControlsModel::TimelineFloatingControlsModel(const FloatingControlsInputs& inputs, MonoTime now)
    : following_(inputs.following),
      armedEpoch_(inputs.userScrollEpoch),
      armedActivityEpoch_(inputs.unseenEpoch),
      unseen_(inputs.unseen) {
  // Content already unseen at the start gets its entrance here, because onUnseen(true) would then
  // find no change and return.
  if (!following_ && unseen_) {
    activityIntro_.runFromZero(now);
    dots_.runFromZero(now);
  }
}

void TimelineFloatingControlsModel::onFollowing(bool following, MonoTime) {
  following_ = following;
  if (!following) return;
  // All runs go back to 0, so nothing half played shows when following ends.
  chrome_.stopAt(0);
  activityIntro_.stopAt(0);
  dots_.stopAt(0);
  dotsReplayPending_ = false;
}

void TimelineFloatingControlsModel::onUnseen(bool unseen, MonoTime now) {
  if (unseen == unseen_) return;
  const bool newlyUnseen = unseen && !unseen_;
  unseen_ = unseen;
  if (!unseen) {
    activityIntro_.stopAt(0);
    dotsReplayPending_ = false;
    dots_.stopAt(0);
  }
  if (!newlyUnseen) return;
  // Chrome already up: the pill is showing, so no entrance.
  if (timelineChromeFactor(chrome_.value(now)) > timelineChromeVisible) {
    // The rest value is 1 because introOpacity(0) is 0: at 0 the icon would vanish once the chrome
    // fades.
    activityIntro_.stopAt(1);
  } else {
    activityIntro_.runFromZero(now);
  }
}

// For new content onUnseen(true) has to come first, or the dots do not start. The epoch is
// recorded before the second return, so activity that arrives while following is used up and does
// not play later.
void TimelineFloatingControlsModel::onActivity(std::int64_t unseenEpoch, MonoTime now) {
  if (unseenEpoch == armedActivityEpoch_) return;
  armedActivityEpoch_ = unseenEpoch;
  if (following_ || !unseen_) return;
  if (!dots_.running(now)) {
    dots_.runFromZero(now);
  } else {
    // However many arrivals fall within one run, they lead to a single replay.
    dotsReplayPending_ = true;
  }
}

void TimelineFloatingControlsModel::onScrollStart(std::int64_t userScrollEpoch, MonoTime now) {
  if (userScrollEpoch == armedEpoch_) return;
  armedEpoch_ = userScrollEpoch;
  // A scroll during the run does not lengthen it; one after its end starts it again, even before
  // tick() has settled it.
  if (!chrome_.running(now)) chrome_.runFromZero(now);
}

// Takes over the epoch without showing the chrome; onScrollStart() with the same value then does
// nothing.
void TimelineFloatingControlsModel::replaceUserScrollEpoch(std::int64_t value) { armedEpoch_ = value; }

void TimelineFloatingControlsModel::replaceUnseenEpoch(std::int64_t value) { armedActivityEpoch_ = value; }

// Unlike onUnseen(), leaves the entrance, the dots and a waiting replay as they are.
void TimelineFloatingControlsModel::replaceUnseen(bool value) { unseen_ = value; }

void TimelineFloatingControlsModel::tick(MonoTime now) {
  if (chrome_.completedBy(now)) chrome_.stopAt(1);
  if (activityIntro_.completedBy(now)) activityIntro_.stopAt(1);
  // The dots come last because the returns from here on would skip the other runs.
  if (!dots_.completedBy(now)) return;
  dots_.stopAt(1);
  if (!dotsReplayPending_) return;
  dotsReplayPending_ = false;
  // Checked again because replaceUnseen() can clear unseen_ while a replay is still waiting.
  if (!following_ && unseen_) dots_.runFromZero(now);
}

namespace {

double introOpacity(double intro) {
  if (intro <= 0) return 0;
  return intro < 0.08 ? intro / 0.08 : 1;
}

// A 0.2 s fade and grow, then one swell to 1.08 and back.
double introScale(double intro) {
  if (intro <= 0) return 0.85;
  if (intro < 0.08) return 0.85 + 0.15 * intro / 0.08;
  // Half a sine wave: at 0.4 the scale peaks at 1.08, and at 0.08 and 0.72 it meets the constant
  // 1, so there is no jump.
  if (intro < 0.72) return 1 + 0.08 * std::sin(std::numbers::pi * (intro - 0.08) / 0.64);
  return 1;
}

}  // namespace

FloatingControlsFace TimelineFloatingControlsModel::face(MonoTime now) const {
  FloatingControlsFace face;
  if (following_) return face;
  const double chrome = timelineChromeFactor(chrome_.value(now));
  const bool chromeVisible = chrome > timelineChromeVisible;
  // Unseen content keeps the control up without chrome; otherwise it lasts only as long as the
  // chrome.
  if (!unseen_ && !chromeVisible) return face;
  face.chromeFactor = chrome;
  face.dotsProgress = dots_.value(now);
  if (unseen_) {
    const double intro = activityIntro_.value(now);
    face.form = chromeVisible ? FloatingChipForm::activityLabelled : FloatingChipForm::activityIcon;
    // The entrance shapes only the bare icon; with the chrome up the labelled chip is at full size
    // and opacity.
    face.opacity = chromeVisible ? 1 : introOpacity(intro);
    face.scale = chromeVisible ? 1 : introScale(intro);
  } else {
    face.form = FloatingChipForm::arrow;
    face.opacity = chrome;
  }
  face.takesPointer = face.opacity > timelineChromeVisible;
  return face;
}

// Completed runs count too: they need one more tick() to settle, and a waiting replay starts only
// there.
bool TimelineFloatingControlsModel::animating(MonoTime now) const {
  return chrome_.running(now) || activityIntro_.running(now) || dots_.running(now) || dotsReplayPending_ ||
         chrome_.completedBy(now) || activityIntro_.completedBy(now) || dots_.completedBy(now);
}

namespace {

double dotsEnvelope(double t) {
  if (t <= 0 || t >= 1) return 0;
  // Full strength up to 0.8, then a straight fall to 0: 0.9 gives 0.5.
  return t > 0.8 ? (1 - t) / (1 - 0.8) : 1;
}

}  // namespace

std::optional<ActivityDot> timelineActivityDot(int index, double width, double height, double progress) {
  const double side = std::min(width, height);
  if (side <= 0) return std::nullopt;
  const double envelope = dotsEnvelope(progress);
  double lift = 0;
  if (progress > 0 && progress < 1) {
    // Three waves per run, each dot 0.16 of a wave behind the one before. For index 1 at progress
    // 0.02 this is 0.06 - 0.16 = -0.10; fmod keeps the sign, so 1 is added, and 0.90 lies past
    // 0.42, where the dot rests.
    double phase = std::fmod(3 * progress - 0.16 * index, 1.0);
    if (phase < 0) phase += 1;
    if (phase < 0.42) lift = std::sin(std::numbers::pi * phase / 0.42) * envelope;
  }
  static constexpr double across[] = {1.0 / 3, 1.0 / 2, 2.0 / 3};
  ActivityDot dot;
  // At full envelope a resting dot has 0.55 of the alpha and a fully lifted one all of it; outside
  // the run the share is 1.
  dot.alphaShare = 1 - envelope * 0.45 * (1 - lift);
  // The dots sit in a centred square of the shorter side. For side 24 they are at x 8, 12 and 16
  // with radius 1, and y goes from 10 at rest to 7.5 at full lift.
  dot.x = side * across[std::clamp(index, 0, 2)] + (width - side) / 2;
  dot.y = side * (5.0 / 12 - (5.0 / 48) * lift) + (height - side) / 2;
  dot.radius = side / 24;
  return dot;
}

void paintTimelineActivityDots(cairo_t* cr, double width, double height, Argb color, double progress) {
  for (int index = 0; index < 3; ++index) {
    const auto dot = timelineActivityDot(index, width, height, progress);
    if (!dot) return;
    setSourceArgb(cr, color, dot->alphaShare);
    // Without a new sub-path cairo_arc would draw a line from any current point the caller left.
    cairo_new_sub_path(cr);
    cairo_arc(cr, dot->x, dot->y, dot->radius, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
  }
}

void paintGlassStadium(cairo_t* cr, const KitRect& rect, Argb surface, Argb shadow, bool dark) {
  if (rect.width <= 0 || rect.height <= 0) return;
  const double radius = std::min(rect.width, rect.height) / 2;
  cairo_save(cr);
  paintSoftShadow(cr, KitRect{rect.x, rect.y + 3, rect.width, rect.height}, radius, radius, shadow, 0.1, 10, 0);
  roundedRectangle(cr, rect, radius);
  setSourceArgb(cr, surface, dark ? 0.38 : 0.42);
  cairo_fill(cr);
  strokeRoundedBorder(cr, rect, radius, dark ? 0x2EFFFFFFu : 0x8CFFFFFFu, 1);
  // The path is built again because cairo_fill cleared the first one.
  roundedRectangle(cr, rect, radius);
  const std::unique_ptr<cairo_pattern_t, ReleaseWith<cairo_pattern_destroy>> sheen(
      cairo_pattern_create_linear(0, rect.y, 0, rect.y + rect.height));
  cairo_pattern_add_color_stop_rgba(sheen.get(), 0, 1, 1, 1, dark ? 0.10 : 0.22);
  cairo_pattern_add_color_stop_rgba(sheen.get(), 1, 1, 1, 1, 0);
  // The context takes its own reference to the pattern, so the unique_ptr can release its one at
  // the end of the scope.
  cairo_set_source(cr, sheen.get());
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace vessa
