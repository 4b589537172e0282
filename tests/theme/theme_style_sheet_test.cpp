/*
 * Generates the style sheet for dark and light themes and checks single declarations in it. A
 * small parser first turns the text into a map from selector list to declarations, so the tests do
 * not depend on the order of rules or on spacing around them. Selector lists serve as keys exactly
 * as written, so regrouping selectors in the sheet means changing the keys here too. Rules that
 * should be absent are looked for in the raw text or counted in the map.
 */
#include "theme/theme_style_sheet.h"

#include <gtest/gtest.h>

#include <map>

namespace vessa {
namespace {

constexpr Argb greenSeed = 0xFF2E7D32;

// Selector list -> declaration -> value, as the style sheet writes them.
std::map<std::string, std::map<std::string, std::string>> rulesOf(const std::string& css) {
  std::map<std::string, std::map<std::string, std::string>> rules;
  std::size_t at = 0;
  while (true) {
    // Reads flat rules only: a block runs from its opening brace to the first closing one, and
    // whatever stands between two blocks becomes part of the next key.
    auto open = css.find('{', at);
    if (open == std::string::npos) break;
    auto close = css.find('}', open);
    auto trim = [](std::string text) {
      // Blank text ends up empty: the first erase removes it all, then find_last_not_of returns
      // npos, and npos + 1 wraps to 0, which is a valid position for the second erase.
      text.erase(0, text.find_first_not_of(" \n"));
      text.erase(text.find_last_not_of(" \n") + 1);
      return text;
    };
    // A selector list that occurs twice shares one entry, where a later value replaces an earlier
    // one of the same name, as it would in the cascade.
    auto& declarations = rules[trim(css.substr(at, open - at))];
    std::string body = css.substr(open + 1, close - open - 1);
    for (std::size_t start = 0; start < body.size();) {
      // The last declaration may lack its semicolon; npos is then cut down to the end of the body.
      auto end = std::min(body.find(';', start), body.size());
      auto declaration = body.substr(start, end - start);
      // Splits at the first colon, so a value may contain others. The blank rest after the last
      // semicolon has no colon and is passed over.
      if (auto colon = declaration.find(':'); colon != std::string::npos) {
        declarations[trim(declaration.substr(0, colon))] = trim(declaration.substr(colon + 1));
      }
      start = end + 1;
    }
    at = close + 1;
  }
  return rules;
}

TEST(ThemeStyleSheet, dialogs_and_sheets_take_the_overlay_surface_and_a_border_only_when_dark) {
  struct Case {
    AppTheme theme;
    Argb surface;
    std::string border;
  };
  const auto dark = AppTheme::dark(greenSeed);
  const auto light = AppTheme::light(greenSeed);
  const Case cases[] = {
      {dark, dark.colorScheme.surfaceContainerHighest,
       "1px solid " + cssColor((dark.colorScheme.outlineVariant & 0xFFFFFFu) | 0x99000000u)},
      {light, light.colorScheme.surface, "none"},
  };
  for (const auto& c : cases) {
    auto rules = rulesOf(themeStyleSheet(c.theme));
    SCOPED_TRACE(c.theme.colorScheme.isDark() ? "dark" : "light");
    // A missing selector yields an empty map here, and at() then throws and fails the test. The
    // references stay valid while later lookups insert, because a std::map does not move its
    // elements.
    const auto& dialog = rules["dialog, messagedialog"];
    EXPECT_EQ(dialog.at("background-color"), cssColor(c.surface));
    EXPECT_EQ(dialog.at("color"), cssColor(c.theme.colorScheme.onSurface));
    EXPECT_EQ(dialog.at("box-shadow"), "none");
    const auto& decoration = rules["dialog decoration, messagedialog decoration"];
    EXPECT_EQ(decoration.at("border-radius"), "16px");
    EXPECT_EQ(decoration.at("border"), c.border);
    const auto& sheet = rules[".sheet"];
    EXPECT_EQ(sheet.at("background-color"), cssColor(c.surface));
    EXPECT_EQ(sheet.at("border"), c.border);
    EXPECT_EQ(sheet.at("box-shadow"), "none");
    const auto& panel = rules[".overlay-panel"];
    EXPECT_EQ(panel.at("background-color"), cssColor(c.surface));
    EXPECT_EQ(panel.at("border-radius"), "24px");
    EXPECT_EQ(panel.at("border"), c.border);
  }
}

TEST(ThemeStyleSheet, stock_fields_and_drop_downs_take_the_dark_surface_and_keep_the_stock_look_in_light) {
  const auto dark = AppTheme::dark(greenSeed);
  auto rules = rulesOf(themeStyleSheet(dark));
  const std::string field = cssColor(dark.colorScheme.surfaceContainerHigh);
  const std::string text = cssColor(dark.colorScheme.onSurface);
  for (const char* selector : {".vessa-root entry, .vessa-root textview text, .vessa-root textview",
                               ".vessa-root combobox button, .vessa-root button.combo"}) {
    SCOPED_TRACE(selector);
    ASSERT_TRUE(rules.contains(selector));
    EXPECT_EQ(rules[selector].at("background-color"), field);
    EXPECT_EQ(rules[selector].at("color"), text);
  }
  const std::string css = themeStyleSheet(AppTheme::light(greenSeed));
  // Searches for the start of the selector list with its comma, since other rules may begin with
  // .vessa-root entry.
  EXPECT_EQ(css.find(".vessa-root entry,"), std::string::npos) << "light keeps GTK's own fields";
  EXPECT_EQ(css.find("combobox button"), std::string::npos);
}

TEST(ThemeStyleSheet, menus_are_flat_with_corners_of_eight) {
  const auto theme = AppTheme::dark(greenSeed);
  auto rules = rulesOf(themeStyleSheet(theme));
  const auto menuSurface = cssColor(theme.colorScheme.surfaceContainer);
  EXPECT_EQ(rules["menu, .menu, .context-menu"].at("background-color"), menuSurface);
  EXPECT_EQ(rules["menu, .menu, .context-menu"].at("box-shadow"), "none");
  EXPECT_EQ(rules["window.popup decoration"].at("border-radius"), "8px");
  EXPECT_EQ(rules["window.popup decoration"].at("box-shadow"), "none");
  EXPECT_EQ(rules["popover"].at("background-color"), menuSurface);
  EXPECT_EQ(rules["popover"].at("border-radius"), "8px");
}

TEST(ThemeStyleSheet, every_length_follows_the_interface_scale_and_stock_widgets_are_restated_only_when_scaled) {
  struct Case {
    double scale;
    std::string panelRadius, titleSize, entryMinHeight, buttonPadding;
  };
  // Each length is its size at scale 1 times the scale: a radius of 24 gives 21.6 at 0.9, a height
  // of 32 gives 35.2 at 1.1, and a padding of 4 by 9 gives 3.6 by 8.1 at 0.9. Empty strings mark
  // rules that must not be there.
  const Case cases[] = {
      {1, "24px", "24px", "", ""},
      {0.9, "21.6px", "21.6px", "28.8px", "3.6px 8.1px"},
      {1.1, "26.4px", "26.4px", "35.2px", "4.4px 9.9px"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scale);
    auto rules = rulesOf(themeStyleSheet(AppTheme::light(greenSeed), c.scale));
    EXPECT_EQ(rules[".overlay-panel"].at("border-radius"), c.panelRadius);
    EXPECT_EQ(rules[".overlay-title"].at("font-size"), c.titleSize);
    if (c.entryMinHeight.empty()) {
      // Uses count because operator[] would add the very entry whose absence is checked.
      EXPECT_EQ(rules.count(".vessa-root entry"), 0u) << "the stock theme's own sizes stand at 1";
      continue;
    }
    EXPECT_EQ(rules[".vessa-root entry"].at("min-height"), c.entryMinHeight);
    EXPECT_EQ(rules[".vessa-root button"].at("padding"), c.buttonPadding);
  }
}

TEST(ThemeStyleSheet, colours_with_alpha_are_written_as_rgba) {
  EXPECT_EQ(cssColor(0xFF2E7D32), "#2E7D32");
  // 0x8C is 140, and 140 / 255 is 0.549 to three places.
  EXPECT_EQ(cssColor(0x8C000000), "rgba(0,0,0,0.549)");
}

}  // namespace
}  // namespace vessa
