/*
 * Checks the view functions behind the display dock against tables of inputs, and its stateful
 * helpers against frames, timers and answers that the tests drive by hand. The dock tables start
 * from the same base inputs, let a case change a few fields, build the view with English texts and
 * compare the fields under test. Wording, button order and widths are compared exactly, so a
 * changed text or a moved button has to be changed here as well. In the fixtures further down,
 * hooks write to flags and event lists that the tests then read.
 */
#include "state/virtual_display/display_control_dock_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "l10n/gen/app_localizations.h"
#include "state/virtual_display/virtual_display_session.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

// The static pointer owns the texts for the rest of the process, so the returned reference stays
// valid and the lookup happens once, however many cases ask for it.
const AppLocalizations& english() {
  static const std::shared_ptr<const AppLocalizations> texts = lookupAppLocalizations(AppLocale{"en"});
  return *texts;
}

// The mode stays at its default, which the dock treats as mirroring: closing it reads "Stop
// mirroring the display". An empty id stands for the primary display, and an id the host does not
// list is still accepted and labelled "Display".
VdSourcePreference mirrorOf(std::optional<std::int64_t> displayId) {
  VdSourcePreference preference;
  preference.displayId = displayId;
  return preference;
}

VdSourcePreference virtualOf(VdVirtualAspect aspect) {
  VdSourcePreference preference;
  preference.mode = "virtual";
  preference.virtualAspect = aspect;
  return preference;
}

VdSourcePreference appOf(std::string bundleId) {
  VdSourcePreference preference;
  preference.mode = "app";
  preference.bundleId = std::move(bundleId);
  return preference;
}

// Window ids count up from 10 and only the first window is called Notes: editor(2) has 10 "Notes"
// and 11 "Draft". Cases pick windows by these ids, so a new numbering breaks their expected
// labels.
VdApplication editor(int windows) {
  VdApplication app;
  app.bundleId = "org.editor";
  app.name = "Editor";
  for (int i = 0; i < windows; ++i) app.windows.push_back(VdWindow{.id = 10 + i, .title = i == 0 ? "Notes" : "Draft"});
  return app;
}

// The neutral starting point: a wide, compact dock in a window, for a host that is also the
// selected project's host, which keeps the host's name out of the labels. Cases rely on the
// untouched fields keeping their defaults, so a value set here reaches every table that starts
// from it.
DisplayDockInputs base() {
  DisplayDockInputs in;
  in.width = 800;
  in.compact = true;
  in.hostId = "mini";
  in.hostName = "Mini";
  in.selectedProjectHostId = "mini";
  in.displays = {VdDisplay{1, "Built-in", 3024, 1964, 2.0, true, false}, VdDisplay{2, "Studio", 5120, 2880, 2.0}};
  return in;
}

// What the host allows and what the session really runs both outrank the stored preference when
// the label is chosen. The tooltip repeats the label word for word, so a case that changes one
// column must change the other.
TEST(DisplayControlDockModelTest, the_chip_names_the_shown_source_and_says_what_a_press_does) {
  struct Case {
    const char* name;
    std::function<void(DisplayDockInputs&)> arrange;
    std::string label;
    std::string tooltip;
    bool opensPicker;
  };
  const Case cases[] = {
      {"the primary display", [](auto& in) { in.preference = mirrorOf(std::nullopt); }, "Primary",
       "Display source: Primary. Select to choose another source.", true},
      {"a listed display", [](auto& in) { in.preference = mirrorOf(2); }, "Studio",
       "Display source: Studio. Select to choose another source.", true},
      {"a display the host no longer lists", [](auto& in) { in.preference = mirrorOf(9); }, "Display",
       "Display source: Display. Select to choose another source.", true},
      {"the virtual display", [](auto& in) { in.preference = virtualOf(VdVirtualAspect::sixteenTen); },
       "Virtual · 16:10", "Display source: Virtual · 16:10. Select to choose another source.", true},
      {"a host that only offers its primary display, whatever is stored",
       [](auto& in) {
         // Primary-only wins over the stored virtual display. The chip then no longer opens the
         // picker, and its tooltip says how to unlock other sources instead of inviting a choice.
         in.primaryOnly = true;
         in.preference = virtualOf(VdVirtualAspect::threeTwo);
       },
       "Primary", "Display source: Primary. Sign in on the primary display to unlock other sources.", false},
      {"an app whose session fell back to mirroring shows the display",
       [](auto& in) {
         in.preference = appOf("org.editor");
         in.preference.displayId = 2;
         // The session's own mode outranks the stored "app": the label comes from displayId 2 and
         // reads "Studio", although the app and its two windows are listed.
         in.createMode = "mirror";
         in.applications = {editor(2)};
       },
       "Studio", "Display source: Studio. Select to choose another source.", true},
      {"an app with one window shows its name",
       [](auto& in) {
         in.preference = appOf("org.editor");
         in.applications = {editor(1)};
         // With a single window the title "Notes" is left out and only the app's name is shown.
         // The selected window is still known, though, which adds the closing sentence to the
         // tooltip.
         in.selectedWindowId = 10;
       },
       "Editor", "Display source: Editor. Select to choose another source. You can also close this window.", true},
      {"an app with two windows adds the shown window's title",
       [](auto& in) {
         in.preference = appOf("org.editor");
         in.applications = {editor(2)};
         in.selectedWindowId = 11;
       },
       "Editor · Draft",
       "Display source: Editor · Draft. Select to choose another source. You can also close this window.", true},
      {"a selected window the app no longer has offers no closing",
       [](auto& in) {
         in.preference = appOf("org.editor");
         in.applications = {editor(2)};
         // 99 matches neither window 10 nor window 11. A stale id must not name a window or
         // promise to close one, so both the title and the closing sentence fall away.
         in.selectedWindowId = 99;
       },
       "Editor", "Display source: Editor. Select to choose another source.", true},
      {"an app the session does not list is named by its bundle id",
       [](auto& in) { in.preference = appOf("org.viewer"); }, "org.viewer",
       "Display source: org.viewer. Select to choose another source.", true},
      {"another project's host leads with this host's name",
       [](auto& in) {
         in.selectedProjectHostId = "tower";
         in.preference = mirrorOf(2);
       },
       "Mini · Studio", "Display source: Mini · Studio. Select to choose another source.", true},
      {"no project selected: no host name",
       [](auto& in) {
         // An absent project host does not count as a different host: simply comparing the two ids
         // for inequality would put "Mini · " in front here.
         in.selectedProjectHostId.reset();
         in.preference = mirrorOf(2);
       },
       "Studio", "Display source: Studio. Select to choose another source.", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = base();
    c.arrange(in);
    const auto chip = displayDockView(in, english()).chip;
    EXPECT_EQ(chip.label, c.label);
    EXPECT_EQ(chip.tooltip, c.tooltip);
    EXPECT_EQ(chip.opensPicker, c.opensPicker);
  }
}

// The whole list is compared in order, so a missing button and a swapped pair both fail. Optional
// buttons have fixed places: restart follows two-finger, then come quick access and cover, then
// sound, then full screen, and close ends the list.
TEST(DisplayControlDockModelTest, the_buttons_follow_the_mode_and_close_names_what_it_stops) {
  using C = DisplayDockControl;
  struct Case {
    const char* name;
    std::function<void(DisplayDockInputs&)> arrange;
    std::vector<DisplayDockControl> controls;
    std::string close;
  };
  const Case cases[] = {
      {"windowed, mirroring", [](auto&) {}, {C::keyboard, C::twoFinger, C::fullScreen, C::theatre, C::close},
       "Stop mirroring the display"},
      {"windowed with sound: sound before full screen",
       [](auto& in) {
         in.audioAvailable = true;
         in.preference = virtualOf(VdVirtualAspect::fourThree);
       },
       {C::keyboard, C::twoFinger, C::sound, C::fullScreen, C::theatre, C::close}, "Close the virtual display"},
      {"windowed never offers restart, quick access or the cover",
       [](auto& in) {
         // Restart is on offer but has no button outside full screen, so the list equals that of a
         // plain window and only the close text changes with the app source.
         in.restartOffered = true;
         in.preference = appOf("org.editor");
       },
       {C::keyboard, C::twoFinger, C::fullScreen, C::theatre, C::close}, "Stop mirroring the app window"},
      {"full screen: quick access and cover, no theatre",
       [](auto& in) { in.fullScreen = true; },
       {C::keyboard, C::twoFinger, C::quickAccess, C::coverScreen, C::fullScreen, C::close},
       "Stop mirroring the display"},
      {"full screen with restart and sound",
       [](auto& in) {
         in.fullScreen = true;
         in.restartOffered = true;
         in.audioAvailable = true;
       },
       {C::keyboard, C::twoFinger, C::restart, C::quickAccess, C::coverScreen, C::sound, C::fullScreen, C::close},
       "Stop mirroring the display"},
      {"primary only closes a mirror whatever is stored",
       [](auto& in) {
         in.primaryOnly = true;
         in.preference = appOf("org.editor");
       },
       {C::keyboard, C::twoFinger, C::fullScreen, C::theatre, C::close}, "Stop mirroring the display"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = base();
    c.arrange(in);
    const auto view = displayDockView(in, english());
    std::vector<DisplayDockControl> controls;
    for (const auto& button : view.buttons) controls.push_back(button.control);
    EXPECT_EQ(controls, c.controls);
    EXPECT_EQ(view.buttons.back().tooltip, c.close);
    EXPECT_EQ(view.buttons.back().icon, KitIcon::close);
  }
}

// Every button's face in each of its states: what it says, its glyph, and
// whether it is lit, filled, faint or tells its new state after a press.
TEST(DisplayControlDockModelTest, every_button_says_its_state_and_what_a_press_does) {
  using C = DisplayDockControl;
  struct Case {
    const char* name;
    std::function<void(DisplayDockInputs&)> arrange;
    DisplayDockControl control;
    std::string tooltip;
    KitIcon icon;
    bool selected;
    // Expected icon fill, 0 or 1. It does not follow selected alone: a shown keyboard is both
    // selected and filled, while an enabled cover is filled with selected still false.
    double fill;
    // True for the buttons whose tooltip tells the new state after a press: two-finger mode, quick
    // access, cover and sound. The other buttons in this table expect false.
    bool announce;
    bool dimmed;
  };
  const auto fullScreen = [](auto& in) { in.fullScreen = true; };
  const Case cases[] = {
      {"keyboard hidden", [](auto&) {}, C::keyboard, "Keyboard is hidden. Select to show.", KitIcon::keyboard, false,
       0, false, false},
      {"keyboard shown", [](auto& in) { in.keyboardVisible = true; }, C::keyboard,
       "Keyboard is shown. Select to hide.", KitIcon::keyboardArrowDown, true, 1, false, false},
      {"pan mode", [](auto& in) { in.twoFingerMode = DisplayTwoFingerMode::viewport; }, C::twoFinger,
       "Pan mode is on. Use two fingers to move or zoom. Select to switch to Touch mode.", KitIcon::panTool, false, 0,
       true, false},
      {"touch mode", [](auto& in) { in.twoFingerMode = DisplayTwoFingerMode::remote; }, C::twoFinger,
       "Touch mode is on. Use two fingers to scroll. Select to switch to Pan mode.", KitIcon::touchApp, false, 0,
       true, false},
      {"restart",
       [](auto& in) {
         in.fullScreen = true;
         in.restartOffered = true;
       },
       C::restart, "Restart the Mac and reconnect", KitIcon::restartAlt, false, 0, false, false},
      {"quick access off", fullScreen, C::quickAccess,
       "Biometric quick access is off for this device. Select to turn on.", KitIcon::noEncryption, false, 0, true,
       false},
      {"quick access on",
       [](auto& in) {
         in.fullScreen = true;
         in.quickAccessEnabled = true;
       },
       C::quickAccess, "Biometric quick access is on for this device. Select to turn off.", KitIcon::fingerprint,
       false, 0, true, false},
      {"cover off", fullScreen, C::coverScreen,
       "Screen cover is off. The Mac screen stays usable during remote viewing. Select to turn on.", KitIcon::lock,
       false, 0, true, false},
      {"cover on: the same glyph, filled",
       [](auto& in) {
         in.fullScreen = true;
         in.coverScreenEnabled = true;
       },
       C::coverScreen,
       "Screen cover is on. The Mac screen stays covered during remote viewing. Select to turn off.", KitIcon::lock,
       false, 1, true, false},
      {"sound muted",
       [](auto& in) {
         in.audioAvailable = true;
         in.audioEnabled = false;
       },
       C::sound, "Sound is muted. Select to hear what the host plays.", KitIcon::volumeOff, false, 0, true, false},
      {"sound wanted, not playing yet",
       [](auto& in) {
         in.audioAvailable = true;
         // Wanted but without audioPlaying: the button already has the volumeUp glyph and offers
         // muting, yet stays dimmed until sound really plays.
         in.audioEnabled = true;
       },
       C::sound, "Turning sound on. Select to mute.", KitIcon::volumeUp, false, 0, true, true},
      {"sound playing",
       [](auto& in) {
         in.audioAvailable = true;
         in.audioPlaying = true;
       },
       C::sound, "Sound is on. You hear what the host plays. Select to mute.", KitIcon::volumeUp, false, 0, true,
       false},
      {"full screen off", [](auto&) {}, C::fullScreen, "Full-screen mode is off. Select to enter.",
       KitIcon::openInFull, false, 0, false, false},
      {"full screen on", fullScreen, C::fullScreen, "Full-screen mode is on. Select to exit.",
       KitIcon::fullscreenExit, false, 0, false, false},
      {"theatre off", [](auto&) {}, C::theatre, "Theatre mode is off. Select to enter.", KitIcon::fitScreen, false,
       0, false, false},
      {"theatre on", [](auto& in) { in.theatre = true; }, C::theatre, "Theatre mode is on. Select to exit.",
       KitIcon::fitScreen, false, 0, false, false},
      {"close a mirror", [](auto& in) { in.preference = mirrorOf(2); }, C::close, "Stop mirroring the display",
       KitIcon::close, false, 0, false, false},
      {"close the virtual display", [](auto& in) { in.preference = virtualOf(VdVirtualAspect::threeTwo); }, C::close,
       "Close the virtual display", KitIcon::close, false, 0, false, false},
      {"close an app", [](auto& in) { in.preference = appOf("org.editor"); }, C::close,
       "Stop mirroring the app window", KitIcon::close, false, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = base();
    c.arrange(in);
    const auto view = displayDockView(in, english());
    // Points into view.buttons, so it is valid only while this round's view lives. The view has to
    // stay a named local; taking the buttons from a temporary would leave the pointer dangling at
    // the checks below.
    const DisplayDockButton* found = nullptr;
    for (const auto& button : view.buttons) {
      if (button.control == c.control) found = &button;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->tooltip, c.tooltip);
    EXPECT_EQ(found->icon, c.icon);
    EXPECT_EQ(found->selected, c.selected);
    EXPECT_DOUBLE_EQ(found->iconFill(), c.fill);
    EXPECT_EQ(found->announceOnTap, c.announce);
    EXPECT_EQ(found->dimmed, c.dimmed);
  }
}

// The chip gets the width minus slots times slot width, held between 54 and 300, and the label
// gets 60 less, but not under 0. A window 400 wide with sound: 5 slots of 36 take 180, leaving 220
// for the chip and 160 for the label. Full screen at 500 with restart and sound: 8 slots of 48
// take 384, leaving 116 and 56.
TEST(DisplayControlDockModelTest, the_chip_gets_the_width_the_reserved_slots_leave_and_drops_its_label_under_100) {
  struct Case {
    const char* name;
    double width;
    bool compact;
    bool fullScreen;
    bool restart;
    bool audio;
    // Reserved slots need not equal the listed buttons: a plain window lists five buttons yet
    // reserves four slots, while full screen alone has six of both.
    int slots;
    double chipLimit;
    double labelLimit;
    bool hidden;
  };
  // The pair at 243 and 244 pins the threshold: 4 slots of 36 take 144, so the chip gets 99 and
  // hides its label, or 100 and keeps it. At 150 only 6 would remain, so the lower bound of 54
  // applies and the label limit stops at 0. At 900 the remaining 756 is cut to 300.
  const Case cases[] = {
      {"floating window with sound", 400, true, false, false, true, 5, 220, 160, false},
      {"full screen with restart and sound", 500, false, true, true, true, 8, 116, 56, false},
      {"the same at 480 hides the label", 480, false, true, true, true, 8, 96, 36, true},
      {"floating window, just under 100", 243, true, false, false, false, 4, 99, 39, true},
      {"floating window, at 100", 244, true, false, false, false, 4, 100, 40, false},
      {"never under 54", 150, true, false, false, false, 4, 54, 0, true},
      {"never over 300", 900, true, false, false, false, 4, 300, 240, false},
      {"full screen alone: six slots", 500, false, true, false, false, 6, 212, 152, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = base();
    in.width = c.width;
    in.compact = c.compact;
    in.fullScreen = c.fullScreen;
    in.restartOffered = c.restart;
    in.audioAvailable = c.audio;
    const auto view = displayDockView(in, english());
    EXPECT_EQ(view.slots, c.slots);
    EXPECT_DOUBLE_EQ(view.slotWidth, c.compact ? 36 : 48);
    EXPECT_DOUBLE_EQ(view.chip.widthLimit, c.chipLimit);
    EXPECT_DOUBLE_EQ(view.chip.labelWidthLimit, c.labelLimit);
    EXPECT_EQ(view.chip.hideLabel, c.hidden);
    EXPECT_DOUBLE_EQ(view.minHeight, c.compact ? 36 : 48);
  }
}

// The title falls back from the window's title to the app's name and then to the text "Close
// window". The description names the app only if it has a name that the title does not already
// show: "Notes" gets "Editor" beneath it, while an untitled window of Editor gets no second line.
TEST(DisplayControlDockModelTest, closing_a_window_asks_with_its_title_and_names_the_app_only_when_it_differs) {
  struct Case {
    const char* name;
    std::optional<std::string> appName;  // none: the session does not list the app
    std::string windowTitle;
    std::string title;
    std::optional<std::string> description;
  };
  const Case cases[] = {
      {"a titled window of a named app", "Editor", "Notes", "Notes", "Editor"},
      {"the title is the app's name", "Editor", "Editor", "Editor", std::nullopt},
      {"an untitled window", "Editor", "", "Editor", std::nullopt},
      {"nothing to name it by", "", "", "Close window", std::nullopt},
      {"no application known", std::nullopt, "Notes", "Notes", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VdApplication app;
    app.name = c.appName.value_or("");
    const VdWindow window{.id = 42, .title = c.windowTitle};
    const auto dialog = displayCloseWindowDialog(c.appName ? &app : nullptr, window, english());
    EXPECT_EQ(dialog.windowId, 42);
    EXPECT_EQ(dialog.title, c.title);
    EXPECT_EQ(dialog.description, c.description);
    EXPECT_EQ(dialog.confirmLabel, "Close window");
  }

  // From the dock: the chip of an app with two windows asks about the shown one.
  auto in = base();
  in.preference = appOf("org.editor");
  in.applications = {editor(2)};
  in.selectedWindowId = 11;
  const auto chip = displayDockView(in, english()).chip;
  ASSERT_TRUE(chip.closeWindow.has_value());
  EXPECT_EQ(chip.closeWindow->windowId, 11);
  EXPECT_EQ(chip.closeWindow->title, "Draft");
  EXPECT_EQ(chip.closeWindow->description, std::optional<std::string>("Editor"));
  in.selectedWindowId.reset();
  EXPECT_FALSE(displayDockView(in, english()).chip.closeWindow.has_value()) << "no window, no long press";
}

// Icons are looked up by app path. The listed app's own path comes first; if its icon is not in
// the map, that path is returned for fetching, and the installed app with the same bundle id lends
// its icon meanwhile.
TEST(DisplayControlDockModelTest, the_app_chip_takes_the_session_apps_icon_else_the_installed_one) {
  const MacAppIconBytes editorIcon{1, 2, 3}, installedIcon{4, 5, 6};
  VdApplication listed;
  listed.bundleId = "org.editor";
  listed.path = "/Applications/Editor.app";
  VdApplication pathless = listed;
  pathless.path.clear();
  // The second entry shares the bundle id but sits at another path, so a hit on "Old Editor.app"
  // shows that the match went by bundle id. The first entry catches a search that just takes the
  // front of the list.
  const std::vector<MacAppInfo> installed = {
      MacAppInfo{.name = "Other", .path = "/Applications/Other.app", .bundleId = "org.other"},
      MacAppInfo{.name = "Editor", .path = "/Applications/Old Editor.app", .bundleId = "org.editor"},
  };
  struct Case {
    const char* name;
    std::optional<std::string> bundleId;
    const VdApplication* application;
    MacAppIconMap icons;
    const std::vector<MacAppInfo>* installed;
    std::optional<MacAppIconBytes> bytes;
    std::optional<std::string> fetch;
  };
  const Case cases[] = {
      {"the listed app's own icon", "org.editor", &listed, {{"/Applications/Editor.app", editorIcon}}, &installed,
       editorIcon, std::nullopt},
      {"its icon not fetched yet: ask, and use an installed copy's meanwhile", "org.editor", &listed,
       {{"/Applications/Old Editor.app", installedIcon}}, &installed, installedIcon, "/Applications/Editor.app"},
      {"no path: the installed app with the bundle id", "org.editor", &pathless,
       {{"/Applications/Old Editor.app", installedIcon}}, &installed, installedIcon, std::nullopt},
      {"the installed list not loaded yet", "org.editor", &pathless,
       {{"/Applications/Old Editor.app", installedIcon}}, nullptr, std::nullopt, std::nullopt},
      {"no icons at all: ask for the path, show the glyph", "org.editor", &listed, {}, &installed, std::nullopt,
       "/Applications/Editor.app"},
      {"no bundle id: nothing", std::nullopt, &listed, {{"/Applications/Editor.app", editorIcon}}, &installed,
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VdSourcePreference preference = appOf(c.bundleId.value_or(""));
    preference.bundleId = c.bundleId;
    const auto icon = displayChipIcon(preference, c.application, c.icons, c.installed);
    EXPECT_EQ(icon.bytes, c.bytes);
    EXPECT_EQ(icon.fetchPath, c.fetch);
  }
}

// The second switch runs opposite to muting: on means the computer plays too. A host that cannot
// mute keeps playing, so the switch reads on although computerSound is false, is disabled, and has
// a subtitle that gives the requirement.
TEST(DisplayControlDockModelTest, the_sound_sheet_shows_the_host_mute_only_where_the_host_can_mute) {
  struct Case {
    const char* name;
    bool wanted;
    bool canMute;
    bool computerSound;
    bool keepValue;
    bool keepEnabled;
    std::string keepSubtitle;
  };
  const Case cases[] = {
      {"a host that can mute, muted", true, true, false, false, true, "Leave this off and only you hear it."},
      {"a host that can mute, playing too", false, true, true, true, true, "Leave this off and only you hear it."},
      {"a host that cannot mute: on, disabled", true, false, false, true, false,
       "Needs macOS 14.2 or later on the computer."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto view = displaySoundSheetView(c.wanted, c.canMute, c.computerSound, english());
    EXPECT_EQ(view.title, "Sound");
    EXPECT_EQ(view.playHere.title, "Play on this device");
    EXPECT_EQ(view.playHere.subtitle, "Hear what the computer is playing.");
    EXPECT_EQ(view.playHere.value, c.wanted);
    EXPECT_TRUE(view.playHere.enabled);
    EXPECT_EQ(view.keepOnComputer.title, "Also play on the computer");
    EXPECT_EQ(view.keepOnComputer.subtitle, c.keepSubtitle);
    EXPECT_EQ(view.keepOnComputer.value, c.keepValue);
    EXPECT_EQ(view.keepOnComputer.enabled, c.keepEnabled);
  }
}

TEST(DisplayControlDockModelTest, the_computer_sound_flag_follows_the_host_while_playing_and_the_wish_before) {
  // Declared before the state that listens to them, so they outlive it. muteHost starts true while
  // hostMuted is false: the two sources disagree, and the first check can tell which one was used,
  // since following the host would give true.
  ValueNotifier<bool> playing{false}, hostMuted{false}, muteHost{true};
  std::optional<ComputerSoundState> state;
  state.emplace(playing, hostMuted, muteHost);
  EXPECT_FALSE(state->value.value()) << "not playing: the wish to mute the host decides";
  int changes = 0;
  auto listener = state->value.addListener([&] { ++changes; });
  muteHost.setValue(false);
  EXPECT_TRUE(state->value.value());
  // Both sources say "not muted" at this point, so moving from the wish to the host leaves the
  // value at true and must not notify anyone.
  playing.setValue(true);
  EXPECT_TRUE(state->value.value()) << "playing: what the host says decides";
  hostMuted.setValue(true);
  EXPECT_FALSE(state->value.value());
  // One change came from the wish and one from the host's mute. Starting to play switched the
  // source but not the value, so it does not count.
  EXPECT_EQ(changes, 2);
  listener.remove();
  state.reset();
  // Gone, it no longer listens: changing the session's flags touches nothing.
  hostMuted.setValue(false);
  muteHost.setValue(true);
}

TEST(DisplayControlDockModelTest, an_audio_choice_changes_only_its_own_flag_of_the_stored_window) {
  // The stored mode differs from the default, mini, so a result built from defaults instead of
  // this window would fail the mode check.
  DisplayWindowPrefs stored;
  stored.mode = DisplayViewMode::theatre;
  stored.coverScreenEnabled = true;
  stored.audioEnabled = true;
  stored.muteHostAudio = true;
  // An empty optional means "keep this flag": only audioEnabled changes, and the mode and the
  // cover survive because the stored window is the starting point.
  const auto wanted = displayWindowWithAudio(stored, false, std::nullopt);
  EXPECT_FALSE(wanted.audioEnabled);
  EXPECT_TRUE(wanted.muteHostAudio);
  EXPECT_EQ(wanted.mode, DisplayViewMode::theatre);
  EXPECT_TRUE(wanted.coverScreenEnabled);
  const auto unmuted = displayWindowWithAudio(std::nullopt, std::nullopt, false);
  EXPECT_FALSE(unmuted.muteHostAudio);
  EXPECT_TRUE(unmuted.audioEnabled) << "the defaults stand in when nothing is stored";
  EXPECT_EQ(unmuted.mode, DisplayViewMode::mini);
}

// Announcing a button's new state, on the loop's virtual clock.
class DockTooltipAnnouncerTest : public test::LoopTest {
 protected:
  std::unique_ptr<DockTooltipAnnouncer> make() {
    DockTooltipAnnouncer::Hooks hooks;
    hooks.afterFrame = [this](std::function<void()> step) { frame_.push_back(std::move(step)); };
    hooks.shown = [this] { return shown_; };
    hooks.showTooltip = [this] { events_.push_back("show"); };
    hooks.renewTooltip = [this] { events_.push_back("renew"); };
    return std::make_unique<DockTooltipAnnouncer>(clock(), std::move(hooks));
  }
  void drawFrame() {
    // The queue is emptied before the steps run. A step that asks for another frame therefore
    // lands in the next one, and the vector does not change while it is being walked.
    auto steps = std::move(frame_);
    frame_.clear();
    for (auto& step : steps) step();
  }
  std::vector<std::function<void()>> frame_;
  std::vector<std::string> events_;
  bool shown_ = true;
};

TEST_F(DockTooltipAnnouncerTest, a_press_shows_the_tooltip_after_the_frame_for_six_seconds_and_again_on_each_press) {
  auto announcer = make();
  announcer->pressed();
  EXPECT_TRUE(events_.empty()) << "the tooltip waits for the frame that shows the new state";
  drawFrame();
  EXPECT_EQ(events_, std::vector<std::string>{"show"});
  advance(milliseconds(5999));
  EXPECT_EQ(events_, std::vector<std::string>{"show"});
  advance(milliseconds(1));
  EXPECT_EQ(events_, (std::vector<std::string>{"show", "renew"}));
  EXPECT_FALSE(announcer->timerRunning());

  events_.clear();
  announcer->pressed();
  drawFrame();
  // The second press comes at 4 s and the next check at 8 s: past the first press's end at 6 s,
  // but only 4 s into the new run. The renewal is due at 10 s, which the last 2 s reach.
  advance(seconds(4));
  announcer->pressed();
  drawFrame();
  advance(seconds(4));
  EXPECT_EQ(events_, (std::vector<std::string>{"show", "show"})) << "a second press starts the 6 s again";
  advance(seconds(2));
  EXPECT_EQ(events_, (std::vector<std::string>{"show", "show", "renew"}));
}

TEST_F(DockTooltipAnnouncerTest, a_button_gone_from_screen_or_destroyed_announces_nothing) {
  auto announcer = make();
  shown_ = false;
  announcer->pressed();
  // Being shown is checked in the frame step and once more when the time is up. Hidden at this
  // first check, the step neither shows the tooltip nor starts the timer.
  drawFrame();
  EXPECT_TRUE(events_.empty());
  EXPECT_FALSE(announcer->timerRunning());

  shown_ = true;
  announcer->pressed();
  drawFrame();
  shown_ = false;
  advance(seconds(6));
  EXPECT_EQ(events_, std::vector<std::string>{"show"}) << "hidden by then: the tooltip went with the button";

  events_.clear();
  shown_ = true;
  announcer->pressed();
  drawFrame();
  // Leaves two things pending for the destruction that follows: the timer of the first press, and
  // the frame step of this one, which has not run yet.
  announcer->pressed();
  announcer.reset();
  // The queued step outlives the announcer and runs after it is gone, so it must notice that and
  // touch nothing. The single "show" in the list is from the earlier frame.
  drawFrame();
  EXPECT_EQ(clock().pendingTimers(), 0u) << "going away cancels the timer";
  advance(seconds(6));
  EXPECT_EQ(events_, std::vector<std::string>{"show"});
}

// Quick access and the cover against a real viewer session that has no
// stream, and against requests that reach one.
class DisplayRemoteToggleTest : public test::LoopTest {
 protected:
  // The request gets the opposite of current, so passing true stands for switching off. The hooks
  // hold the fixture by pointer and write to its counters, which the tests read afterwards.
  DisplayRemoteToggle toggle(std::function<Future<bool>(bool)> request, bool current = false) {
    DisplayRemoteToggle toggle;
    toggle.current = current;
    toggle.request = std::move(request);
    toggle.shown = [this] { return shown_; };
    toggle.flip = [this] { ++flips_; };
    toggle.warn = [this](std::string text) { warnings_.push_back(std::move(text)); };
    return toggle;
  }
  std::shared_ptr<const AppLocalizations> texts_ = lookupAppLocalizations(AppLocale{"en"});
  bool shown_ = true;
  int flips_ = 0;
  std::vector<std::string> warnings_;
};

TEST_F(DisplayRemoteToggleTest, the_cover_pressed_while_the_stream_is_down_warns_and_keeps_its_state) {
  auto session = VirtualDisplaySession::create({});
  run(runDisplayRemoteToggle(toggle([session](bool on) { return session->setCoverScreen(on); }), texts_));
  run(runDisplayRemoteToggle(toggle([session](bool on) { return session->setQuickAccess(on); }, true), texts_));
  EXPECT_EQ(flips_, 0);
  EXPECT_EQ(warnings_, (std::vector<std::string>{"Not connected to the Mac. Reconnecting…",
                                                 "Not connected to the Mac. Reconnecting…"}));
  session->dispose();
}

TEST_F(DisplayRemoteToggleTest, a_handed_request_asks_for_the_opposite_and_flips_once_answered_while_shown) {
  std::vector<bool> asked;
  Completer<bool> answer;
  auto running = runDisplayRemoteToggle(toggle(
                                            [&](bool on) {
                                              asked.push_back(on);
                                              return answer.future();
                                            },
                                            true),
                                        texts_)
                     .start();
  runUntilIdle();
  EXPECT_EQ(asked, std::vector<bool>{false});
  EXPECT_EQ(flips_, 0) << "the flag changes only once the stream has the request";
  answer.complete(true);
  await(std::move(running));
  EXPECT_EQ(flips_, 1);
  EXPECT_TRUE(warnings_.empty());

  // The dock went while the request was on its way: neither flip nor warn.
  shown_ = false;
  // One request is refused and one granted: with the dock still shown, the first would warn and
  // the second would flip. The count of 1 is left over from the run above.
  run(runDisplayRemoteToggle(toggle([](bool) { return Future<bool>::fromValue(false); }), texts_));
  run(runDisplayRemoteToggle(toggle([](bool) { return Future<bool>::fromValue(true); }), texts_));
  EXPECT_EQ(flips_, 1);
  EXPECT_TRUE(warnings_.empty());
}

}  // namespace
}  // namespace vessa
