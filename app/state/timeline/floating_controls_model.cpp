#include "state/timeline/floating_controls_model.h"

namespace vessa {

double timelineChromeFactor(double) { return 0; }
void TimedRun::runFromZero(MonoTime now) { startedAt_ = now; }
void TimedRun::stopAt(double value) {
  startedAt_.reset();
  rest_ = value;
}
double TimedRun::value(MonoTime) const { return rest_; }
bool TimedRun::running(MonoTime) const { return false; }
bool TimedRun::completedBy(MonoTime) const { return false; }

TimelineFloatingControlsModel::TimelineFloatingControlsModel(const FloatingControlsInputs& inputs, MonoTime)
    : following_(inputs.following),
      unseenNow_(inputs.unseen),
      armedEpoch_(inputs.userScrollEpoch),
      armedActivityEpoch_(inputs.unseenEpoch),
      unseen_(inputs.unseen) {}
void TimelineFloatingControlsModel::onFollowing(bool, MonoTime) {}
void TimelineFloatingControlsModel::onUnseen(bool, MonoTime) {}
void TimelineFloatingControlsModel::onActivity(std::int64_t, MonoTime) {}
void TimelineFloatingControlsModel::onScrollStart(std::int64_t, MonoTime) {}
void TimelineFloatingControlsModel::replaceUserScrollEpoch(std::int64_t) {}
void TimelineFloatingControlsModel::replaceUnseenEpoch(std::int64_t) {}
void TimelineFloatingControlsModel::replaceUnseen(bool) {}
void TimelineFloatingControlsModel::tick(MonoTime) {}
FloatingControlsFace TimelineFloatingControlsModel::face(MonoTime) const { return {}; }
bool TimelineFloatingControlsModel::animating(MonoTime) const { return false; }

void paintTimelineActivityDots(cairo_t*, double, double, Argb, double) {}
std::optional<ActivityDot> timelineActivityDot(int, double, double, double) { return std::nullopt; }
void paintGlassStadium(cairo_t*, const KitRect&, Argb, Argb, bool) {}

}  // namespace vessa
