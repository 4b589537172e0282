/*
 * Checks how peers' carets become marks: a coloured bar at the caret and, for a named peer, a tag
 * placed inside the layer. A fake text view supplies caret positions from simple arithmetic and a
 * fake measure gives each character the same width, so expected coordinates can be worked out by
 * hand. The small builders for peers, bars and tags share one client id and colour. Cutting a name
 * to the tag's width is also tested by itself, with the same measure.
 */
#include "state/markdown_editor/remote_caret_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vessa {
namespace {

// What "#f80" means once each digit is doubled and full alpha added.
constexpr Argb kOrange = 0xFFFF8800;
// Differs from the colours the peers send, so a mark that fell back can be told from one that
// parsed.
constexpr Argb kFallback = 0xFF112233;

// Every character 6 wide and 12 high, so a width is six times a count of
// characters.
RemoteCaretTextSize sixPerCharacter(std::string_view text) {
  // Counts the bytes that do not continue a UTF-8 sequence, which is one per code point: "é" has
  // two bytes and "…" three, yet each is 6 wide.
  double characters = 0;
  for (const char byte : text) characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
  return {characters * 6, 12};
}

// A text of ten 7-wide characters per 16-high line, scrolled by (scrollX,
// scrollY); a text view gives a caret no width.
struct FakeText {
  double width = 200, height = 64;
  double scrollX = 0, scrollY = 0;
  int textLength = 35;
  std::set<int> unplaceable;

  RemoteCaretSurface surface() const {
    RemoteCaretSurface surface;
    // The lambda takes a copy of the whole text, so the surface does not depend on a FakeText that
    // may be a temporary.
    surface.caretAt = [*this](int index) -> std::optional<RemoteCaretRect> {
      // An index equal to the length is allowed, as a caret can stand after the last character.
      if (index < 0 || index > textLength || unplaceable.count(index)) return std::nullopt;
      // Index 12 is column 2 of the second line, so unscrolled it lies at (14, 16); index 35 lies
      // at (35, 48).
      return RemoteCaretRect{(index % 10) * 7 - scrollX, (index / 10) * 16 - scrollY, 0, 16};
    };
    surface.textLength = textLength;
    surface.width = width;
    surface.height = height;
    surface.measure = sixPerCharacter;
    surface.fallbackColor = kFallback;
    return surface;
  }
};

RemotePeer peerAt(std::optional<int> caret, std::string name = "Ada", std::string color = "#f80") {
  return RemotePeer{7, std::move(name), std::move(color), caret};
}

// The bar is 2 wide although the surface reports a caret of no width; its height is that of the
// caret.
RemoteCaretMark barAt(double x, double y, std::optional<RemoteCaretTag> tag = std::nullopt) {
  return RemoteCaretMark{7, kOrange, {x, y, 2, 16}, std::move(tag)};
}

// The tag adds 4 on each side of the text and 1 above and below: "Ada" is 18 wide, so its tag is
// 26 by 14 with the text starting at (x + 4, y + 1).
RemoteCaretTag tagAt(double x, double y, std::string text) {
  const double width = sixPerCharacter(text).width + 8;
  return RemoteCaretTag{{x, y, width, 14}, std::move(text), x + 4, y + 1};
}

TEST(RemoteCaretModel, each_caret_gets_a_bar_and_a_tag_kept_inside_the_layer) {
  const std::string longName(200, 'x');
  // For caret 12 the tag's top is 16 - 14 = 2. On the first line that would be -14, so the tag
  // goes below, at 0 + 16. "Bartholomew" needs 66 + 8 = 74: in a layer 100 wide it starts at 26,
  // and in one 50 wide at 0, not -24. Scrolled by 15.5, caret 2 covers -1.5 to 0.5 and still
  // shows, while caret 1 ends at -6.5 and gives no mark.
  const struct {
    const char* what;
    RemotePeer peer;
    FakeText text;
    std::optional<RemoteCaretMark> expected;
  } cases[] = {
      {"off the first line the tag rests on the caret's top", peerAt(12), {}, barAt(14, 16, tagAt(14, 2, "Ada"))},
      {"on the first line it hangs below the caret", peerAt(3), {}, barAt(21, 0, tagAt(21, 16, "Ada"))},
      {"half scrolled off the top the caret shows, its tag below", peerAt(3), {.scrollY = 8},
       barAt(21, -8, tagAt(21, 8, "Ada"))},
      {"near the right edge the tag moves left to end there", peerAt(19, "Bartholomew"), {.width = 100},
       barAt(63, 16, tagAt(26, 2, "Bartholomew"))},
      {"a tag wider than the layer starts at its left", peerAt(12, "Bartholomew"), {.width = 50},
       barAt(14, 16, tagAt(0, 2, "Bartholomew"))},
      {"a 200-character name is cut at 120 wide", peerAt(12, longName), {},
       barAt(14, 16, tagAt(14, 2, std::string(19, 'x') + "…"))},
      {"an empty name gets a bar and no tag", peerAt(12, ""), {}, barAt(14, 16)},
      {"past the end of the text it stands at the end", peerAt(99), {}, barAt(35, 48, tagAt(35, 34, "Ada"))},
      {"a negative caret stands at the start", peerAt(-5), {}, barAt(0, 0, tagAt(0, 16, "Ada"))},
      {"a caret without width still reaches in 2 wide from the left", peerAt(2), {.scrollX = 15.5},
       barAt(-1.5, 0, tagAt(0, 16, "Ada"))},
      {"wholly left of the layer", peerAt(1), {.scrollX = 15.5}, std::nullopt},
      {"scrolled out above", peerAt(5), {.scrollY = 40}, std::nullopt},
      {"scrolled out below", peerAt(35), {.height = 40}, std::nullopt},
      {"a peer without a caret", peerAt(std::nullopt), {}, std::nullopt},
      {"a caret the text view cannot place", peerAt(12), {.unplaceable = {12}}, std::nullopt},
      {"an unparsable colour falls back to the theme's", peerAt(12, "", "red"), {},
       RemoteCaretMark{7, kFallback, {14, 16, 2, 16}, std::nullopt}},
      {"the hsl form peers send parses", peerAt(12, "", "hsl(120, 100%, 50%)"), {},
       RemoteCaretMark{7, 0xFF00FF00, {14, 16, 2, 16}, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto marks = remoteCaretMarks({c.peer}, c.text.surface());
    if (!c.expected) {
      EXPECT_TRUE(marks.empty());
      continue;
    }
    ASSERT_EQ(marks.size(), 1u);
    // Compared part by part, so a failure tells whether the position, the colour or the tag is
    // wrong.
    EXPECT_EQ(marks[0].bar, c.expected->bar);
    EXPECT_EQ(marks[0].color, c.expected->color);
    EXPECT_EQ(marks[0].tag, c.expected->tag);
  }
}

TEST(RemoteCaretModel, peers_paint_in_list_order_and_skipped_ones_leave_no_gap) {
  // The ids are out of numeric order and two peers share a caret, so neither sorting by id nor
  // merging equal positions would pass.
  std::vector<RemotePeer> peers{{9, "Zoe", "#00f", 12}, {3, "Al", "#f00", std::nullopt}, {5, "Bo", "#0f0", 12}};
  const auto marks = remoteCaretMarks(peers, FakeText{}.surface());
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].clientId, 9u);
  EXPECT_EQ(marks[0].color, 0xFF0000FFu);
  EXPECT_EQ(marks[1].clientId, 5u);
  EXPECT_EQ(marks[1].color, 0xFF00FF00u);
  EXPECT_TRUE(remoteCaretMarks({}, FakeText{}.surface()).empty());
}

TEST(RemoteCaretModel, a_tag_text_is_one_line_cut_at_a_character_with_an_ellipsis) {
  // Twenty characters are exactly 120 wide and stay whole. Twenty-one would be 126, so 19 are kept
  // and the ellipsis brings the width back to 120. With a limit of 3 even the ellipsis, 6 wide,
  // does not fit, but it is returned all the same. A carriage return with its line feed becomes
  // one space, not two.
  const struct {
    const char* what;
    std::string name;
    double maxWidth;
    std::string expected;
  } cases[] = {
      {"a short name stays", "Ada", 120, "Ada"},
      {"exactly the widest stays whole", std::string(20, 'a'), 120, std::string(20, 'a')},
      {"one more is cut, the ellipsis within the width", std::string(21, 'a'), 120, std::string(19, 'a') + "…"},
      {"a long name", std::string(200, 'a'), 120, std::string(19, 'a') + "…"},
      {"never inside a character", [] {
         // Each "é" takes two bytes, so a cut that counted bytes could leave half a character
         // behind.
         std::string name;
         for (int i = 0; i < 200; ++i) name += "é";
         return name;
       }(),
       120,
       [] {
         std::string cut;
         for (int i = 0; i < 19; ++i) cut += "é";
         return cut + "…";
       }()},
      {"line breaks become spaces", "Ann\nLee\r\nKim\u2028Bo\rJo", 120, "Ann Lee Kim Bo Jo"},
      {"the ellipsis alone when nothing else fits", "Ada", 3, "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = remoteCaretTagText(c.name, c.maxWidth, sixPerCharacter);
    EXPECT_EQ(text, c.expected);
  }
}

}  // namespace
}  // namespace vessa
