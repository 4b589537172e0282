/*
 * Checks resolveRootView, which turns the theme mode, platform brightness, seed colours, stored
 * language and system locales into one view state. One test varies only the theme inputs and the
 * other only the language inputs, by direct calls without an event loop.
 */
#include "state/app/root_view_model.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(RootViewModel, theme_mode_and_platform_pick_the_theme_its_seed_and_the_terminal_colours) {
  // The two seeds differ, so a theme built from the wrong one fails the comparison.
  const SeedPair seeds{.dark = 0xFF112233, .light = 0xFF445566};
  struct Case {
    ThemeMode mode;
    Brightness platform;
    Brightness expected;
  };
  // The fixed modes are paired with the opposite platform brightness, so a result that merely
  // copied the platform would fail.
  const Case cases[] = {
      {ThemeMode::system, Brightness::light, Brightness::light},
      {ThemeMode::system, Brightness::dark, Brightness::dark},
      {ThemeMode::light, Brightness::dark, Brightness::light},
      {ThemeMode::dark, Brightness::light, Brightness::dark},
  };
  for (const auto& c : cases) {
    // Packs both enum values into one number for the failure message: the mode times ten plus the
    // platform.
    SCOPED_TRACE(static_cast<int>(c.mode) * 10 + static_cast<int>(c.platform));
    auto state = resolveRootView(c.mode, c.platform, seeds, std::nullopt, {});
    bool dark = c.expected == Brightness::dark;
    EXPECT_EQ(state.theme.colorScheme.brightness, c.expected);
    EXPECT_EQ(state.theme, dark ? AppTheme::dark(seeds.dark) : AppTheme::light(seeds.light));
    EXPECT_EQ(state.terminalForeground, dark ? 0xFFCCCCCCu : 0xFF1F1F1Fu);
    // The background follows the theme's surface colour, while the foreground is one of two fixed
    // colours.
    EXPECT_EQ(state.terminalBackground, state.theme.colorScheme.surface);
  }
}

TEST(RootViewModel, a_stored_language_wins_over_the_system_list) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::vector<AppLocale> system;
    std::string expected;
  };
  // The stored tag is tried first, then the system locales in order, then English. A system locale
  // need not match exactly: es-MX falls back to es, the old code "in" becomes id, and zh-TW gives
  // zh-Hant.
  const std::vector<Case> cases = {
      {"stored tag", "pt-BR", {{"de"}}, "pt-BR"},
      {"stored script tag", "zh-Hant", {}, "zh-Hant"},
      {"unsupported stored tag follows the system", "xx", {{"fr"}}, "fr"},
      {"system exact match", std::nullopt, {{"pt", std::nullopt, "BR"}}, "pt-BR"},
      {"system language match", std::nullopt, {{"es", std::nullopt, "MX"}}, "es"},
      {"a replaced system language code", std::nullopt, {{"in", std::nullopt, "ID"}}, "id"},
      {"a Taiwanese system locale without a script", std::nullopt, {{"zh", std::nullopt, "TW"}}, "zh-Hant"},
      {"first supported system locale", std::nullopt, {{"xx"}, {"ja"}}, "ja"},
      {"nothing supported gives English", std::nullopt, {{"xx"}}, "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = resolveRootView(ThemeMode::system, Brightness::light, {}, c.stored, c.system);
    EXPECT_EQ(state.locale.toLanguageTag(), c.expected);
  }
}

}  // namespace
}  // namespace vessa
