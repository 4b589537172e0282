/*
 * Pins down the rules for per-device preferences: defaults at boot, equality and hashing, and the
 * limits applied when values are read or stored. Most tests walk a table of inputs and expected
 * results through free functions without shared state, so their order does not matter. Unusable
 * input such as NaN, unknown names or broken JSON is expected to end in a usable value and not in
 * an error. The input assist cases pass a pair of current and last shown panel through toggle,
 * swap and select.
 */
#include "domain/settings/device_prefs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(DevicePrefsTest, boot_defaults_take_the_appearance_of_the_snapshot) {
  struct Case {
    const char* name;
    AppearanceBootSnapshot snapshot;
    // Describes the expectation as a difference from a default DevicePrefs, so any field the
    // change does not touch is checked to have kept its default.
    std::function<void(DevicePrefs&)> expectedChange;  // applied to the no-row defaults
  };
  // Theme mode and seed count only as a pair: "dark" without a seed is dropped, and so is
  // "#112233" without a mode, while scale and language stand alone. In the last row both halves
  // are present, so the seed "system" is taken although "dim" is no known mode and falls back to
  // the default.
  const std::vector<Case> cases = {
      {"empty snapshot", {}, [](DevicePrefs&) {}},
      {"every choice", {.themeMode = "dark", .uiScaleMode = "large", .themeSeed = "#112233", .appLanguage = "de"},
       [](DevicePrefs& p) {
         p.themeMode = ThemeMode::dark;
         p.uiScaleMode = UiScaleMode::large;
         p.themeSeed = "#112233";
         p.appLanguage = "de";
       }},
      {"a mode without its seed is dropped with it",
       {.themeMode = "dark", .uiScaleMode = "large", .appLanguage = "de"},
       [](DevicePrefs& p) {
         p.uiScaleMode = UiScaleMode::large;
         p.appLanguage = "de";
       }},
      {"a seed without its mode is dropped too", {.themeSeed = "#112233"}, [](DevicePrefs&) {}},
      {"unknown names read as the defaults", {.themeMode = "dim", .uiScaleMode = "huge", .themeSeed = "system"},
       [](DevicePrefs& p) { p.themeSeed = "system"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DevicePrefs expected;
    c.expectedChange(expected);
    EXPECT_TRUE(DevicePrefs::bootDefaults(c.snapshot) == expected);
  }
}

TEST(DevicePrefsTest, every_field_takes_part_in_equality_and_hash) {
  // Each entry moves one field away from its default. A field added to DevicePrefs needs an entry
  // here, or this test cannot notice that equality or the hash leaves it out.
  const std::vector<std::function<void(DevicePrefs&)>> changes = {
      [](DevicePrefs& p) { p.railExpanded = false; },
      [](DevicePrefs& p) { p.navSyncEnabled = false; },
      [](DevicePrefs& p) { p.themeMode = ThemeMode::dark; },
      [](DevicePrefs& p) { p.uiScaleMode = UiScaleMode::compact; },
      [](DevicePrefs& p) { p.themeSeed = "system"; },
      [](DevicePrefs& p) { p.detailViewMode = DetailViewMode::terminal; },
      [](DevicePrefs& p) { p.inputAssistMode = InputAssistMode::keys; },
      [](DevicePrefs& p) { p.inputAssistLastShownMode = InputAssistMode::actions; },
      [](DevicePrefs& p) { p.keyboardLanguage = ImeLanguage::chinese; },
      [](DevicePrefs& p) { p.appLanguage = "de"; },
      [](DevicePrefs& p) {
        // The controls are rebuilt as a whole, with four values carried over and only the last one
        // changed. The arguments are read through the reference before the assignment replaces the
        // object.
        const auto& c = p.terminalControls;
        p.terminalControls = TerminalControlsPrefs(c.claudeKbUp(), c.claudeKbDown(), c.codexKbUp(), c.codexKbDown(), 41);
      },
      [](DevicePrefs& p) { p.terminalFontFamily = "Mono"; },
      [](DevicePrefs& p) { p.terminalFontSize = 14; },
      [](DevicePrefs& p) { p.razuLayoutDefault = RazuLayoutMode::listOnly; },
      [](DevicePrefs& p) { p.razuLeftWidth = 200; },
      [](DevicePrefs& p) { p.detailFocus = true; },
      [](DevicePrefs& p) { p.razuLeftWidthBeforeFocus = 200; },
      [](DevicePrefs& p) { p.listFocus = true; },
      [](DevicePrefs& p) { p.razuRightWidthBeforeFocus = 200; },
      [](DevicePrefs& p) { p.composerFoldersExpanded = true; },
      [](DevicePrefs& p) { p.navRailWidth = 100; },
      [](DevicePrefs& p) { p.displayWindow = DisplayWindowPrefs{}; },
      [](DevicePrefs& p) { p.lastWebUrl = "https://example.org/"; },
      [](DevicePrefs& p) { p.lastWebHostId = "host"; },
      [](DevicePrefs& p) { p.browserDownloadDestination = "/tmp"; },
      [](DevicePrefs& p) { p.quoteIncludeSourcePath = false; },
      [](DevicePrefs& p) { p.webAddressSyncEnabled = false; },
      [](DevicePrefs& p) { p.webBrowserOpen = true; },
      [](DevicePrefs& p) { p.webBrowserFullscreen = true; },
      [](DevicePrefs& p) { p.browserTabStripExpanded = false; },
      [](DevicePrefs& p) { p.macDockExpanded = false; },
      [](DevicePrefs& p) { p.adBlockEnabled = false; },
      [](DevicePrefs& p) { p.browserHostRouteMode = BrowserRouteMode::direct; },
      [](DevicePrefs& p) { p.sessionAutoCleanupEnabled = false; },
      [](DevicePrefs& p) { p.updateDismissedBuild = 264; },
      [](DevicePrefs& p) { p.releaseLineBeta = true; },
      [](DevicePrefs& p) { p.releaseNotesShowAll = true; },
      [](DevicePrefs& p) { p.notificationPromptShown = true; },
      [](DevicePrefs& p) { p.flowId = "flow"; },
      [](DevicePrefs& p) { p.hostReadyReportedAt = Instant::fromSecondsSinceEpoch(1, true); },
      [](DevicePrefs& p) { p.notificationReprompted = true; },
  };
  const DevicePrefs defaults;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // Failures are reported by position in the list, counted from 1.
    SCOPED_TRACE("field " + std::to_string(i + 1));
    DevicePrefs changed;
    changes[i](changed);
    EXPECT_FALSE(changed == defaults);
    // Different objects may share a hash in general; this asks only that these particular changes
    // show up in it.
    EXPECT_NE(changed.hash(), defaults.hash());
    // The same change on a second object has to give an equal object with an equal hash, as hashed
    // containers require.
    DevicePrefs same;
    changes[i](same);
    EXPECT_TRUE(same == changed);
    EXPECT_EQ(same.hash(), changed.hash());
  }
}

TEST(DevicePrefsTest, terminal_font_size_is_kept_within_nine_to_thirty_two) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  // Finite sizes are clamped, so 40 becomes 32 and 8 becomes 9, and fractions such as 14.5
  // survive. Values that are not finite fall back to 13; infinity in particular does not clamp to
  // 32.
  const std::vector<std::pair<double, double>> cases = {{40, 32}, {8, 9}, {nan, 13}, {infinity, 13}, {-infinity, 13},
                                                        {14.5, 14.5}};
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(normalizeTerminalFontSize(given), expected) << given;
  }
}

TEST(DevicePrefsTest, tool_categories_read_leniently_and_write_sorted) {
  const std::set<std::string> defaults = {"agent", "note", "todo"};
  // An empty array is a real choice of no categories and stays empty, while absent text, an object
  // or broken JSON means that no choice can be read and gives the defaults. Inside an array the
  // number and the null are skipped without losing "x", and repeated names collapse.
  const std::vector<std::pair<std::optional<std::string>, std::set<std::string>>> cases = {
      {std::nullopt, defaults},
      {"[]", {}},
      {"{}", defaults},
      {"not json", defaults},
      {R"(["x", "", 3, null])", {"x"}},
      {R"(["todo", "bash", "todo"])", {"bash", "todo"}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(decodeAlwaysShowToolCategories(text), expected) << text.value_or("(absent)");
  }
  EXPECT_EQ(encodeAlwaysShowToolCategories({"todo", "bash", "agent", "note"}), R"(["agent","bash","note","todo"])");
  // Written as an empty array and not left out, because absent text would be read back as the
  // defaults.
  EXPECT_EQ(encodeAlwaysShowToolCategories({}), "[]");
}

TEST(DevicePrefsTest, chat_reply_height_is_stored_at_least_ninety_six_and_rounded) {
  // Heights are rounded to whole numbers and raised to 96 where they fall below it: 50.4 gives 96
  // and 150.5 gives 151. NaN has no rounded value and also gives 96.
  const std::vector<std::pair<double, std::int64_t>> stored = {
      {50.4, 96}, {150.5, 151}, {150.4, 150}, {std::numeric_limits<double>::quiet_NaN(), 96}};
  for (const auto& [given, expected] : stored) {
    EXPECT_EQ(storedChatBubbleReplyHeight(given), expected) << given;
  }
  // Zero and negative numbers mean that no height was stored. A positive number below the minimum
  // still counts as stored and is raised, so 1 reads as 96.
  const std::vector<std::pair<std::int64_t, std::optional<double>>> read = {
      {0, std::nullopt}, {-3, std::nullopt}, {1, 96.0}, {10, 96.0}, {151, 151.0}};
  for (const auto& [given, expected] : read) {
    EXPECT_EQ(chatBubbleReplyHeightFromStored(given), expected) << given;
  }
  // The default depends on the viewport but does not have to fit in it: a viewport of 100 still
  // gives 200.
  const std::vector<std::pair<double, double>> defaults = {{100, 200}, {590, 220}, {600, 240}, {1000, 320}};
  for (const auto& [viewport, expected] : defaults) {
    EXPECT_EQ(defaultChatBubbleReplyHeight(viewport), expected) << viewport;
  }
}

// The count is the limit minus the hints already shown. The limits are 5 and 3, so 2 shown of 3
// leaves 1, and 9 shown of 3 gives 0 instead of -6.
TEST(DevicePrefsTest, hints_left_never_go_below_zero) {
  EXPECT_EQ(hintsLeft(0, kChatBubbleScrollHintLimit), 5);
  EXPECT_EQ(hintsLeft(2, kBackToSessionHintLimit), 1);
  EXPECT_EQ(hintsLeft(5, kChatBubbleScrollHintLimit), 0);
  EXPECT_EQ(hintsLeft(9, kBackToSessionHintLimit), 0);
}

// The first two checks pass the opposite platform brightness, which an explicit mode has to
// override. Only the system mode hands the platform's value through.
TEST(DevicePrefsTest, brightness_follows_the_mode_and_the_platform_for_system) {
  EXPECT_EQ(appBrightnessForThemeMode(ThemeMode::dark, Brightness::light), Brightness::dark);
  EXPECT_EQ(appBrightnessForThemeMode(ThemeMode::light, Brightness::dark), Brightness::light);
  EXPECT_EQ(appBrightnessForThemeMode(ThemeMode::system, Brightness::dark), Brightness::dark);
  EXPECT_EQ(appBrightnessForThemeMode(ThemeMode::system, Brightness::light), Brightness::light);
}

TEST(DevicePrefsTest, input_assist_toggles_swaps_and_selects_panels) {
  using M = InputAssistMode;
  struct Case {
    const char* name;
    // The first value is the current panel and the second the one last shown, which is what
    // toggling back from hidden restores.
    InputAssistChoice from;
    std::function<InputAssistChoice(InputAssistChoice)> action;
    InputAssistChoice expected;
  };
  auto toggle = [](InputAssistChoice c) { return toggleInputAssist(c); };
  auto swap = [](InputAssistChoice c) { return swapInputAssist(c); };
  // The returned lambda captures the mode by value, because it is called after this one has
  // returned.
  auto select = [](M mode) { return [mode](InputAssistChoice c) { return selectInputAssist(c, mode); }; };
  // Hiding stores the panel that was visible and not the older memory: keyboard with keys
  // remembered becomes hidden with keyboard remembered. Swapping goes from keys to actions to
  // keyboard and back to keys, and starts at keys from hidden whatever was remembered. Hidden
  // itself is not stored as the last panel, since toggling would then have nothing to show.
  const std::vector<Case> cases = {
      {"toggle from hidden shows the last panel", {M::hidden, M::actions}, toggle, {M::actions, M::actions}},
      {"toggle hides and remembers", {M::keyboard, M::keys}, toggle, {M::hidden, M::keyboard}},
      {"swap from hidden shows keys", {M::hidden, M::actions}, swap, {M::keys, M::keys}},
      {"swap from keys", {M::keys, M::keys}, swap, {M::actions, M::actions}},
      {"swap from actions", {M::actions, M::actions}, swap, {M::keyboard, M::keyboard}},
      {"swap from keyboard", {M::keyboard, M::keyboard}, swap, {M::keys, M::keys}},
      {"selecting hidden keeps the last panel",
       {M::keyboard, M::keyboard},
       select(M::hidden),
       {M::hidden, M::keyboard}},
      {"selecting a panel remembers it", {M::hidden, M::keys}, select(M::actions), {M::actions, M::actions}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.action(c.from), c.expected);
  }
}

}  // namespace
}  // namespace vessa
