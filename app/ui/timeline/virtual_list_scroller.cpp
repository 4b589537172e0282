/*
 * Links the following rules and the list in both directions: scroll notifications and metrics
 * changes go to the rules, and the rules' commands become list calls. The list is reversed, so
 * offset 0 is its bottom. List and rules are held by reference and must outlive this object, whose
 * destructor disconnects and detaches from both.
 */
#include "ui/timeline/virtual_list_scroller.h"

#include "ui/kit/virtual_list.h"

namespace vessa::ui {

VirtualListScroller::VirtualListScroller(VirtualList& list, TimelineFollowing& following)
    : list_(list), following_(following) {
  notifications_ = list_.signalScrollNotification().connect([this](const ScrollNotification& notification) {
    following_.onScrollNotification(notification);
    // Asked after the rules have taken the notification, and only for updates, not for other
    // kinds.
    if (notification.kind == ScrollNotificationKind::update) following_.maybeLoadEarlier();
  });
  metricsChanged_ =
      list_.signalMetricsChanged().connect([this](const ScrollMetrics& metrics) { following_.updateContentOverflow(metrics); });
  following_.attachScroller(this);
}

VirtualListScroller::~VirtualListScroller() {
  notifications_.disconnect();
  metricsChanged_.disconnect();
  following_.attachScroller(nullptr);
}

bool VirtualListScroller::hasPosition() const { return list_.hasScrollPosition(); }

ScrollMetrics VirtualListScroller::metrics() const { return list_.scrollMetrics(); }

void VirtualListScroller::jumpToBottom() { list_.animateToOffset(0, 0, nullptr); }

void VirtualListScroller::animateToBottom(int milliseconds, std::function<void()> done) {
  list_.animateToOffset(0, milliseconds, std::move(done));
}

void VirtualListScroller::bringIntoView(int bottomUpIndex, const BringIntoView& how, std::function<void()> done) {
  list_.setPadding(how.padding);
  // Without a duration the list jumps and `done` runs before this returns; otherwise the list
  // receives `done` with the animation. The padding is set first in both cases.
  if (how.milliseconds) {
    list_.animateTo(bottomUpIndex, how.alignment, how.viewportOffset, *how.milliseconds, std::move(done));
    return;
  }
  list_.jumpTo(bottomUpIndex, how.alignment, how.viewportOffset);
  if (done) done();
}

void VirtualListScroller::keepBottom(bool keep) { list_.setFollowing(keep); }

}  // namespace vessa::ui
