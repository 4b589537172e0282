/*
 * Checks how a key name plus a list of modifiers becomes the bytes sent to a terminal, and when a
 * stroke counts as plain text. A table drives the encoder through single characters, named keys
 * and function keys; a second test covers the text check and the overload that takes a whole
 * stroke.
 */
#include "domain/terminal/key_stroke.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(EncodeVt, keys_encode_to_the_bytes_a_terminal_program_expects) {
  struct Case {
    const char* name;
    std::string key;
    std::vector<std::string> modifiers;
    std::string bytes;
  };
  // Control forms keep the low five bits of the character: "a" is 0x61 and gives 0x01, "[" is 0x5b
  // and gives 0x1b. "?" and "/" are sent unchanged. The NUL rows build their string from a count
  // and a character, because a string made from the literal "\0" would stop at the terminator and
  // be empty. An empty result means that the name is no key.
  const std::vector<Case> cases = {
      {"back-tab whatever else is held", "Tab", {"shift", "ctrl", "alt"}, "\x1b[Z"},
      {"tab alone", "tab", {}, "\t"},
      {"ctrl a", "a", {"ctrl"}, "\x01"},
      {"ctrl and shift ignore the shift", "A", {"ctrl", "shift"}, "\x01"},
      {"ctrl bracket is escape", "[", {"ctrl"}, "\x1b"},
      {"ctrl at sign is NUL", "@", {"ctrl"}, std::string(1, '\0')},
      {"ctrl blank is NUL", " ", {"ctrl"}, std::string(1, '\0')},
      {"ctrl question mark has no control form", "?", {"ctrl"}, "?"},
      {"ctrl slash has no control form", "/", {"ctrl"}, "/"},
      {"ctrl alt a", "a", {"ctrl", "alt"}, "\x1b\x01"},
      {"shift raises a letter", "a", {"shift"}, "A"},
      {"shift leaves a digit", "1", {"shift"}, "1"},
      {"shift raises a letter beyond ASCII", "\u00e9", {"shift"}, "\u00c9"},
      {"alt prefixes escape", "x", {"alt"}, "\x1bx"},
      {"key names ignore case", "UP", {}, "\x1b[A"},
      {"alt up", "up", {"alt"}, "\x1b\x1b[A"},
      {"ctrl and shift mean nothing to a named key", "up", {"ctrl", "shift"}, "\x1b[A"},
      {"enter is a carriage return", "enter", {}, "\r"},
      {"backspace is DEL", "backspace", {}, "\x7f"},
      {"delete", "delete", {}, "\x1b[3~"},
      {"space by name", "space", {}, " "},
      {"page down", "pgdn", {}, "\x1b[6~"},
      {"f1", "f1", {}, "\x1bOP"},
      {"f5 ignores alt", "F5", {"alt"}, "\x1b[15~"},
      {"f12", "f12", {}, "\x1b[24~"},
      {"f0 is no key", "f0", {}, ""},
      {"f13 is no key", "f13", {}, ""},
      {"an unknown name", "insert", {}, ""},
      {"cmd means nothing to the encoder", "a", {"cmd"}, "a"},
      {"cmd with a named key", "left", {"cmd"}, "\x1b[D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodeVt(c.key, c.modifiers), c.bytes);
  }
}

TEST(EncodeVt, only_one_code_unit_without_any_modifier_is_text) {
  EXPECT_TRUE((KeyStroke{.key = "/"}).isText());
  EXPECT_TRUE((KeyStroke{.key = "\u00e9"}).isText()) << "two UTF-8 bytes, one UTF-16 unit";
  EXPECT_FALSE((KeyStroke{.key = "\U0001F600"}).isText()) << "a surrogate pair is two units";
  EXPECT_FALSE((KeyStroke{.key = "tab"}).isText());
  // Cmd adds nothing to the bytes, yet it is still a modifier, so the stroke is not text even
  // though it encodes like a bare "a".
  const KeyStroke commandA{.key = "a", .modifiers = {"cmd"}};
  EXPECT_FALSE(commandA.isText());
  EXPECT_EQ(encodeVt(commandA), encodeVt("a", {}));
}

}  // namespace
}  // namespace vessa
