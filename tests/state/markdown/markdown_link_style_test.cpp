/*
 * Pins down the small rules behind link looks and link targets: the resting and hovered link
 * style, the code font used for math shown as source, which code spans become links, and which
 * hrefs name a file. The functions are called directly with values, so no document or layout is
 * involved.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "state/kit/kit_paint.h"
#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/markdown_link_style.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

TEST(VessaLinkStyle, colours_links_in_primary_and_underlines_only_the_hovered_one_at_40_percent) {
  ColorScheme scheme = AppTheme::schemeFromSeed(defaultThemeSeed, Brightness::light);
  scheme.primary = 0xFF2050C0;
  MarkdownTextStyle body;
  body.size = 15;
  body.color = 0xFF111111;
  // The surrounding text is struck through so that a link which merely inherited its decoration
  // would be caught: the resting style has to set none explicitly.
  body.decoration = MarkdownTextDecoration::lineThrough;

  const MarkdownTextStyle resting = vessaLinkStyle(body, scheme, false);
  EXPECT_EQ(resting.color, 0xFF2050C0u);
  EXPECT_EQ(resting.decoration, MarkdownTextDecoration::none) << "a resting link carries no decoration at all";
  EXPECT_EQ(resting.size, 15);

  const MarkdownTextStyle hovered = vessaLinkStyle(body, scheme, true);
  EXPECT_EQ(hovered.decoration, MarkdownTextDecoration::underline);
  EXPECT_EQ(hovered.decorationColor, withOpacity(0xFF2050C0, 0.4));
  // The hovered style is passed back in as the base. Its underline colour must be cleared, not
  // carried over into the resting style.
  EXPECT_FALSE(vessaLinkStyle(hovered, scheme, false).decorationColor) << "leaving the link drops the underline";
}

TEST(MarkdownMathFallbackStyle, sets_the_code_font_over_the_given_style_or_an_empty_one) {
  MarkdownTextStyle body;
  body.family = "Body Sans";
  body.size = 13;
  const MarkdownTextStyle math = markdownMathFallbackStyle(body);
  EXPECT_EQ(math.family, "JetBrains Mono");
  EXPECT_EQ(math.familyFallback, markdownCodeFont().familyFallback);
  EXPECT_EQ(math.size, 13);
  // With no style to build on, the result is exactly the code font, with no size or colour added.
  EXPECT_EQ(markdownMathFallbackStyle(std::nullopt), markdownCodeFont());
}

TEST(VessaCodeSpanLinkHref, links_a_whole_web_address_path_or_task_id_and_nothing_else) {
  const struct {
    const char* code;
    std::optional<std::string> href;
  } cases[] = {
      {"https://example.com/docs?q=1", "https://example.com/docs?q=1"},
      {"  example.com  ", "https://example.com"},
      {"/etc/hosts", "vessapath:/etc/hosts"},
      {" src/app/main.cpp:12:4 ", "vessapath:src/app/main.cpp:12:4"},
      {"task-abc123-def456", "vessatask:task-abc123-def456"},
      {"see https://example.com", std::nullopt},
      {"make all", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vessaCodeSpanLinkHref(c.code), c.href) << c.code;
}

// The vessapath: prefix is cut off and the rest returned as it stands, line suffix included. A
// bare "vessapath:" therefore gives an empty path, while an empty href gives no path; callers have
// to tell the two apart.
TEST(VessaFilePathHref, names_the_path_of_vessapath_and_scheme_less_hrefs_only) {
  const struct {
    const char* href;
    std::optional<std::string> path;
  } cases[] = {
      {"vessapath:/src/a.cpp:12", "/src/a.cpp:12"},
      {"vessapath:", ""},
      {"docs/guide.md", "docs/guide.md"},
      {"/abs/path.txt", "/abs/path.txt"},
      {"../up/one.md", "../up/one.md"},
      {"#intro", std::nullopt},
      {"vessatask:task-a-b", std::nullopt},
      {"https://example.com", std::nullopt},
      {"mailto:me@example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vessaFilePathHref(c.href), c.path) << c.href;
}

}  // namespace
}  // namespace vessa
