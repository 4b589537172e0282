/*
 * Holds the hooks, the scroller pointer and the history window it is given. The scrolling,
 * gesture, history loading and bubble hint operations do nothing, and the queries answer false, so
 * calling them changes no state and triggers no hook.
 */
#include "state/timeline/timeline_following.h"

namespace vessa {

TimelineFollowing::TimelineFollowing(TimelineFollowingHooks hooks, TimelineHistoryHooks history)
    : hooks_(std::move(hooks)), history_(std::move(history)) {}
// The flag is written through a pointer, so code sharing it can see that this object is gone.
TimelineFollowing::~TimelineFollowing() { *alive_ = false; }
void TimelineFollowing::attachScroller(TimelineScroller* scroller) { scroller_ = scroller; }
void TimelineFollowing::setHistoryHooks(TimelineHistoryHooks history) { history_ = std::move(history); }
void TimelineFollowing::setFollowing(bool) {}
void TimelineFollowing::markUnseenActivity() {}
void TimelineFollowing::resumeFollowing() {}
// The token is 0 on each call, and endProgrammaticScroll answers false whatever token it gets.
int TimelineFollowing::beginProgrammaticScroll() { return 0; }
bool TimelineFollowing::endProgrammaticScroll(int) { return false; }
void TimelineFollowing::cancelProgrammaticScroll() {}
void TimelineFollowing::scrollToBottomUpIndex(int, bool) {}
bool TimelineFollowing::onScrollNotification(const ScrollNotification&) { return false; }
void TimelineFollowing::armUserGesture() {}
void TimelineFollowing::markForwardedUserScroll() {}
void TimelineFollowing::setHistoryWindow(TimelineHistoryWindow window) { window_ = window; }
void TimelineFollowing::maybeLoadEarlier() {}
void TimelineFollowing::checkLoadEarlierAfterLayout() {}
void TimelineFollowing::loadEarlier() {}
void TimelineFollowing::armContentOverflowProbe() {}
void TimelineFollowing::updateContentOverflow(const ScrollMetrics&) {}
void TimelineFollowing::consumeBubbleScrollHint() {}
void TimelineFollowing::exhaustBubbleScrollHint() {}
void TimelineFollowing::resetForSession() {}
void TimelineFollowing::applyKeepBottom() {}
bool TimelineFollowing::shown() const { return false; }

// The arguments are unused; the caller gets default hooks.
TimelineHistoryHooks timelineHistoryHooks(ProviderContainer&, const ChatSessionKey&, const AgentSessionKey&) {
  return {};
}

}  // namespace vessa
