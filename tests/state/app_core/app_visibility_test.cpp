/*
 * Checks how application lifecycle changes drive the visibility flag, the route-active flag and
 * the suspension count, and how waitAppVisible waits on the first of these. The fixture puts its
 * own AppLifecycle into a provider container, so a test sets a state and then reads the providers.
 * Providers must be built before the change under test, because they react to changes and not to
 * the state they find.
 */
#include "state/app_core/app_visibility.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "state/app_core/app_lifecycle_provider.h"
#include "support/log_capture.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using State = AppLifecycleState;

class AppVisibilityTest : public test::LoopTest {
 protected:
  AppLifecycle& lifecycle() { return *lifecycle_; }
  // A new container over the test's lifecycle, as at start-up, with both
  // providers built.
  void start() {
    // emplace destroys the container of the previous case before it builds the new one, so the old
    // providers are gone by the time the new ones are read.
    container_.emplace(std::vector<ProviderOverride>{appLifecycleProvider.overrideWithValue(lifecycle_)});
    // Read for the effect of building the provider. Without it the provider would first be built
    // after the test's change and would miss it.
    visible();
    routeActive();
  }
  bool visible() { return container_->read(appVisibleProvider)->value(); }
  bool routeActive() { return container_->read(irohP3ActiveProvider)->value(); }

  // The fixture keeps its own reference, so a test can go on setting states after the container is
  // gone.
  std::shared_ptr<AppLifecycle> lifecycle_ = std::make_shared<AppLifecycle>();
  std::optional<ProviderContainer> container_;
};

TEST_F(AppVisibilityTest, follows_each_lifecycle_change) {
  struct Case {
    State from;
    State to;
    bool visible;
    bool routeActive;
    int suspensions;
  };
  // Inactive still counts as visible. Hidden and paused end visibility but leave the route active;
  // only detached ends both. Paused and detached each add one suspension, hidden adds none.
  const std::vector<Case> cases = {
      {State::hidden, State::resumed, true, true, 0},     {State::hidden, State::inactive, true, true, 0},
      {State::resumed, State::hidden, false, true, 0},    {State::resumed, State::paused, false, true, 1},
      {State::resumed, State::detached, false, false, 1}, {State::detached, State::resumed, true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(toString(c.from)) + " to " + toString(c.to));
    // Must come before start(), which hands the current lifecycle_ to the new container.
    lifecycle_ = std::make_shared<AppLifecycle>();
    start();
    lifecycle().set(c.from);
    // The count is compared as a difference because it carries over from case to case. It is taken
    // after the starting state is set, since that step may count as well, as with detached.
    int before = appSuspendCount();
    lifecycle().set(c.to);
    EXPECT_EQ(visible(), c.visible);
    EXPECT_EQ(routeActive(), c.routeActive);
    EXPECT_EQ(appSuspendCount() - before, c.suspensions);
  }
}

TEST_F(AppVisibilityTest, starts_visible_and_the_route_starts_inactive_only_when_detached) {
  struct Case {
    std::optional<State> current;
    bool routeActive;
  };
  // Visibility starts true even when the state is already hidden or paused, while the route flag
  // does look at the starting state.
  const std::vector<Case> cases = {
      {std::nullopt, true}, {State::resumed, true}, {State::hidden, true}, {State::paused, true}, {State::detached, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current ? toString(*c.current) : "unknown");
    lifecycle_ = std::make_shared<AppLifecycle>();
    // Set before start(), so the providers find this state and never see a change to it.
    if (c.current) lifecycle().set(*c.current);
    start();
    EXPECT_TRUE(visible()) << "only a change makes it false";
    EXPECT_EQ(routeActive(), c.routeActive);
  }
}

TEST_F(AppVisibilityTest, pausing_twice_counts_two_suspensions_and_hiding_counts_none) {
  start();
  lifecycle().set(State::resumed);
  int before = appSuspendCount();
  // The resumed in between makes the second paused a change of its own, so the difference is 2.
  for (auto state : {State::paused, State::resumed, State::paused}) lifecycle().set(state);
  EXPECT_EQ(appSuspendCount() - before, 2);

  before = appSuspendCount();
  // Ends on hidden, so the flag is false at the end although no suspension was counted.
  for (auto state : {State::resumed, State::hidden, State::inactive, State::hidden}) lifecycle().set(state);
  EXPECT_EQ(appSuspendCount(), before);
  EXPECT_FALSE(visible());
}

TEST_F(AppVisibilityTest, a_disposed_container_stops_following_the_lifecycle) {
  start();
  lifecycle().set(State::resumed);
  // Both notifiers are taken before the reset, so that their last values can be read afterwards.
  // If they still followed the lifecycle, detached would turn both false and add a suspension.
  auto visibleAfter = container_->read(appVisibleProvider);
  auto activeAfter = container_->read(irohP3ActiveProvider);
  container_.reset();

  int before = appSuspendCount();
  lifecycle().set(State::detached);
  EXPECT_EQ(appSuspendCount(), before);
  EXPECT_TRUE(visibleAfter->value());
  EXPECT_TRUE(activeAfter->value());
}

TEST_F(AppVisibilityTest, waiting_for_visibility_ends_when_the_application_comes_back) {
  start();
  lifecycle().set(State::hidden);
  // Never completed in this test, so only the return to visibility can end the wait.
  Completer<void> disposed;
  auto appVisible = container_->read(appVisibleProvider);
  auto visibleAgain = waitAppVisible(*appVisible, disposed.future());
  // Inactive is enough to end the wait; the application need not be resumed.
  lifecycle().set(State::inactive);
  runUntilIdle();
  EXPECT_TRUE(visibleAgain.isCompleted());
  EXPECT_FALSE(appVisible->hasListeners());
}

TEST_F(AppVisibilityTest, a_wait_while_visible_completes_at_once_without_listening) {
  ValueNotifier<bool> visible(true);
  Completer<void> cancel;
  auto waited = waitAppVisible(visible, cancel.future());
  // Checked without running the loop, so the future must be complete when the call returns.
  EXPECT_TRUE(waited.isCompleted());
  EXPECT_FALSE(visible.hasListeners());
}

TEST_F(AppVisibilityTest, a_hidden_wait_ends_on_visibility_or_on_cancel_and_leaves_no_listener) {
  // end finishes the wait, and later then triggers the other cause, which must find nothing left
  // to do.
  struct Case {
    const char* name;
    std::function<void(ValueNotifier<bool>&, const Completer<void>&)> end;
    std::function<void(ValueNotifier<bool>&, const Completer<void>&)> later;
  };
  auto turnVisible = [](ValueNotifier<bool>& visible, const Completer<void>&) { visible.setValue(true); };
  auto cancel = [](ValueNotifier<bool>&, const Completer<void>& cancel) { cancel.complete(); };
  auto failCancel = [](ValueNotifier<bool>&, const Completer<void>& cancel) {
    cancel.completeError(std::make_exception_ptr(StateError("poller disposed badly")));
  };
  const std::vector<Case> cases = {
      {"turns visible", turnVisible, cancel},
      {"cancelled", cancel, turnVisible},
      {"cancel fails", failCancel, turnVisible},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives outside the inner block, so the futures and the completer are destroyed before the log
    // is searched, and an error reported on their destruction would be caught too.
    test::LogCapture log;
    {
      ValueNotifier<bool> visible(false);
      Completer<void> cancelWait;
      auto waited = waitAppVisible(visible, cancelWait.future());
      runUntilIdle();
      EXPECT_FALSE(waited.isCompleted());
      EXPECT_TRUE(visible.hasListeners());

      c.end(visible, cancelWait);
      runUntilIdle();
      ASSERT_TRUE(waited.isCompleted());
      // A cancel that fails still ends the wait normally; its error does not reach the waiter.
      EXPECT_FALSE(waited.hasError());
      EXPECT_FALSE(visible.hasListeners());

      c.later(visible, cancelWait);  // the other way to end it changes nothing
      runUntilIdle();
      EXPECT_FALSE(waited.hasError());
    }
    EXPECT_TRUE(log.linesContaining("unhandled error").empty()) << "a failed cancel is ignored, not reported";
  }
}

}  // namespace
}  // namespace vessa
