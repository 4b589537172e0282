/*
 * Checks when a chat list keeps following its newest item and when it asks for earlier history. A
 * fake list records the scroll commands it gets, and the test plays the list's part by sending
 * scroll notifications. Work that TimelineFollowing defers to the end of a frame lands in a queue
 * and runs when the test calls frame(). The list is measured from the bottom: offset 0 is the
 * newest end, and the largest offset is the oldest.
 */
#include "state/timeline_model/timeline_following.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

// A list of a fixed content height: the offset is what the rules set, moves
// the test makes are told through notifications as the list would.
class ListGeometry : public TimelineScroller {
 public:
  bool positioned = true;
  ScrollMetrics at{0, 0, 10'000, 600};
  std::vector<bool> keepBottomCalls;
  std::optional<int> animatedMs;
  std::function<void()> pendingDone;
  struct Brought {
    int index;
    BringIntoView how;
  };
  std::vector<Brought> brought;

  bool hasPosition() const override { return positioned; }
  ScrollMetrics metrics() const override { return at; }
  void jumpToBottom() override { at.offset = 0; }
  // The offset changes only when the test calls finish(), so the state in the middle of an
  // animation can be examined before the end callback runs.
  void animateToBottom(int milliseconds, std::function<void()> done) override {
    animatedMs = milliseconds;
    pendingDone = [this, done = std::move(done)] {
      at.offset = 0;
      done();
    };
  }
  void bringIntoView(int index, const BringIntoView& how, std::function<void()> done) override {
    brought.push_back({index, how});
    pendingDone = std::move(done);
  }
  void keepBottom(bool keep) override {
    keepBottomCalls.push_back(keep);
    if (keep) at.offset = 0;
  }
  // The callback is taken out before it runs, so one that starts another scroll can store a new
  // callback without losing it. Calling this with nothing pending throws, because an empty
  // std::function is invoked.
  void finish() { std::exchange(pendingDone, nullptr)(); }
};

// After-frame steps wait in a queue until the test draws a frame.
class TimelineFollowingTest : public ::testing::Test {
 public:
  TimelineFollowingTest() : following_(hooks(), history()) { following_.attachScroller(&list_); }

  TimelineFollowingHooks hooks() {
    TimelineFollowingHooks hooks;
    hooks.afterFrame = [this](std::function<void()> step) { queued_.push_back(std::move(step)); };
    hooks.shown = [this] { return shown_; };
    hooks.clearReadingSnapshot = [this] { ++snapshotsCleared_; };
    hooks.rebuild = [this] { ++rebuilds_; };
    hooks.canPublishNow = [this] { return canPublishNow_; };
    hooks.countBubbleScrollHint = [this] { ++hintUses_; };
    return hooks;
  }
  TimelineHistoryHooks history() {
    TimelineHistoryHooks history;
    history.searchJumpPending = [this] { return searchJumpPending_; };
    history.hostedRoute = [this] { return hostedRoute_; };
    history.segmentsGeneration = [this] { return segmentsGeneration_; };
    history.loadSegments = [this](std::int64_t head, std::int64_t generation) {
      loads_.push_back("segments " + std::to_string(head) + " gen " + std::to_string(generation));
    };
    history.reloadChat = [this] { loads_.push_back("reload"); };
    return history;
  }
  void frame() {
    // The queue is emptied before its steps run, so a step queued by another step waits for the
    // next frame. Scrolling to an item depends on this, as it takes two frames.
    auto steps = std::move(queued_);
    queued_.clear();
    for (auto& step : steps) step();
  }
  void notify(ScrollNotificationKind kind, double offset, bool drag = false,
              ScrollDirection direction = ScrollDirection::idle, int depth = 0) {
    // The list is moved before the notification goes out, so the metrics in the notification and
    // those read from the list agree.
    list_.at.offset = offset;
    ScrollNotification notification;
    notification.depth = depth;
    notification.kind = kind;
    notification.drag = drag;
    notification.direction = direction;
    notification.metrics = list_.at;
    following_.onScrollNotification(notification);
  }
  // A reader's drag from where the list stands through `offsets`, let go at the last.
  void drag(const std::vector<double>& offsets) {
    // `offsets` must not be empty, because its last value is where the drag is let go.
    notify(ScrollNotificationKind::start, list_.at.offset, true);
    for (double offset : offsets) {
      notify(ScrollNotificationKind::user, offset, false, ScrollDirection::reverse);
      notify(ScrollNotificationKind::update, offset);
    }
    notify(ScrollNotificationKind::user, offsets.back(), false, ScrollDirection::idle);
    notify(ScrollNotificationKind::end, offsets.back());
  }
  bool following() const { return following_.following()->value(); }

  // These members are public because the case tables reach them through a TimelineFollowingTest
  // reference, which a test's derived class could not do if they were protected.
  ListGeometry list_;
  std::vector<std::function<void()>> queued_;
  bool shown_ = true;
  bool canPublishNow_ = true;
  bool searchJumpPending_ = false;
  bool hostedRoute_ = false;
  std::optional<std::int64_t> segmentsGeneration_ = 7;
  int snapshotsCleared_ = 0, rebuilds_ = 0, hintUses_ = 0;
  std::vector<std::string> loads_;
  // Declared last so that the list and the flags its hooks read through `this` exist before it is
  // built, and so that it is destroyed before the list whose address it holds.
  TimelineFollowing following_;
};

TEST_F(TimelineFollowingTest, only_the_readers_drag_changes_following_by_where_it_ends) {
  struct Case {
    const char* name;
    bool startFollowing;
    double startOffset;
    std::vector<double> dragged;
    bool expectFollowing;
  };
  // Leaving and resuming have different limits. A following list stays so at 20 px and stops by
  // 30, but once it has stopped, coming back to 20 or even 10 px does not resume it; reaching 0
  // does. The gap keeps a small wobble near the bottom from switching following on and off.
  const Case cases[] = {
      {"ends 20 px above the bottom", true, 0, {8, 20}, true},
      {"ends 30 px above the bottom", true, 0, {8, 30}, false},
      {"passes 30 and comes back to 20", true, 0, {30, 20}, false},
      {"dragged back to the bottom", false, 400, {200, 0}, true},
      {"back to 10 px above the bottom", false, 400, {200, 10}, false},
  };
  for (const auto& c : cases) {
    following_.resetForSession();
    // Set after the reset, because any keepBottom(true) would put the fake list back at offset 0.
    list_.at.offset = c.startOffset;
    following_.setFollowing(c.startFollowing);
    drag(c.dragged);
    EXPECT_EQ(following(), c.expectFollowing) << c.name;
    EXPECT_FALSE(following_.userGestureArmed()) << c.name << ": the end disarms";
  }
}

TEST_F(TimelineFollowingTest, moves_that_are_not_the_readers_gesture_never_change_following) {
  struct Case {
    const char* name;
    std::function<void(TimelineFollowingTest&)> move;
  };
  // Offset 300 is far past the distance at which a drag stops following, so following survives
  // here only because no gesture of the reader is recognised. The last two cases do start with a
  // drag at depth 0, but one falls inside a programmatic scroll and the other lies below offset 0,
  // past the bottom.
  const Case cases[] = {
      {"content grows under the view",
       [](TimelineFollowingTest& t) {
         t.notify(ScrollNotificationKind::update, 300);
         t.notify(ScrollNotificationKind::end, 300);
       }},
      {"a start without a drag",
       [](TimelineFollowingTest& t) {
         t.notify(ScrollNotificationKind::start, 0);
         t.notify(ScrollNotificationKind::update, 300);
       }},
      {"a nested scrollable's drag",
       [](TimelineFollowingTest& t) {
         t.notify(ScrollNotificationKind::start, 0, true, ScrollDirection::idle, 1);
         t.notify(ScrollNotificationKind::update, 300, false, ScrollDirection::idle, 1);
       }},
      {"a drag during a programmatic scroll",
       [](TimelineFollowingTest& t) {
         t.following_.beginProgrammaticScroll();
         t.notify(ScrollNotificationKind::start, 0, true);
         t.notify(ScrollNotificationKind::update, 300);
       }},
      {"overscroll past the bottom",
       [](TimelineFollowingTest& t) {
         t.notify(ScrollNotificationKind::start, -5, true);
         t.notify(ScrollNotificationKind::update, -40);
       }},
  };
  for (const auto& c : cases) {
    following_.resetForSession();
    const auto epoch = following_.userScrollEpoch()->value();
    c.move(*this);
    EXPECT_TRUE(following()) << c.name;
    EXPECT_EQ(following_.userScrollEpoch()->value(), epoch) << c.name << ": no gesture counted";
  }
}

TEST_F(TimelineFollowingTest, each_gesture_counts_once_and_the_list_is_free_while_the_reader_moves_it) {
  list_.keepBottomCalls.clear();
  drag({10, 40, 80});
  // Three offsets arrive within one drag, so the count goes up by one, not three.
  EXPECT_EQ(following_.userScrollEpoch()->value(), 1);
  EXPECT_EQ(list_.keepBottomCalls, (std::vector<bool>{false}))
      << "let go on the gesture, not pinned again once following went off";
  following_.markForwardedUserScroll();
  following_.markForwardedUserScroll();
  EXPECT_EQ(following_.userScrollEpoch()->value(), 2) << "a nested scrollable's hand-over is one more gesture";

  // A drag that keeps following pins the list back to its bottom when let go.
  following_.resetForSession();
  list_.keepBottomCalls.clear();
  drag({20});
  EXPECT_EQ(list_.keepBottomCalls, (std::vector<bool>{false, true}));
}

TEST_F(TimelineFollowingTest, following_changes_drop_the_reading_snapshot_and_rebuild_after_the_frame) {
  following_.setFollowing(true);
  EXPECT_EQ(snapshotsCleared_, 0) << "no change, nothing happens";
  following_.setFollowing(false);
  // The snapshot goes at once, while the rebuild waits for the frame. Whether the view is still
  // shown is asked when that step runs, not when it is queued, so a view that disappears in
  // between is left alone.
  EXPECT_EQ(snapshotsCleared_, 1);
  EXPECT_EQ(rebuilds_, 0);
  frame();
  EXPECT_EQ(rebuilds_, 1);
  following_.setFollowing(true);
  shown_ = false;
  frame();
  EXPECT_EQ(rebuilds_, 1) << "a gone view is not rebuilt";
}

TEST_F(TimelineFollowingTest, jump_to_latest_jumps_from_far_and_animates_from_near) {
  struct Case {
    const char* name;
    double viewports;
    bool jumps;
  };
  // With a 600 px viewport these are offsets 2400 and 1200. The far one is covered in a single
  // jump and pinned right away; the near one animates and stays a programmatic scroll until its
  // callback runs.
  for (auto c : {Case{"4 viewports away", 4, true}, Case{"2 viewports away", 2, false}}) {
    following_.resetForSession();
    following_.setFollowing(false);
    following_.markUnseenActivity();
    frame();
    ASSERT_TRUE(following_.hasUnseen()->value()) << c.name;
    list_.at.offset = c.viewports * list_.at.viewportExtent;
    list_.animatedMs.reset();
    list_.keepBottomCalls.clear();
    following_.resumeFollowing();
    EXPECT_TRUE(following()) << c.name;
    EXPECT_FALSE(following_.hasUnseen()->value()) << c.name;
    if (c.jumps) {
      EXPECT_EQ(list_.at.offset, 0) << c.name;
      EXPECT_FALSE(list_.animatedMs) << c.name;
      EXPECT_FALSE(following_.programmaticScrollActive()) << c.name;
    } else {
      EXPECT_EQ(list_.animatedMs, 250) << c.name;
      EXPECT_TRUE(following_.programmaticScrollActive()) << c.name;
      // Pinning sets the offset to the bottom itself, which would cut the running animation short.
      EXPECT_TRUE(list_.keepBottomCalls.empty()) << c.name << ": not pinned under its own animation";
      list_.finish();
      EXPECT_FALSE(following_.programmaticScrollActive()) << c.name;
    }
    EXPECT_EQ(list_.keepBottomCalls, (std::vector<bool>{true})) << c.name << ": pinned once at the bottom";
  }
}

TEST_F(TimelineFollowingTest, jump_to_latest_without_a_scroll_position_only_sets_the_flags) {
  following_.setFollowing(false);
  list_.positioned = false;
  following_.resumeFollowing();
  EXPECT_TRUE(following());
  EXPECT_FALSE(list_.animatedMs);
  EXPECT_FALSE(following_.programmaticScrollActive());
}

TEST_F(TimelineFollowingTest, a_scroll_to_an_item_settles_two_frames_later_and_acts_only_while_current) {
  struct Case {
    const char* name;
    int index;
    bool animate;
    std::function<void(TimelineFollowingTest&)> meanwhile;
    bool expectFollowing;
  };
  // Where the scroll lands decides following: index 0 is the newest item and keeps it on, an older
  // item turns it off. That happens in the end callback, and only if the scroll is still the
  // current one. The last three cases make it stale first, so following stays on as the reset left
  // it.
  const Case cases[] = {
      {"an older item", 5, true, nullptr, false},
      {"the newest item", 0, true, nullptr, true},
      {"jumping to an older item", 5, false, nullptr, false},
      {"superseded by a newer scroll", 5, true, [](TimelineFollowingTest& t) { t.following_.beginProgrammaticScroll(); },
       true},
      {"cancelled", 5, true, [](TimelineFollowingTest& t) { t.following_.cancelProgrammaticScroll(); }, true},
      {"the session changed", 5, true, [](TimelineFollowingTest& t) { t.following_.resetForSession(); }, true},
  };
  for (const auto& c : cases) {
    following_.resetForSession();
    list_.brought.clear();
    following_.scrollToBottomUpIndex(c.index, c.animate);
    frame();
    EXPECT_TRUE(list_.brought.empty()) << c.name << ": not before the second frame";
    frame();
    ASSERT_EQ(list_.brought.size(), 1u) << c.name;
    const auto& how = list_.brought[0].how;
    EXPECT_EQ(list_.brought[0].index, c.index) << c.name;
    EXPECT_EQ(how.alignment, 0.5) << c.name;
    // Half of the 600 px viewport, in line with the alignment of 0.5.
    EXPECT_EQ(how.viewportOffset, 300) << c.name;
    EXPECT_EQ(how.padding, 4) << c.name;
    EXPECT_EQ(how.milliseconds, c.animate ? std::optional<int>(300) : std::nullopt) << c.name;
    if (c.meanwhile) c.meanwhile(*this);
    // The check is needed because finish() must not be called without a stored callback.
    if (list_.pendingDone) list_.finish();
    EXPECT_EQ(following(), c.expectFollowing) << c.name;
  }
}

TEST_F(TimelineFollowingTest, a_scroll_to_an_item_of_a_gone_or_unplaced_view_ends_without_scrolling) {
  for (bool gone : {true, false}) {
    shown_ = !gone;
    // Each round breaks one condition: first the view is gone but placed, then shown but without a
    // position. The programmatic state must end in both, or later drags would be ignored as part
    // of a scroll that never happened.
    list_.positioned = gone;
    following_.scrollToBottomUpIndex(3);
    frame();
    frame();
    EXPECT_TRUE(list_.brought.empty()) << (gone ? "gone" : "unplaced");
    EXPECT_FALSE(following_.programmaticScrollActive()) << (gone ? "gone" : "unplaced");
    EXPECT_TRUE(following());
  }
}

TEST_F(TimelineFollowingTest, earlier_history_loads_within_twice_the_viewport_of_the_top_and_never_under_1200) {
  struct Case {
    double viewport;
    double fromTop;
    bool loads;
  };
  // The distance is the larger of 1200 px and two viewports, limit included. A 500 px viewport
  // gives 1000, so 1200 applies; an 800 px one gives 1600.
  const Case cases[] = {{500, 1200, true}, {500, 1201, false}, {800, 1600, true}, {800, 1601, false}};
  for (auto c : cases) {
    loads_.clear();
    // Handing in the window again each round also ends the load started by the round before, which
    // would otherwise block the next one.
    following_.setHistoryWindow({.hasMore = true, .headOffset = 4096, .generation = 7});
    list_.at = {20'000 - c.fromTop, 0, 20'000, c.viewport};
    following_.maybeLoadEarlier();
    EXPECT_EQ(loads_, c.loads ? std::vector<std::string>{"segments 4096 gen 7"} : std::vector<std::string>{})
        << "viewport " << c.viewport << ", " << c.fromTop << " from the top";
  }
}

TEST_F(TimelineFollowingTest, no_earlier_history_is_asked_for_while_a_jump_is_pending_a_load_runs_or_none_is_left) {
  struct Case {
    const char* name;
    TimelineHistoryWindow window;
    bool searchJumpPending;
    bool positioned;
  };
  const Case cases[] = {
      {"a search jump is pending", {.hasMore = true, .headOffset = 4096, .generation = 7}, true, true},
      {"a load runs", {.hasMore = true, .headOffset = 4096, .generation = 7, .loadingEarlier = true}, false, true},
      {"the head offset is 0", {.hasMore = true, .headOffset = 0, .generation = 7}, false, true},
      {"the head offset is unknown", {.hasMore = true, .generation = 7}, false, true},
      {"nothing more", {.hasMore = false, .headOffset = 4096, .generation = 7}, false, true},
      {"no scroll position", {.hasMore = true, .headOffset = 4096, .generation = 7}, false, false},
  };
  for (const auto& c : cases) {
    loads_.clear();
    searchJumpPending_ = c.searchJumpPending;
    list_.positioned = c.positioned;
    following_.setHistoryWindow(c.window);
    // Only 100 px from the top, so distance alone would allow a load and the condition named in
    // the row is what holds it back. Both the direct check and the one after layout must respect
    // it.
    list_.at = {9'900, 0, 10'000, 600};
    following_.maybeLoadEarlier();
    following_.checkLoadEarlierAfterLayout();
    frame();
    EXPECT_TRUE(loads_.empty()) << c.name;
  }
}

TEST_F(TimelineFollowingTest, loading_earlier_reads_a_segment_of_the_same_generation_else_reloads_the_chat) {
  struct Case {
    const char* name;
    TimelineHistoryWindow window;
    std::optional<std::int64_t> segmentsGeneration;
    bool hostedRoute;
    std::vector<std::string> expect;
  };
  // A segment can be read only when the head offset is known and the generations agree; otherwise
  // the whole chat is reloaded. An unknown head offset therefore stops the automatic load but not
  // this explicit call.
  const Case cases[] = {
      {"same generation", {.hasMore = true, .headOffset = 512, .generation = 7}, 7, false, {"segments 512 gen 7"}},
      {"segments of another generation", {.hasMore = true, .headOffset = 512, .generation = 8}, 7, false, {"reload"}},
      {"no segment state", {.hasMore = true, .headOffset = 512, .generation = 7}, std::nullopt, false, {"reload"}},
      {"head offset unknown", {.hasMore = true, .generation = 7}, 7, false, {"reload"}},
      {"the hosted route", {.hasMore = true, .headOffset = 512, .generation = 7}, 7, true, {}},
      {"nothing more", {.hasMore = false, .headOffset = 512, .generation = 7}, 7, false, {}},
  };
  for (const auto& c : cases) {
    loads_.clear();
    segmentsGeneration_ = c.segmentsGeneration;
    hostedRoute_ = c.hostedRoute;
    following_.setHistoryWindow(c.window);
    following_.loadEarlier();
    following_.loadEarlier();
    auto once = c.expect;
    // Two calls are made, and only the segment load is held to one. A reload sets no such mark, so
    // it is expected twice.
    if (once == std::vector<std::string>{"reload"}) once.push_back("reload");
    EXPECT_EQ(loads_, once) << c.name << ": a segment load is single-flight until the data reports it";
  }
}

TEST_F(TimelineFollowingTest, content_overflows_only_past_half_a_pixel_and_waits_for_the_frame_inside_a_layout) {
  struct Case {
    double maxExtent;
    bool overflows;
  };
  for (auto c : {Case{0.5, false}, Case{0.6, true}, Case{0, false}, Case{300, true}}) {
    following_.updateContentOverflow({0, 0, c.maxExtent, 600});
    EXPECT_EQ(following_.contentOverflows()->value(), c.overflows) << c.maxExtent;
  }
  // When publishing is not allowed, the new value is held until the frame. The old value is still
  // true from the 300 px case, so the delay can be seen.
  canPublishNow_ = false;
  following_.updateContentOverflow({0, 0, 0, 600});
  EXPECT_TRUE(following_.contentOverflows()->value());
  frame();
  EXPECT_FALSE(following_.contentOverflows()->value());

  // The probe of a build reads the list once, after the frame.
  canPublishNow_ = true;
  list_.at = {0, 0, 900, 600};
  following_.armContentOverflowProbe();
  following_.armContentOverflowProbe();
  // Arming twice queues a single step. It reads the list when it runs, so it reports the 900 px
  // extent set above.
  EXPECT_EQ(queued_.size(), 1u);
  frame();
  EXPECT_TRUE(following_.contentOverflows()->value());
}

TEST_F(TimelineFollowingTest, unseen_activity_is_marked_once_a_frame_and_only_while_not_following) {
  following_.markUnseenActivity();
  frame();
  EXPECT_FALSE(following_.hasUnseen()->value());
  following_.setFollowing(false);
  following_.markUnseenActivity();
  following_.markUnseenActivity();
  frame();
  EXPECT_TRUE(following_.hasUnseen()->value());
  EXPECT_EQ(following_.unseenEpoch()->value(), 1);
  following_.markUnseenActivity();
  // The mark is queued while not following but checked again in the frame, so resuming in between
  // discards it. Resuming also clears the flag left from the earlier mark.
  following_.setFollowing(true);
  frame();
  EXPECT_EQ(following_.unseenEpoch()->value(), 1) << "following again before the frame";
  EXPECT_FALSE(following_.hasUnseen()->value());
}

TEST_F(TimelineFollowingTest, both_bubble_hint_calls_count_one_use) {
  following_.consumeBubbleScrollHint();
  following_.exhaustBubbleScrollHint();
  // Two uses in total, one from each call.
  EXPECT_EQ(hintUses_, 2);
}

}  // namespace
}  // namespace vessa
