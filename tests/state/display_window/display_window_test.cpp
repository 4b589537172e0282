/*
 * Drives one DisplayWindow through opening, closing, restoring, switching sources and dragging,
 * and checks both its state and what it stores. Calls go in through window_ and their effects are
 * seen in three places: state() directly, the device preferences once a database write has
 * arrived, and counters raised by the window's callbacks. Because writes arrive later, stored
 * values are polled before they are compared. A test that needs a saved window stores it before
 * the first opening, and sets verifies_ to choose how user verification ends.
 */
#include "state/display_window/display_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/hosts/hosts_provider.h"
#include "state/settings/device_preferences.h"
#include "state/virtual_display/display_source.h"
#include "support/log_capture.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

// This computer as the only host, so its connection is made for real.
class OnlyThisComputer final : public HostsNotifier {
 public:
  Task<std::vector<HostConfig>> build() override { co_return std::vector<HostConfig>{localHost()}; }
};

class DisplayWindowTest : public test::ProjectsTest<> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {hostsProvider.overrideWith([] { return std::make_shared<OnlyThisComputer>(); })};
  }
  void SetUp() override {
    ProjectsTest::SetUp();
    // Watched before the window exists, so that stored() can be polled for writes as they arrive.
    watched(devicePreferencesProvider);
    window_ = std::make_unique<DisplayWindow>(DisplayWindowDeps{
        .container = *container_,
        .authenticateLocal =
            [this] {
              ++verifications_;
              // The answer is read at each call, so a test can refuse one attempt and allow the
              // next by changing verifies_ in between.
              return Future<bool>::fromValue(verifies_);
            },
        .verificationFailed = [this] { ++failedVerifications_; },
        .changed = [this] { ++changes_; },
    });
  }
  void TearDown() override {
    // The window was built over container_ and its callbacks point at this fixture, so it goes
    // before the base's teardown.
    window_.reset();
    ProjectsTest::TearDown();
  }

  // Returns only when the preferences show the write. An opening made earlier could still take the
  // previous window.
  void storeWindow(const DisplayWindowPrefs& prefs) {
    run(database().setDisplayWindowJson(prefs.encode()));
    ASSERT_TRUE(runUntil([&] { return stored() == prefs; }));
  }
  // What the device preferences hold once the last write has arrived.
  std::optional<DisplayWindowPrefs> stored() { return container_->read(devicePreferencesProvider)->displayWindow; }
  // The check receives an optional because nothing may be stored yet, so callers test prefs before
  // reading a field.
  bool storedSoon(const std::function<bool(const std::optional<DisplayWindowPrefs>&)>& check) {
    return runUntil([&] { return check(stored()); });
  }
  // The host's stored source once the write has come back.
  bool sourceBecomes(const std::string& hostId, const VdSourcePreference& expected) {
    watched(virtualDisplayPreferenceProvider(hostId));
    return runUntil([&] {
      // A preference without a value yet gives null here, which counts as not there yet and keeps
      // the wait going.
      const auto* source = container_->read(virtualDisplayPreferenceProvider(hostId)).valueOrNull();
      return source != nullptr && *source == expected;
    });
  }
  int wakes(const std::string& hostId) { return *container_->read(displayWakeIntentProvider(hostId)); }

  std::unique_ptr<DisplayWindow> window_;
  // Verification is refused unless a test says otherwise. Openings without quick access succeed
  // all the same, as they do not depend on it.
  bool verifies_ = false;
  int verifications_ = 0;
  int failedVerifications_ = 0;
  int changes_ = 0;
};

TEST_F(DisplayWindowTest, opening_takes_the_stored_window_and_closing_forgets_only_the_host) {
  DisplayWindowPrefs saved;
  saved.mode = DisplayViewMode::theatre;
  saved.miniWidth = 300;
  saved.audioEnabled = false;
  storeWindow(saved);

  run(window_->openForHost("local"));
  // A reference, so the expectations below see the window's current state after each call,
  // including after close().
  const auto& state = window_->state();
  ASSERT_TRUE(state.open());
  EXPECT_TRUE(state.theatre);
  EXPECT_EQ(state.miniWidth, 300);
  EXPECT_FALSE(state.startDeferred);
  ASSERT_NE(window_->connection(), nullptr);
  EXPECT_GT(changes_, 0);
  EXPECT_TRUE(storedSoon([](const auto& prefs) { return prefs && prefs->openHostId == "local"; }));
  EXPECT_FALSE(stored()->audioEnabled) << "the screen's audio choice is kept";
  EXPECT_EQ(stored()->mode, DisplayViewMode::theatre);

  // The keyboard's full screen is not a mode to come back to.
  window_->keyboardVisibility(true);
  EXPECT_TRUE(state.fullScreen);
  // The toggle makes the window store its preferences while the keyboard holds it in full screen.
  // The stored mode must still be theatre, or the next opening would come back in a mode the user
  // never chose.
  window_->toggleQuickAccess();
  EXPECT_TRUE(storedSoon([](const auto& prefs) { return prefs && prefs->quickAccessEnabled; }));
  EXPECT_EQ(stored()->mode, DisplayViewMode::theatre);
  window_->keyboardVisibility(false);
  // Full screen chosen by the user, with the keyboard gone, is stored as the mode.
  window_->toggleFullScreen();
  EXPECT_TRUE(storedSoon([](const auto& prefs) { return prefs && prefs->mode == DisplayViewMode::fullScreen; }));

  window_->close();
  EXPECT_FALSE(state.open());
  EXPECT_EQ(window_->connection(), nullptr);
  EXPECT_EQ(state.miniWidth, 300);
  EXPECT_TRUE(state.quickAccess);
  EXPECT_TRUE(storedSoon([](const auto& prefs) { return prefs && !prefs->openHostId; }));
  EXPECT_EQ(stored()->mode, DisplayViewMode::fullScreen) << "the next opening comes back in full screen";
}

TEST_F(DisplayWindowTest, an_unreadable_stored_window_opens_at_the_defaults) {
  // The text has a string for a number and no closing brace. It is written directly because
  // storeWindow() would wait for preferences equal to what it was given, and this text has none.
  run(database().setDisplayWindowJson("{\"miniWidth\": \"wide\""));
  run(window_->openForHost("local"));
  // The expectation is built from default preferences, so it follows the defaults if they change.
  auto expected = openedDisplayWindow({}, std::nullopt, "local", false);
  EXPECT_EQ(window_->state(), expected);
  EXPECT_TRUE(storedSoon([](const auto& prefs) { return prefs && prefs->openHostId == "local"; }));
}

TEST_F(DisplayWindowTest, a_quick_access_display_opens_only_once_the_user_is_verified) {
  DisplayWindowPrefs saved;
  saved.quickAccessEnabled = true;
  storeWindow(saved);

  run(window_->openForHost("local"));
  EXPECT_FALSE(window_->state().open());
  EXPECT_EQ(verifications_, 1);
  EXPECT_EQ(failedVerifications_, 1) << "the user is told why nothing opened";

  verifies_ = true;
  run(window_->openForHost("local"));
  EXPECT_TRUE(window_->state().open());
  EXPECT_FALSE(window_->state().startDeferred);
}

TEST_F(DisplayWindowTest, the_restore_opens_the_last_host_deferred_and_starts_after_verification) {
  DisplayWindowPrefs saved;
  saved.quickAccessEnabled = true;
  saved.openHostId = "local";
  storeWindow(saved);

  // The restore looks for the stored host in the list it is given, here this computer alone.
  run(window_->maybeRestore({localHost()}));
  ASSERT_TRUE(window_->state().open());
  EXPECT_TRUE(window_->state().startDeferred);
  EXPECT_EQ(verifications_, 0) << "the window is back at once; the session waits";

  // A refused verification leaves the session deferred, so the start can be tried again: the first
  // call makes one verification and one failure, the second makes the second verification and
  // starts.
  run(window_->ensureStarted());
  EXPECT_TRUE(window_->state().startDeferred);
  EXPECT_EQ(failedVerifications_, 1);
  verifies_ = true;
  run(window_->ensureStarted());
  EXPECT_FALSE(window_->state().startDeferred);
  EXPECT_EQ(verifications_, 2);

  // It runs once per frame.
  window_->close();
  run(window_->maybeRestore({localHost()}));
  EXPECT_FALSE(window_->state().open());
}

TEST_F(DisplayWindowTest, a_restore_for_a_host_that_is_gone_forgets_it) {
  DisplayWindowPrefs saved;
  saved.miniLeft = 40;
  saved.miniTop = 50;
  saved.openHostId = "sold-laptop";
  storeWindow(saved);

  run(window_->maybeRestore({localHost()}));
  EXPECT_FALSE(window_->state().open());
  auto forgotten = saved;
  // Only the host is expected to go. The position 40, 50 stays for a later opening.
  forgotten.openHostId.reset();
  EXPECT_TRUE(storedSoon([&](const auto& prefs) { return prefs == forgotten; }));
}

TEST_F(DisplayWindowTest, reopening_the_last_screen_wakes_its_host_and_asks_no_deferral) {
  DisplayWindowPrefs saved;
  saved.openHostId = "local";
  storeWindow(saved);

  run(window_->reopenLast());
  ASSERT_TRUE(window_->state().open());
  EXPECT_FALSE(window_->state().startDeferred);
  EXPECT_EQ(wakes("local"), 1);
  run(window_->reopenLast());
  EXPECT_EQ(wakes("local"), 2) << "an open window is only woken";
}

TEST_F(DisplayWindowTest, a_second_source_on_the_same_host_keeps_the_window_and_another_host_closes_it) {
  // Opened deferred, so that the call for a display below has a waiting session to start.
  run(window_->openForHost("local", true));
  const auto connection = window_->connection();
  ASSERT_NE(connection, nullptr);

  run(window_->openForDisplay("local", 2));
  EXPECT_EQ(window_->connection(), connection);
  EXPECT_FALSE(window_->state().startDeferred) << "the deferred session starts";
  EXPECT_TRUE(sourceBecomes("local", {"mirror", 2, std::nullopt, VdVirtualAspect::threeTwo}));

  run(window_->openForApp("local", "org.editor", 7));
  // Parts of the source that a call does not name keep their value: display 2 came from
  // openForDisplay and remains through the app and virtual sources.
  EXPECT_TRUE(sourceBecomes("local", {"app", 2, "org.editor", VdVirtualAspect::threeTwo}));
  // The requested window is held apart from the stored source, and an opening without one clears
  // the 7 again.
  EXPECT_EQ(*container_->read(requestedDisplayWindowProvider("local")), 7);
  run(window_->openForApp("local", "org.editor", std::nullopt));
  EXPECT_EQ(*container_->read(requestedDisplayWindowProvider("local")), std::nullopt);

  run(window_->openForVirtual("local", std::nullopt));
  // Leaving the app source drops the app's id. With no aspect given the stored threeTwo stays,
  // until the next call names sixteenNine.
  EXPECT_TRUE(sourceBecomes("local", {"virtual", 2, std::nullopt, VdVirtualAspect::threeTwo}));
  run(window_->openForVirtual("local", VdVirtualAspect::sixteenNine));
  EXPECT_TRUE(sourceBecomes("local", {"virtual", 2, std::nullopt, VdVirtualAspect::sixteenNine}));
  EXPECT_EQ(window_->connection(), connection);
  // Five calls that name a source came after openForHost: one display, two app and two virtual.
  EXPECT_EQ(wakes("local"), 5);

  // No connection can be made to a host that is not listed; the window of
  // the first one is closed all the same.
  test::LogCapture quiet;
  run(window_->openForDisplay("unlisted", 1));
  EXPECT_FALSE(window_->state().open());
  EXPECT_TRUE(storedSoon([](const auto& prefs) { return prefs && !prefs->openHostId; }));
}

TEST_F(DisplayWindowTest, a_move_released_far_outside_closes_and_one_released_inside_is_stored) {
  run(window_->openForHost("local"));
  const DisplayArea area{.width = 1000, .height = 700};
  window_->move(area, -50, 0);
  window_->move(area, 0, 20);
  window_->endMove(area);
  // The moves add up to 50 left and 20 down, so 512, 26 means that the window started at 562, 6 in
  // this area.
  EXPECT_TRUE(storedSoon([](const auto& prefs) { return prefs && prefs->miniLeft == 512 && prefs->miniTop == 26; }));

  // From 512 this takes the left edge to 1112, past the area's width of 1000. That arms the
  // dismissal and fades the window, but it stays open until the release.
  window_->move(area, 600, 0);
  EXPECT_TRUE(window_->state().dismissArmed);
  EXPECT_DOUBLE_EQ(layoutDisplayWindow(window_->state(), area).opacity, 0.35);
  window_->endMove(area);
  EXPECT_FALSE(window_->state().open());
  EXPECT_TRUE(storedSoon([](const auto& prefs) { return prefs && !prefs->openHostId; }));
}

}  // namespace
}  // namespace vessa
