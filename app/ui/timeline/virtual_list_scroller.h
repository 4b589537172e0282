#pragma once

#include <sigc++/connection.h>

#include <functional>
#include <memory>

#include "state/timeline_model/timeline_following.h"

namespace vessa::ui {

class VirtualList;

// The timeline's following rules over a reversed `VirtualList`: bottom-up
// index is the list's index, the list's scroll notifications, position and
// metrics changes go to `following`.
class VirtualListScroller : public TimelineScroller {
 public:
  VirtualListScroller(VirtualList& list, TimelineFollowing& following);
  ~VirtualListScroller() override;
  VirtualListScroller(const VirtualListScroller&) = delete;
  VirtualListScroller& operator=(const VirtualListScroller&) = delete;

  bool hasPosition() const override;
  ScrollMetrics metrics() const override;
  void jumpToBottom() override;
  void animateToBottom(int milliseconds, std::function<void()> done) override;
  void bringIntoView(int bottomUpIndex, const BringIntoView& how, std::function<void()> done) override;
  void keepBottom(bool keep) override;

 private:
  VirtualList& list_;
  TimelineFollowing& following_;
  sigc::connection notifications_, metricsChanged_;
};

}  // namespace vessa::ui
