/*
 * Checks the text edits behind an on-screen keyboard and the table from key names to X11 keysyms.
 * Both edits take a text with a selection and return a new value whose selection is collapsed to a
 * cursor. Positions count UTF-16 units, so a character outside the basic plane takes two.
 */
#include "domain/keyboard/text_edits.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/text/utf16.h"
#include "domain/keyboard/key_symbols.h"

namespace vessa {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the type
// and outside the unnamed one. A value prints like "abc" [1, 1].
void PrintTo(const TextEditValue& value, std::ostream* out) {
  *out << '"' << fromUtf16(value.text) << "\" [" << value.selectionStart << ", " << value.selectionEnd << ']';
}

namespace {

// Start and end of -1 stand for no selection, which both edits treat as a cursor at the end of the
// text.
TextEditValue at(std::u16string text, long start, long end) { return {std::move(text), start, end}; }

TEST(TextEdits, insert_replaces_the_selection_or_goes_to_the_end_without_one) {
  struct Case {
    const char* name;
    TextEditValue value;
    std::u16string inserted;
    TextEditValue expected;
  };
  const std::vector<Case> cases = {
      {"at a cursor", at(u"abc", 1, 1), u"X", at(u"aXbc", 2, 2)},
      {"over a selection", at(u"abc", 1, 3), u"X", at(u"aX", 2, 2)},
      {"without a selection", at(u"abc", -1, -1), u"X", at(u"abcX", 4, 4)},
      {"a pair counts two units", at(u"ab", 1, 1), u"\U0001F600", at(u"a\U0001F600b", 3, 3)},
      {"a newline", at(u"ab", 2, 2), u"\n", at(u"ab\n", 3, 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(insertAtCursor(c.value, c.inserted), c.expected);
  }
}

TEST(TextEdits, backspace_deletes_the_selection_or_one_whole_character) {
  struct Case {
    const char* name;
    TextEditValue value;
    TextEditValue expected;
  };
  // Deleting half a surrogate pair would leave invalid UTF-16. With the cursor at 3 behind a pair,
  // units 1 and 2 both go and the cursor lands on 1.
  const std::vector<Case> cases = {
      {"at the start nothing changes", at(u"abc", 0, 0), at(u"abc", 0, 0)},
      {"a selection", at(u"abc", 0, 2), at(u"c", 0, 0)},
      {"one unit before the cursor", at(u"abc", 2, 2), at(u"ac", 1, 1)},
      {"without a selection, at the end", at(u"abc", -1, -1), at(u"ab", 2, 2)},
      {"after a surrogate pair both halves go", at(u"a\U0001F600", 3, 3), at(u"a", 1, 1)},
      {"a pair at the very start", at(u"\U0001F600b", 2, 2), at(u"b", 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backspaceAtCursor(c.value), c.expected);
  }
}

TEST(KeySymbols, named_keys_map_to_their_x11_keysyms_and_others_to_none) {
  // Names match exactly: "pgup" and "Enter" find nothing although "pageup" and "enter" do. A plain
  // letter has no entry either.
  const std::vector<std::pair<const char*, std::optional<std::uint32_t>>> cases = {
      {"backspace", 0xFF08}, {"tab", 0xFF09}, {"enter", 0xFF0D},   {"esc", 0xFF1B},      {"home", 0xFF50},
      {"left", 0xFF51},      {"up", 0xFF52},  {"right", 0xFF53},   {"down", 0xFF54},     {"pageup", 0xFF55},
      {"pagedown", 0xFF56},  {"end", 0xFF57}, {"space", 0x20},     {"pgup", std::nullopt}, {"a", std::nullopt},
      {"Enter", std::nullopt},
  };
  for (const auto& [name, keysym] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(keysymForKey(name), keysym);
  }
}

}  // namespace
}  // namespace vessa
