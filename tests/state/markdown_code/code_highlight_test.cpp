/*
 * Follows code from a fence's info string to its colours: resolving the language name, checking
 * the size limits, building a theme from a colour scheme and mapping style ids to the scopes of
 * that theme. highlightCodeSpan() joins these steps and has to refuse unsuitable code before it
 * reaches the token cache. Most checks are tables whose rows name the edge they probe.
 */
#include "state/markdown_code/code_highlight.h"

#include <gtest/gtest.h>

#include <string>

#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

// Case and surrounding spaces are ignored, and a space, comma or brace ends the name, so
// "typescript{1,3}" gives "typescript". "ts:title=x" and "c++" resolve to nothing, and "pythonic"
// is not taken for "python". An alias comes back as written: "yml" stays "yml" here and meets
// "yaml" only in highlightEngineLanguage().
TEST(CodeHighlightLanguage, info_strings_resolve_to_the_name_they_start_with) {
  struct Case {
    std::optional<std::string_view> info;
    std::optional<std::string> language;
  };
  const Case cases[] = {
      {"Python extra", "python"},
      {"yml", "yml"},
      {":x", std::nullopt},
      {"mermaid", std::nullopt},
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"  RUST  ", "rust"},
      {"sh", "sh"},
      {"console", "console"},
      {"zsh", "zsh"},
      {"html", "html"},
      {"toml", "toml"},
      {"json,linenos", "json"},
      {"ts:title=x", std::nullopt},
      {"typescript{1,3}", "typescript"},
      {"{python}", std::nullopt},
      {"c++", std::nullopt},
      {"pythonic", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveHighlightLanguage(c.info), c.language) << (c.info ? std::string(*c.info) : "<none>");
  }
}

TEST(CodeHighlightLanguage, aliases_highlight_with_the_language_they_name) {
  struct Case {
    std::string_view name;
    std::string_view same;
  };
  const Case cases[] = {{"zsh", "bash"},     {"sh", "bash"},    {"console", "shell"}, {"html", "xml"},
                        {"toml", "ini"},     {"yml", "yaml"}};
  for (const auto& c : cases) {
    // Two failed lookups would compare equal below, so the alias has to be found first.
    ASSERT_TRUE(highlightEngineLanguage(c.name)) << c.name;
    EXPECT_EQ(highlightEngineLanguage(c.name), highlightEngineLanguage(c.same)) << c.name;
  }
}

// Length is counted in UTF-16 units, not bytes or characters. An emoji takes two, so 15360 of them
// make exactly 30720 and one more makes 30722. The accented case has 15000 + 15720 = 30720 units
// and passes although it is 46440 bytes long.
TEST(CodeHighlightLimits, code_is_highlighted_up_to_400_lines_and_30720_units) {
  std::string lines400;
  // The line feeds go between the lines, 399 in all. A final one opens a 401st, empty line, which
  // is why that case is over the limit.
  for (int i = 0; i < 400; ++i) lines400 += (i == 0 ? "" : "\n") + std::string("x = 1");
  struct Case {
    std::string name;
    std::string code;
    bool highlighted;
  };
  std::string emoji15360, emoji15361;
  for (int i = 0; i < 15360; ++i) emoji15360 += "\xF0\x9F\x98\x80";
  emoji15361 = emoji15360 + "\xF0\x9F\x98\x80";
  std::string accented15720;
  for (int i = 0; i < 15720; ++i) accented15720 += "\xC3\xA9";
  const Case cases[] = {
      {"400 lines without a final line feed", lines400, true},
      {"400 lines with a final line feed", lines400 + "\n", false},
      {"one line of 30720", std::string(30720, 'a'), true},
      {"one line of 30721", std::string(30721, 'a'), false},
      {"a first line of 30721", std::string(30721, 'a') + "\nb", false},
      {"30720 units of astral characters", emoji15360, true},
      {"30722 units of astral characters", emoji15361, false},
      {"two-byte characters count one unit each", std::string(15000, 'a') + accented15720, true},
      {"empty", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(canHighlightCode(c.code), c.highlighted) << c.name;
}

TEST(CodeHighlightTheme, scopes_take_the_roles_of_the_scheme) {
  const auto& scheme = AppTheme::light(defaultThemeSeed).colorScheme;
  const auto theme = codeHighlightTheme(scheme);
  struct Case {
    std::string scope;
    std::optional<Argb> color;
    std::optional<int> weight;
    std::optional<bool> italic;
  };
  // An unset field requires the theme to leave that attribute unset, which differs from a set
  // default: "doctag" turns italic off outright, while "keyword" says nothing about it. Names with
  // a space, such as "title class_", are looked up as one whole key.
  const Case cases[] = {
      {"comment", withOpacity(scheme.onSurfaceVariant, 0.72), std::nullopt, true},
      {"doctag", withOpacity(scheme.onSurfaceVariant, 0.72), std::nullopt, false},
      {"keyword", scheme.primary, 600, std::nullopt},
      {"tag", scheme.primary, 600, std::nullopt},
      {"built_in", scheme.secondary, 600, std::nullopt},
      {"title class_", scheme.secondary, 600, std::nullopt},
      {"title function_", scheme.tertiary, 600, std::nullopt},
      {"string", scheme.tertiary, std::nullopt, std::nullopt},
      {"addition", scheme.tertiary, std::nullopt, std::nullopt},
      {"number", scheme.secondary, std::nullopt, std::nullopt},
      {"variable", scheme.onSurface, std::nullopt, std::nullopt},
      {"operator", scheme.onSurfaceVariant, std::nullopt, std::nullopt},
      {"meta keyword", scheme.onSurfaceVariant, 600, std::nullopt},
      {"emphasis", std::nullopt, std::nullopt, true},
      {"strong", std::nullopt, 700, std::nullopt},
      {"deletion", scheme.error, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = theme.find(c.scope);
    ASSERT_NE(found, theme.end()) << c.scope;
    EXPECT_EQ(found->second.color, c.color) << c.scope;
    EXPECT_EQ(found->second.weight, c.weight) << c.scope;
    EXPECT_EQ(found->second.italic, c.italic) << c.scope;
  }
  EXPECT_EQ(theme.at("link").decoration, MarkdownTextDecoration::underline);
}

TEST(CodeHighlightTheme, a_scheme_without_variant_or_tertiary_falls_back) {
  ColorScheme scheme = AppTheme::dark(defaultThemeSeed).colorScheme;
  // Zero stands for a role the scheme lacks. The variant falls back to onSurface and tertiary to
  // secondary, and comments keep their 0.72 opacity on the fallback colour.
  scheme.onSurfaceVariant = 0;
  scheme.tertiary = 0;
  const auto theme = codeHighlightTheme(scheme);
  EXPECT_EQ(theme.at("operator").color, scheme.onSurface);
  EXPECT_EQ(theme.at("comment").color, withOpacity(scheme.onSurface, 0.72));
  EXPECT_EQ(theme.at("string").color, scheme.secondary);
  EXPECT_EQ(theme.at("title").color, scheme.secondary);
}

TEST(CodeHighlightSpan, code_that_cannot_be_highlighted_is_never_tokenised) {
  // This tokeniser fails the test as soon as it is called, so each refusal has to come before
  // tokenising. The size check at the end shows that no refusal was cached either.
  CodeTokenCache cache([](std::string_view, std::string_view) -> std::optional<CodeTokens> {
    ADD_FAILURE() << "tokenised";
    return std::nullopt;
  });
  const auto& scheme = AppTheme::light(defaultThemeSeed).colorScheme;
  std::string lines401;
  // Only 802 units long, so it is the line limit that refuses this code.
  for (int i = 0; i < 401; ++i) lines401 += "x\n";
  EXPECT_FALSE(highlightCodeSpan("print(1)", {}, scheme, std::nullopt, cache));
  EXPECT_FALSE(highlightCodeSpan("print(1)", {}, scheme, "mermaid", cache));
  // Empty code is within the limits of canHighlightCode(), yet it gives no span.
  EXPECT_FALSE(highlightCodeSpan("", {}, scheme, "python", cache));
  EXPECT_FALSE(highlightCodeSpan(lines401, {}, scheme, "python", cache));
  EXPECT_FALSE(highlightCodeSpan(std::string(30721, 'x'), {}, scheme, "python", cache));
  EXPECT_EQ(cache.size(), 0u);
}

TEST(CodeHighlightStyles, every_mapped_style_names_a_scope_of_the_theme_or_stays_plain_by_name) {
  const auto theme = codeHighlightTheme(AppTheme::light(defaultThemeSeed).colorScheme);
  // Ties two tables together: a style id mapped to a scope without a theme entry would find no
  // colours, so a scope renamed in one has to be renamed in the other.
  for (auto id : mappedCodeStyleIds()) {
    auto scope = codeScopeForStyle(id);
    ASSERT_TRUE(scope) << id;
    EXPECT_TRUE(theme.contains(*scope)) << id << " -> " << *scope;
  }
  EXPECT_FALSE(codeScopeForStyle("def:error"));
}

}  // namespace
}  // namespace vessa
