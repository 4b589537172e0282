#include "ui/timeline/virtual_list_scroller.h"

#include "ui/kit/virtual_list.h"

namespace vessa::ui {

VirtualListScroller::VirtualListScroller(VirtualList& list, TimelineFollowing& following)
    : list_(list), following_(following) {}
VirtualListScroller::~VirtualListScroller() = default;
bool VirtualListScroller::hasPosition() const { return false; }
ScrollMetrics VirtualListScroller::metrics() const { return {}; }
void VirtualListScroller::jumpToBottom() {}
void VirtualListScroller::animateToBottom(int, std::function<void()> done) {
  if (done) done();
}
void VirtualListScroller::bringIntoView(int, const BringIntoView&, std::function<void()> done) {
  if (done) done();
}
void VirtualListScroller::keepBottom(bool) {}

}  // namespace vessa::ui
