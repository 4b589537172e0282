#include "domain/display_window/display_window_state.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

DisplayWindowState open() {
  DisplayWindowState state;
  state.hostId = "local";
  return state;
}

TEST(DisplayWindowState, opening_takes_the_stored_mode_sizes_and_toggles) {
  DisplayWindowPrefs stored;
  stored.mode = DisplayViewMode::fullScreen;
  stored.lastWindowMode = DisplayViewMode::theatre;
  stored.miniLeft = 40;
  stored.miniTop = 50;
  stored.miniWidth = 300;
  stored.fullScreenControlsX = -0.5;
  stored.twoFingerMode = DisplayTwoFingerMode::remote;
  stored.coverScreenEnabled = true;
  DisplayWindowState before;
  before.restoreAttempted = true;
  before.aspect = 1.2;
  const auto opened = openedDisplayWindow(before, stored, "box", true);
  EXPECT_EQ(opened.hostId, "box");
  EXPECT_TRUE(opened.startDeferred);
  EXPECT_TRUE(opened.fullScreen);
  EXPECT_TRUE(opened.theatre) << "leaving full screen goes back to the theatre window";
  EXPECT_EQ(opened.miniLeft, 40);
  EXPECT_EQ(opened.miniWidth, 300);
  EXPECT_EQ(opened.controlsAlignment, (DisplayControlsAlignment{-0.5, 1}));
  EXPECT_EQ(opened.twoFingerMode, DisplayTwoFingerMode::remote);
  EXPECT_TRUE(opened.coverScreen);
  EXPECT_DOUBLE_EQ(opened.aspect, 16.0 / 9.0);
  EXPECT_TRUE(opened.restoreAttempted);
  EXPECT_FALSE(toggleDisplayFullScreen(opened).state.fullScreen);
  EXPECT_TRUE(toggleDisplayFullScreen(opened).state.theatre);

  const auto defaults = openedDisplayWindow({}, std::nullopt, "box", false);
  auto expected = open();
  expected.hostId = "box";
  EXPECT_EQ(defaults, expected);
}

TEST(DisplayWindowState, closing_resets_the_modes_and_keeps_sizes_and_toggles) {
  auto state = open();
  state.fullScreen = state.autoFullScreen = state.keyboardVisible = state.theatre = true;
  state.dragging = state.dismissArmed = state.startDeferred = true;
  state.miniWidth = 300;
  state.theatreLeft = 12;
  state.quickAccess = state.coverScreen = true;
  state.twoFingerMode = DisplayTwoFingerMode::remote;
  const auto closed = closedDisplayWindow(state);
  auto expected = DisplayWindowState{};
  expected.miniWidth = 300;
  expected.theatreLeft = 12;
  expected.quickAccess = expected.coverScreen = true;
  expected.twoFingerMode = DisplayTwoFingerMode::remote;
  EXPECT_EQ(closed, expected);
}

TEST(DisplayWindowState, the_stored_mode_leaves_out_an_automatic_full_screen) {
  struct Case {
    bool fullScreen, autoFullScreen, theatre;
    DisplayViewMode mode, lastWindowMode;
  };
  using enum DisplayViewMode;
  const Case cases[] = {
      {false, false, false, mini, mini},
      {false, false, true, theatre, theatre},
      {true, false, false, fullScreen, mini},
      {true, false, true, fullScreen, theatre},
      {true, true, true, theatre, theatre},
      {true, true, false, mini, mini},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fullScreen << c.autoFullScreen << c.theatre);
    auto state = open();
    state.fullScreen = c.fullScreen;
    state.autoFullScreen = c.autoFullScreen;
    state.theatre = c.theatre;
    const auto prefs = displayWindowPrefsOf(state, std::nullopt, false);
    EXPECT_EQ(prefs.mode, c.mode);
    EXPECT_EQ(prefs.lastWindowMode, c.lastWindowMode);
  }
}

TEST(DisplayWindowState, what_is_stored_keeps_the_audio_flags_and_names_the_host_only_while_open) {
  auto state = open();
  state.miniLeft = 10;
  state.miniWidth = 333;
  state.controlsAlignment = {0.25, -1};
  state.quickAccess = true;
  DisplayWindowPrefs stored;
  stored.audioEnabled = false;
  stored.muteHostAudio = false;
  const auto kept = displayWindowPrefsOf(state, stored, false);
  EXPECT_FALSE(kept.audioEnabled);
  EXPECT_FALSE(kept.muteHostAudio);
  EXPECT_EQ(kept.openHostId, "local");
  EXPECT_EQ(kept.miniLeft, 10);
  EXPECT_EQ(kept.miniWidth, 333);
  EXPECT_EQ(kept.fullScreenControlsX, 0.25);
  EXPECT_EQ(kept.fullScreenControlsY, -1);
  EXPECT_TRUE(kept.quickAccessEnabled);
  // The record read back is the one written.
  EXPECT_EQ(DisplayWindowPrefs::decode(kept.encode()), kept);

  const auto fresh = displayWindowPrefsOf(state, std::nullopt, true);
  EXPECT_TRUE(fresh.audioEnabled);
  EXPECT_TRUE(fresh.muteHostAudio);
  EXPECT_EQ(fresh.openHostId, std::nullopt);
  EXPECT_EQ(displayWindowPrefsOf(DisplayWindowState{}, std::nullopt, false).openHostId, std::nullopt);
}

TEST(DisplayWindowState, toggles_change_one_thing_and_say_whether_to_store_it) {
  struct Case {
    const char* name;
    DisplayWindowState before;
    DisplayWindowStep (*toggle)(const DisplayWindowState&);
    DisplayWindowState after;
    bool persist;
  };
  auto dragging = open();
  dragging.dragging = true;
  auto autoFull = open();
  autoFull.fullScreen = autoFull.autoFullScreen = autoFull.keyboardVisible = true;
  auto full = open();
  full.fullScreen = true;
  auto theatre = open();
  theatre.theatre = true;
  auto remote = open();
  remote.twoFingerMode = DisplayTwoFingerMode::remote;
  auto quick = open();
  quick.quickAccess = true;
  auto covered = open();
  covered.coverScreen = true;
  auto fullTheatre = full;
  fullTheatre.theatre = true;
  const Case cases[] = {
      {"full screen on", open(), toggleDisplayFullScreen, full, true},
      {"the user leaves full screen", full, toggleDisplayFullScreen, open(), true},
      {"leaving a keyboard's full screen stores nothing", autoFull, toggleDisplayFullScreen, open(), false},
      {"theatre ends a drag", dragging, toggleDisplayTheatre, theatre, true},
      {"theatre from full screen leaves it", fullTheatre, toggleDisplayTheatre, open(), true},
      {"two fingers drive the remote", open(), toggleDisplayTwoFingerMode, remote, true},
      {"two fingers back to the viewport", remote, toggleDisplayTwoFingerMode, open(), true},
      {"quick access", open(), toggleDisplayQuickAccess, quick, true},
      {"cover screen", covered, toggleDisplayCoverScreen, open(), true},
      {"forced off turns the cover off", covered, forceDisplayCoverScreenOff, open(), true},
      {"forced off while off stores nothing", open(), forceDisplayCoverScreenOff, open(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto step = c.toggle(c.before);
    EXPECT_EQ(step.state, c.after);
    EXPECT_EQ(step.persist, c.persist);
  }
}

TEST(DisplayWindowState, remote_states_aspect_and_keyboard_follow_the_screen) {
  auto quick = open();
  quick.quickAccess = true;
  EXPECT_FALSE(displayRemoteStatesSynced(quick, true, false).persist);
  const auto synced = displayRemoteStatesSynced(quick, false, true);
  EXPECT_TRUE(synced.persist);
  EXPECT_FALSE(synced.state.quickAccess);
  EXPECT_TRUE(synced.state.coverScreen);

  EXPECT_EQ(displayAspectReported(open(), 16.0 / 9.0 + 0.0009).state, open());
  EXPECT_DOUBLE_EQ(displayAspectReported(open(), 1.5).state.aspect, 1.5);

  // The keyboard takes the frame and gives it back only when it took it.
  const auto typing = displayKeyboardVisibility(open(), true).state;
  EXPECT_TRUE(typing.fullScreen && typing.autoFullScreen && typing.keyboardVisible);
  EXPECT_EQ(displayKeyboardVisibility(typing, false).state, open());
  auto full = open();
  full.fullScreen = true;
  const auto typingInFull = displayKeyboardVisibility(full, true).state;
  EXPECT_TRUE(typingInFull.keyboardVisible);
  EXPECT_FALSE(typingInFull.autoFullScreen);
  const auto doneInFull = displayKeyboardVisibility(typingInFull, false).state;
  EXPECT_TRUE(doneInFull.fullScreen) << "a full screen the user chose stays";
  EXPECT_FALSE(doneInFull.keyboardVisible);
  EXPECT_FALSE(displayKeyboardVisibility(typing, true).persist);
}

}  // namespace
}  // namespace vessa
