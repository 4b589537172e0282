/*
 * Covers how selected pieces of text are put together for copying. Pieces without real text are
 * dropped first, then a line feed goes between neighbours whose bounds lie on different screen
 * lines, unless the text already has one there. Whether two pieces share a line is judged from
 * their vertical extents alone.
 */
#include "state/markdown/line_aware_selection.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// Left edge and width are the same for each fragment, so only top and height can influence the
// result.
SelectedFragment at(std::string text, double top, double height = 20) {
  return SelectedFragment{std::move(text), KitRect{0, top, 300, height}};
}
SelectedFragment unplaced(std::string text) { return SelectedFragment{std::move(text), std::nullopt}; }

TEST(LineAwareSelection, fragments_join_with_a_line_feed_only_across_screen_lines) {
  struct Case {
    const char* name;
    std::vector<SelectedFragment> fragments;
    std::string expected;
  };
  // Two fragments share a line when one's vertical extent fits inside the other's with less than 3
  // to spare on either side. With the tall one at 0 to 40, an extent of 2.9 to 42.8 fits, but 23
  // to 43 reaches exactly 3 below and starts a new line. A dropped icon leaves one line feed
  // between its neighbours, not two.
  const Case cases[] = {
      {"mid A to mid B", {at("end of A", 0), at("start of B", 30)}, "end of A\nstart of B"},
      {"A already ends with a line feed", {at("A\n", 0), at("B", 30)}, "A\nB"},
      {"B already starts with one", {at("A", 0), at("\nB", 30)}, "A\nB"},
      {"same line: bold word and the plain word after it",
       {SelectedFragment{"bold", KitRect{0, 0, 40, 20}}, SelectedFragment{" word", KitRect{40, 0, 50, 20}}},
       "bold word"},
      {"a short fragment inside a tall one's height, 3 either way", {at("tall", 0, 40), at("short", 2.9, 39.9)},
       "tallshort"},
      {"reaching 3 below the other is another line", {at("tall", 0, 40), at("short", 23, 20)}, "tall\nshort"},
      {"either way round", {at("short", 5, 20), at("tall", 4, 30)}, "shorttall"},
      {"no bounds, no line feed", {unplaced("A"), unplaced("B"), at("C", 90)}, "ABC"},
      {"an icon glyph alone is left out", {at("A", 0), at("\xEE\x80\x80", 30), at("B", 60)}, "A\nB"},
      {"an icon with spaces is left out too", {at("A", 0), at(" \xF3\xB0\x80\x80\t", 30)}, "A"},
      {"a single space takes part", {at("A", 0), at(" ", 30), at("B", 60)}, "A\n \nB"},
      {"empty fragments are skipped", {at("", 0), at("A", 30)}, "A"},
      {"nothing kept", {at("", 0), at("\xEE\x80\x80", 30)}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(joinSelectedFragments(c.fragments), c.expected) << c.name;
}

TEST(LineAwareSelection, a_fragment_carries_text_unless_only_icons_and_whitespace) {
  struct Case {
    const char* text;
    bool carries;
  };
  // Whitespace alone counts as text, so selected blanks survive copying. It stops counting once an
  // icon is present, and a single ordinary letter next to the icon makes the fragment count again.
  const Case cases[] = {
      {"", false},        {" ", true},  {"\n\t\r", true},       {"\xC2\xA0", true},
      {"\xEE\x80\x80", false},           {"\xEE\x80\x80x", true}, {"\xF4\x8F\xBF\xBD", false},
      {"\xEF\xA3\xBF", false},           {"\xEF\xA4\x80", true},  {"\xFF", true},
  };
  for (const auto& c : cases) EXPECT_EQ(carriesText(c.text), c.carries) << '"' << c.text << '"';
}

TEST(LineAwareSelection, a_fragment_writes_its_line_feeds_escaped) {
  // The rectangle is built from left, top, width and height but printed as left, top, right,
  // bottom, so {1, 2, 3, 4} ends in 1 + 3 = 4 and 2 + 4 = 6.
  EXPECT_EQ(toString(SelectedFragment{"a\nb", KitRect{1, 2, 3, 4}}), "SelectedFragment(a\\nb, (1.0, 2.0, 4.0, 6.0))");
  EXPECT_EQ(toString(unplaced("x")), "SelectedFragment(x, null)");
}

}  // namespace
}  // namespace vessa
