/*
 * Checks the helpers around a shared text: the smallest edit between two texts, the id of a
 * document and the reading of colours sent by peers. Edits are counted in UTF-16 units but must
 * not cut a surrogate pair in half.
 */
#include "domain/vessa_crdt/collab_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vessa {
namespace {

TEST(CollabTextTest, the_edit_between_two_texts_keeps_their_common_ends_and_whole_characters) {
  // An edit is a start, a number of units to remove and the text to insert. The common prefix is
  // taken before the suffix, so aaa to aa keeps two units and removes the one at 2. In the emoji
  // row the prefix would end at 2, inside the pair, so the edit starts at 1 and removes both
  // units.
  const struct {
    const char* what;
    std::u16string before;
    std::u16string after;
    std::optional<RemoteTextEdit> edit;
  } cases[] = {
      {"equal texts", u"abc", u"abc", std::nullopt},
      {"an insert", u"abc", u"abxc", RemoteTextEdit{2, 0, u"x"}},
      {"the prefix first", u"aaa", u"aa", RemoteTextEdit{2, 1, u""}},
      {"all new", u"", u"hello", RemoteTextEdit{0, 0, u"hello"}},
      {"all gone", u"hello", u"", RemoteTextEdit{0, 5, u""}},
      // Two emoji sharing their high surrogate: the edit takes the whole pair.
      {"one emoji for another", u"a\U0001F600b", u"a\U0001F601b", RemoteTextEdit{1, 2, u"\U0001F601"}},
      {"a pair's low half shared at the end", u"x\U0001F600", u"y\U0001F600", RemoteTextEdit{0, 1, u"y"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(markdownCollabTextDiff(c.before, c.after), c.edit) << c.what;
    // Both functions are held to the same table, so neither may drift from the other.
    EXPECT_EQ(computeMinimalEdit(c.before, c.after), c.edit) << c.what;
  }
}

TEST(CollabTextTest, a_document_id_is_the_sha1_of_host_key_and_path) {
  // printf '%s' 'me@host:22|/home/me/notes.md' | sha1sum
  EXPECT_EQ(markdownCollabDocId("me@host:22", "/home/me/notes.md"), "md3-d5de995fba86955981bbbc0195a130ea4ba998b1");
}

TEST(CollabTextTest, peers_colours_are_read_in_the_forms_they_send) {
  const std::uint32_t orange = 0xFFFF8800;
  // Results are opaque ARGB values. Short hex doubles its digits, so F80 is FF8800. Channels are
  // clamped and rounded: 300 becomes 255, -5 becomes 0, and 128.5 becomes 129, which is 81 in hex.
  // The alpha of rgba is dropped, and hues wrap, so -120 is 240, blue.
  const struct {
    const char* text;
    std::optional<std::uint32_t> color;
  } cases[] = {
      {"#F80", orange},
      {" #ff8800 ", orange},
      {"#ff880080", std::nullopt},
      {"#ff88", std::nullopt},
      {"#gg8800", std::nullopt},
      {"rgb(300, -5, 0)", 0xFFFF0000},
      {"rgba(0, 128.5, 255, 0.5)", 0xFF0081FF},
      {"hsl(-120, 100%, 50%)", 0xFF0000FF},
      {"hsl(120, 70%, 50%)", 0xFF26D926},
      {"hsl(0, 0%, 100%)", 0xFFFFFFFF},
      {"red", std::nullopt},
      {"rgb(1, 2)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCssColor(c.text), c.color) << c.text;
}

}  // namespace
}  // namespace vessa
