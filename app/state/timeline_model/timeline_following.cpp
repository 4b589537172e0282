/*
 * Decides whether the timeline stays pinned to its newest item, and runs the scrolls it starts
 * itself. Following, the active scroll token and the armed gesture meet in applyKeepBottom, so
 * code that changes one of them has to end with that call. Scroll notifications arm the gesture
 * and, by distance from the bottom, turn following on or off. Steps that must wait for layout go
 * through afterFrame. Near the far end of the list the same object asks for older history, judged
 * by the window last handed to it.
 */
#include "state/timeline_model/timeline_following.h"

#include <algorithm>

#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "state/chat/chat_data_route.h"
#include "state/chat/chat_history_segments_notifier.h"
#include "state/chat/chat_session_stream.h"
#include "state/session_search/chat_search_maps.h"
#include "state/settings/device_preferences.h"

namespace vessa {

namespace {

// Notifications closer to the bottom than this count as being at it.
constexpr double atBottomSlack = 1e-10;
// A reader's gesture farther than this from the bottom stops following.
constexpr double leaveFollowingDistance = 24;
constexpr int scrollToBottomMs = 250;
constexpr int scrollToMatchMs = 300;
constexpr double listPadding = 4;

}  // namespace

TimelineFollowing::TimelineFollowing(TimelineFollowingHooks hooks, TimelineHistoryHooks history)
    : hooks_(std::move(hooks)), history_(std::move(history)) {}

TimelineFollowing::~TimelineFollowing() = default;

void TimelineFollowing::attachScroller(TimelineScroller* scroller) {
  scroller_ = scroller;
  // A new scroller has been told nothing yet. Forgetting the last value makes applyKeepBottom
  // speak even if the value is the same.
  keptBottom_.reset();
  applyKeepBottom();
}

void TimelineFollowing::setHistoryHooks(TimelineHistoryHooks history) { history_ = std::move(history); }

bool TimelineFollowing::shown() const { return !hooks_.shown || hooks_.shown(); }

void TimelineFollowing::afterFrame(std::function<void()> step) {
  // The weak reference is tested when the step runs, so a `this` captured by the step is not
  // touched once the object is gone.
  auto guarded = [self = weakRefs_.weakRef(), step = std::move(step)] {
    if (self) step();
  };
  if (hooks_.afterFrame) {
    hooks_.afterFrame(std::move(guarded));
  } else {
    // Without a hook the step runs inside this call, so callers must set their flags before
    // calling afterFrame.
    guarded();
  }
}

void TimelineFollowing::applyKeepBottom() {
  if (!scroller_) return;
  const bool keep = following_->value() && !activeScrollToken_ && !userGestureArmed_;
  // An empty keptBottom_ equals neither true nor false, so the first call after an attach goes
  // through.
  if (keptBottom_ == keep) return;
  keptBottom_ = keep;
  scroller_->keepBottom(keep);
}

void TimelineFollowing::setFollowing(bool following) {
  if (following_->value() == following) return;
  if (hooks_.clearReadingSnapshot) hooks_.clearReadingSnapshot();
  following_->setValue(following);
  if (following) hasUnseen_->setValue(false);
  applyKeepBottom();
  afterFrame([this] {
    if (shown() && hooks_.rebuild) hooks_.rebuild();
  });
}

void TimelineFollowing::markUnseenActivity() {
  if (following_->value() || unseenScheduled_) return;
  unseenScheduled_ = true;
  afterFrame([this] {
    unseenScheduled_ = false;
    // Following may have come back before the frame ended, and then nothing is unseen.
    if (!shown() || following_->value()) return;
    hasUnseen_->setValue(true);
    unseenEpoch_->setValue(unseenEpoch_->value() + 1);
  });
}

void TimelineFollowing::resumeFollowing() {
  // Nothing can be animated without a position, so only the state changes; a scroller attached
  // later learns it in attachScroller.
  if (!scroller_ || !scroller_->hasPosition()) {
    setFollowing(true);
    hasUnseen_->setValue(false);
    return;
  }
  // Taken before following turns on, so the list is not pinned to its
  // bottom under the animation that takes it there.
  const int token = beginProgrammaticScroll();
  setFollowing(true);
  hasUnseen_->setValue(false);
  const auto metrics = scroller_->metrics();
  // A long way is jumped, not animated: with a viewport of 800, a distance of 2400 still animates
  // and 2401 jumps.
  if (metrics.fromStart() > 3 * metrics.viewportExtent) {
    scroller_->jumpToBottom();
    endProgrammaticScroll(token);
    return;
  }
  scroller_->animateToBottom(scrollToBottomMs, [self = weakRefs_.weakRef(), token] {
    if (self) self->endProgrammaticScroll(token);
  });
}

int TimelineFollowing::beginProgrammaticScroll() {
  ++scrollSeq_;
  activeScrollToken_ = scrollSeq_;
  // A gesture left armed would keep the list unpinned after this scroll has ended.
  userGestureArmed_ = false;
  applyKeepBottom();
  return scrollSeq_;
}

bool TimelineFollowing::endProgrammaticScroll(int token) {
  // An outdated end changes nothing: if scroll 4 began during scroll 3, the end of 3 returns false
  // and 4 stays active.
  if (activeScrollToken_ != token) return false;
  activeScrollToken_.reset();
  applyKeepBottom();
  return true;
}

void TimelineFollowing::cancelProgrammaticScroll() {
  ++scrollSeq_;
  activeScrollToken_.reset();
  applyKeepBottom();
}

void TimelineFollowing::scrollToBottomUpIndex(int index, bool animate) {
  const int token = beginProgrammaticScroll();
  // Two frames: the first builds what a new selection changed, the second
  // measures it.
  afterFrame([this, token, index, animate] {
    // The list can go between frames. The token is given back here, since onScrollNotification
    // ignores the reader while one is active.
    if (!shown() || !scroller_ || !scroller_->hasPosition()) {
      endProgrammaticScroll(token);
      return;
    }
    afterFrame([this, token, index, animate] {
      if (!shown() || !scroller_ || !scroller_->hasPosition()) {
        endProgrammaticScroll(token);
        return;
      }
      BringIntoView how;
      // Puts the middle of the item at the middle of the viewport: 400 above the bottom when the
      // viewport is 800.
      how.alignment = 0.5;
      how.viewportOffset = scroller_->metrics().viewportExtent / 2;
      how.padding = listPadding;
      if (animate) how.milliseconds = scrollToMatchMs;
      scroller_->bringIntoView(index, how, [self = weakRefs_.weakRef(), token, index] {
        if (self) self->endScrollToIndex(token, index);
      });
    });
  });
}

void TimelineFollowing::endScrollToIndex(int token, int index) {
  if (!shown() || activeScrollToken_ != token) return;
  // Index 0 is the newest item, so following stays as it was and the pin returns if it was on.
  if (index == 0) {
    endProgrammaticScroll(token);
    return;
  }
  // The reader now looks at an older item. Following goes off before the
  // scroll ends, so the list is not pinned back to its bottom in between.
  activeScrollToken_.reset();
  setFollowing(false);
  applyKeepBottom();
}

void TimelineFollowing::armUserGesture() {
  if (activeScrollToken_) return;
  // The epoch moves once per gesture, not once per notification, because the flag stays set until
  // something disarms it.
  if (!userGestureArmed_) {
    userGestureArmed_ = true;
    userScrollEpoch_->setValue(userScrollEpoch_->value() + 1);
  }
  applyKeepBottom();
}

void TimelineFollowing::markForwardedUserScroll() { armUserGesture(); }

bool TimelineFollowing::onScrollNotification(const ScrollNotification& notification) {
  if (notification.depth != 0 || activeScrollToken_) return false;
  const auto& metrics = notification.metrics;
  if (metrics.offset < metrics.minExtent) return false;
  const auto kind = notification.kind;
  if ((kind == ScrollNotificationKind::start && notification.drag) ||
      (kind == ScrollNotificationKind::user && notification.direction != ScrollDirection::idle)) {
    armUserGesture();
  }
  const bool moving = kind == ScrollNotificationKind::user || kind == ScrollNotificationKind::update ||
                      kind == ScrollNotificationKind::end;
  // Reaching the bottom turns following on while the gesture is still armed, but the pin waits for
  // the end notification, so the list is not held against the reader's hand. A start notification
  // alone does not resume following.
  if (userGestureArmed_ && metrics.offset <= metrics.minExtent + atBottomSlack) {
    if (moving) {
      setFollowing(true);
      if (kind == ScrollNotificationKind::end) {
        userGestureArmed_ = false;
        applyKeepBottom();
      }
    }
    return false;
  }
  // Between the two distances following keeps its value. With a minimum of 0, an offset of 10
  // changes nothing and 30 turns it off; a gesture that ends at 10 while following gets its pin
  // back below.
  if (userGestureArmed_ && metrics.offset > metrics.minExtent + leaveFollowingDistance) setFollowing(false);
  if (kind == ScrollNotificationKind::end) {
    userGestureArmed_ = false;
    applyKeepBottom();
  }
  return false;
}

// Replaces the loadingEarlier mark set by loadEarlier too, so the next window decides whether
// another load may start.
void TimelineFollowing::setHistoryWindow(TimelineHistoryWindow window) { window_ = window; }

void TimelineFollowing::maybeLoadEarlier() {
  if (!window_.hasMore || !window_.headOffset || *window_.headOffset <= 0 || window_.loadingEarlier) return;
  if (!scroller_ || !scroller_->hasPosition()) return;
  if (history_.searchJumpPending && history_.searchJumpPending()) return;
  const auto metrics = scroller_->metrics();
  // A viewport of 500 uses the floor of 1200; one of 800 starts loading within 1600 of the far
  // end.
  const double threshold = std::max(2 * metrics.viewportExtent, 1200.0);
  if (metrics.fromEnd() <= threshold) loadEarlier();
}

void TimelineFollowing::checkLoadEarlierAfterLayout() {
  if (!window_.hasMore) return;
  afterFrame([this] {
    if (shown()) maybeLoadEarlier();
  });
}

void TimelineFollowing::loadEarlier() {
  if (history_.hostedRoute && history_.hostedRoute()) return;
  if (!window_.hasMore || window_.loadingEarlier) return;
  const auto segments = history_.segmentsGeneration ? history_.segmentsGeneration() : std::nullopt;
  // Segments are extended only in the generation the window was read with. Another generation,
  // none at all, or no positive head offset leads to the reload below.
  if (window_.headOffset && *window_.headOffset > 0 && segments == window_.generation) {
    // Single flight until the data reports the load.
    window_.loadingEarlier = true;
    if (history_.loadSegments) history_.loadSegments(*window_.headOffset, window_.generation);
    return;
  }
  if (history_.reloadChat) history_.reloadChat();
}

void TimelineFollowing::armContentOverflowProbe() {
  // Several calls before the frame ends share one measurement.
  if (overflowProbeArmed_) return;
  overflowProbeArmed_ = true;
  afterFrame([this] {
    overflowProbeArmed_ = false;
    if (shown() && scroller_ && scroller_->hasPosition()) updateContentOverflow(scroller_->metrics());
  });
}

void TimelineFollowing::updateContentOverflow(const ScrollMetrics& metrics) {
  // An extent of exactly 0.5 still counts as fitting.
  const bool overflows = metrics.maxExtent > 0.5;
  if (overflows == contentOverflows_->value()) return;
  if (!hooks_.canPublishNow || hooks_.canPublishNow()) {
    contentOverflows_->setValue(overflows);
    return;
  }
  afterFrame([this, overflows] {
    if (shown()) contentOverflows_->setValue(overflows);
  });
}

void TimelineFollowing::consumeBubbleScrollHint() {
  if (hooks_.countBubbleScrollHint) hooks_.countBubbleScrollHint();
}

void TimelineFollowing::exhaustBubbleScrollHint() {
  if (hooks_.countBubbleScrollHint) hooks_.countBubbleScrollHint();
}

void TimelineFollowing::resetForSession() {
  // The cancel comes first, so a late end of the old session's scroll finds no token. The gesture
  // is disarmed before following is set, and the last call covers following that was already on,
  // where setFollowing returns early.
  cancelProgrammaticScroll();
  userGestureArmed_ = false;
  setFollowing(true);
  applyKeepBottom();
}

TimelineHistoryHooks timelineHistoryHooks(ProviderContainer& container, const ChatSessionKey& source,
                                          const AgentSessionKey& session) {
  TimelineHistoryHooks hooks;
  // The hooks copy the keys but refer to the container, which must outlive them.
  hooks.searchJumpPending = [&container, session] {
    return container.read(sessionSearchJumpProvider)->count(session) > 0;
  };
  hooks.hostedRoute = [&container] { return *container.read(chatPostgresEnabledProvider); };
  hooks.segmentsGeneration = [&container, source]() -> std::optional<std::int64_t> {
    return container.read(chatHistorySegmentsProvider(source))->generation;
  };
  hooks.loadSegments = [&container, source](std::int64_t headOffset, std::int64_t generation) {
    // The coroutine takes its values as parameters because those are kept in its frame, while
    // lambda captures would die with the temporary closure.
    auto notifier = container.read(chatHistorySegmentsProvider(source).notifier());
    // The notifier stays alive until its load completes.
    spawn([](std::shared_ptr<ChatHistorySegmentsNotifier> held, std::int64_t before,
             std::int64_t gen) -> Task<void> { co_await held->loadEarlier(before, gen); }(notifier, headOffset,
                                                                                          generation),
          "load earlier chat history");
  };
  hooks.reloadChat = [&container, source] { container.invalidate(chatSessionProvider(source)); };
  return hooks;
}

std::function<void()> bubbleScrollHintCounter(ProviderContainer& container) {
  return [&container] {
    // The count is requested right here; the spawned task only waits for its result.
    auto counted = container.read(devicePreferencesProvider.notifier())->consumeChatBubbleScrollHint();
    spawn([](Future<void> done) -> Task<void> { co_await done; }(std::move(counted)), "count a bubble scroll hint");
  };
}

}  // namespace vessa
