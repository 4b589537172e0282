/*
 * Checks how a search hit is styled, how a text is split into hit and plain spans, and how the
 * scope that holds the query reports changes. The split cases flatten their spans into one string
 * through shown(), which also compares the style of each hit, so a single string comparison covers
 * text, order and styling. Colours come from a light scheme built from the default seed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/markdown/search_highlight.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

const ColorScheme& lightScheme() { return AppTheme::schemeFromSeed(defaultThemeSeed, Brightness::light); }

TEST(SearchHighlightStyle, tints_with_tertiary_or_else_secondary_at_28_percent_and_keeps_the_text_colour) {
  ColorScheme scheme = lightScheme();
  scheme.tertiary = 0xFF112233;
  scheme.secondary = 0xFF445566;
  MarkdownTextStyle expected;
  // 28 percent of 255 is 71.4, so the alpha byte is 0x47 (71) over the RGB of the role.
  expected.backgroundColor = 0x47112233;
  expected.weight = 600;
  EXPECT_EQ(searchHighlightStyle(scheme), expected);

  scheme.tertiary = 0;
  expected.backgroundColor = 0x47445566;
  EXPECT_EQ(searchHighlightStyle(scheme), expected) << "a scheme without tertiary falls back to secondary";
}

// Spans as text with "[...]" around hits, so a table row reads like the screen.
std::string shown(const std::vector<SearchHighlightSpan>& spans, const MarkdownTextStyle& hitStyle) {
  std::string out;
  for (const auto& span : spans) {
    // An empty list gives "" and a list with one empty span gives "<empty>|"; the last two table
    // rows depend on that difference.
    if (span.text.empty()) out += "<empty>";
    if (!span.style) {
      out += span.text;
    } else {
      EXPECT_EQ(*span.style, hitStyle) << span.text;
      out += "[" + span.text + "]";
    }
    out += "|";
  }
  return out;
}

// "strasse" hits the six-letter "Straße" as well as "STRASSE", so a hit's length comes from the
// text, not from the query. Pattern characters such as ".*" match literally, and adjacent hits
// stay separate spans.
TEST(SearchHighlightSpans, splits_the_text_into_hits_in_their_own_casing_and_non_empty_plain_runs) {
  const struct {
    const char* text;
    const char* query;
    const char* spans;
  } cases[] = {
      {"Run the Tests now", "tests", "Run the |[Tests]| now|"},
      {"abcabcabc", "ABC", "[abc]|[abc]|[abc]|"},
      {"x abcabc", "abc", "x |[abc]|[abc]|"},
      {"a **b** c", "**", "a |[**]|b|[**]| c|"},
      {"match .* here", ".*", "match |[.*]| here|"},
      {"Straße und STRASSE", "strasse", "[Straße]| und |[STRASSE]|"},
      {"no hit here", "zzz", "no hit here|"},
      {"whole text", "", "whole text|"},
      {"", "", "<empty>|"},
      {"", "a", ""},
  };
  const MarkdownTextStyle hitStyle = searchHighlightStyle(lightScheme());
  for (const auto& c : cases) {
    EXPECT_EQ(shown(searchHighlightSpans(c.text, c.query, lightScheme()), hitStyle), c.spans)
        << c.text << " / " << c.query;
  }
}

TEST(SearchHighlightSpans, the_highlight_colour_colours_hits_only) {
  const auto spans = searchHighlightSpans("one two", "two", lightScheme(), 0xFFAA0000);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_FALSE(spans[0].style);
  MarkdownTextStyle expected = searchHighlightStyle(lightScheme());
  expected.color = 0xFFAA0000;
  EXPECT_EQ(spans[1].style, expected);
}

TEST(SearchHighlightScope, tells_listeners_only_when_the_query_text_changes) {
  SearchHighlightScope scope;
  int rebuilds = 0;
  const auto registration = scope.addListener([&] { ++rebuilds; });
  const struct {
    std::optional<std::string> set;
    std::optional<std::string> query;
    int rebuilds;
  } steps[] = {
      {"tests", "tests", 1},
      {"tests", "tests", 1},
      {"Tests", "Tests", 2},
      {"", std::nullopt, 3},
      {std::nullopt, std::nullopt, 3},
      {"x", "x", 4},
      {std::nullopt, std::nullopt, 5},
  };
  // The steps share one scope, so rebuilds is a running total. "Tests" after "tests" counts as a
  // change, and "" reads back as no query, so the nullopt that follows it changes nothing.
  for (const auto& step : steps) {
    scope.setQuery(step.set);
    EXPECT_EQ(scope.query(), step.query) << step.set.value_or("<none>");
    EXPECT_EQ(rebuilds, step.rebuilds) << step.set.value_or("<none>");
  }
}

}  // namespace
}  // namespace vessa
