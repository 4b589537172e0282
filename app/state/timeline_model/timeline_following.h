#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/providers/listenable.h"
#include "core/memory/weak_ref.h"
#include "domain/kit/scroll_notification.h"

namespace vessa {

class ProviderContainer;
struct AgentSessionKey;
struct ChatSessionKey;

// How an item is brought into view: `alignment` of the item (0 its bottom
// edge) sits `viewportOffset` above the viewport's bottom, keeping `padding`
// clear at both ends; animated over `milliseconds` with an ease-out curve,
// or a jump when none.
struct BringIntoView {
  double alignment = 0.5;
  double viewportOffset = 0;
  double padding = 4;
  std::optional<int> milliseconds;
};

// The list the timeline scrolls, seen from its following rules.
class TimelineScroller {
 public:
  virtual ~TimelineScroller() = default;
  // False before the list is laid out or once it is gone.
  virtual bool hasPosition() const = 0;
  virtual ScrollMetrics metrics() const = 0;
  virtual void jumpToBottom() = 0;
  // `done` runs when the animation ends, also when a user scroll stops it.
  virtual void animateToBottom(int milliseconds, std::function<void()> done) = 0;
  virtual void bringIntoView(int bottomUpIndex, const BringIntoView& how, std::function<void()> done) = 0;
  // While true the list keeps its newest item in view as content changes.
  virtual void keepBottom(bool keep) = 0;
};

// What the following rules ask of the view around them.
struct TimelineFollowingHooks {
  // Runs a step after the current frame; the step checks `shown` itself.
  std::function<void(std::function<void()>)> afterFrame;
  std::function<bool()> shown;
  // Modes frozen while reading are dropped on every change of following.
  std::function<void()> clearReadingSnapshot;
  std::function<void()> rebuild;
  // True while observers may hear of a change at once (not inside a layout).
  std::function<bool()> canPublishNow;
  // Counts one use of the bubble scroll hint.
  std::function<void()> countBubbleScrollHint;
};

// Where older history comes from.
struct TimelineHistoryHooks {
  std::function<bool()> searchJumpPending;
  // The hosted database route serves the chat: no history to load here.
  std::function<bool()> hostedRoute;
  // The generation the history segments hold, none without segment state.
  std::function<std::optional<std::int64_t>()> segmentsGeneration;
  std::function<void(std::int64_t headOffset, std::int64_t generation)> loadSegments;
  std::function<void()> reloadChat;
};

// The history hooks of one chat over the providers.
TimelineHistoryHooks timelineHistoryHooks(ProviderContainer& container, const ChatSessionKey& source,
                                          const AgentSessionKey& session);
// Counts a bubble scroll hint use in the device preferences.
std::function<void()> bubbleScrollHintCounter(ProviderContainer& container);

// The loaded window's place in the transcript.
struct TimelineHistoryWindow {
  bool hasMore = false;
  std::optional<std::int64_t> headOffset;
  std::int64_t generation = 0;
  bool loadingEarlier = false;
  bool operator==(const TimelineHistoryWindow&) const = default;
};

// Whether the timeline follows its newest item, and the scrolls it makes
// itself. Only the reader's gestures change following; a programmatic scroll
// carries a token and acts on following only while its token is current.
// Main loop only.
class TimelineFollowing {
 public:
  TimelineFollowing(TimelineFollowingHooks hooks, TimelineHistoryHooks history);
  ~TimelineFollowing();
  TimelineFollowing(const TimelineFollowing&) = delete;
  TimelineFollowing& operator=(const TimelineFollowing&) = delete;

  // None detaches (the list went).
  void attachScroller(TimelineScroller* scroller);
  void setHistoryHooks(TimelineHistoryHooks history);

  const std::shared_ptr<ValueNotifier<bool>>& following() const { return following_; }
  const std::shared_ptr<ValueNotifier<bool>>& hasUnseen() const { return hasUnseen_; }
  const std::shared_ptr<ValueNotifier<std::int64_t>>& userScrollEpoch() const { return userScrollEpoch_; }
  const std::shared_ptr<ValueNotifier<std::int64_t>>& unseenEpoch() const { return unseenEpoch_; }
  const std::shared_ptr<ValueNotifier<bool>>& contentOverflows() const { return contentOverflows_; }

  void setFollowing(bool following);
  // New output arrived below a reader who is not following: after the
  // frame, once per frame, unseen turns on and its epoch moves.
  void markUnseenActivity();
  // The jump-to-latest action.
  void resumeFollowing();

  int beginProgrammaticScroll();
  bool endProgrammaticScroll(int token);
  void cancelProgrammaticScroll();
  bool programmaticScrollActive() const { return activeScrollToken_.has_value(); }
  bool userGestureArmed() const { return userGestureArmed_; }

  void scrollToBottomUpIndex(int index, bool animate = true);
  // Always false: the notification travels on.
  bool onScrollNotification(const ScrollNotification& notification);
  void armUserGesture();
  void markForwardedUserScroll();

  void setHistoryWindow(TimelineHistoryWindow window);
  // Runs on every change of the scroll position.
  void maybeLoadEarlier();
  // After the frame of a build whose data has more history.
  void checkLoadEarlierAfterLayout();
  void loadEarlier();

  void armContentOverflowProbe();
  void updateContentOverflow(const ScrollMetrics& metrics);

  void consumeBubbleScrollHint();
  void exhaustBubbleScrollHint();

  // The timeline now shows another session.
  void resetForSession();

 private:
  // The list keeps its bottom while following, except while the reader or
  // a programmatic scroll moves it.
  void applyKeepBottom();
  bool shown() const;
  void afterFrame(std::function<void()> step);
  void endScrollToIndex(int token, int index);

  TimelineFollowingHooks hooks_;
  TimelineHistoryHooks history_;
  TimelineScroller* scroller_ = nullptr;
  std::shared_ptr<ValueNotifier<bool>> following_ = std::make_shared<ValueNotifier<bool>>(true);
  std::shared_ptr<ValueNotifier<bool>> hasUnseen_ = std::make_shared<ValueNotifier<bool>>(false);
  std::shared_ptr<ValueNotifier<std::int64_t>> userScrollEpoch_ = std::make_shared<ValueNotifier<std::int64_t>>(0);
  std::shared_ptr<ValueNotifier<std::int64_t>> unseenEpoch_ = std::make_shared<ValueNotifier<std::int64_t>>(0);
  std::shared_ptr<ValueNotifier<bool>> contentOverflows_ = std::make_shared<ValueNotifier<bool>>(false);
  bool userGestureArmed_ = false;
  int scrollSeq_ = 0;
  std::optional<int> activeScrollToken_;
  bool overflowProbeArmed_ = false;
  bool unseenScheduled_ = false;
  std::optional<bool> keptBottom_;
  TimelineHistoryWindow window_;
  // After-frame steps and scroll ends of a gone state do nothing.
  WeakRefFactory<TimelineFollowing> weakRefs_{this};
};

}  // namespace vessa
