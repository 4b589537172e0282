/*
 * Translates a character or key name with its modifiers into the bytes written to a terminal.
 * encodeVt tries its cases in a fixed order: Shift+Tab, a single character through characterKey,
 * the named keys, and last the function keys. Names are compared in lower case, while a single
 * character keeps the case it came with unless Shift or Ctrl changes it.
 */
#include "domain/terminal/key_stroke.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace vessa {
namespace {

constexpr char kEsc = '\x1b';

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kNamedKeys{{
    {"esc", "\x1b"},
    {"tab", "\t"},
    {"enter", "\r"},
    {"backspace", "\x7f"},
    {"delete", "\x1b[3~"},
    {"space", " "},
    {"up", "\x1b[A"},
    {"down", "\x1b[B"},
    {"right", "\x1b[C"},
    {"left", "\x1b[D"},
    {"home", "\x1b[H"},
    {"end", "\x1b[F"},
    {"pgup", "\x1b[5~"},
    {"pgdn", "\x1b[6~"},
}};

// F1 to F12.
constexpr std::array<std::string_view, 12> kFunctionKeys{
    "\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~", "\x1b[17~",
    "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~",
};

bool has(const std::vector<std::string>& modifiers, std::string_view name) {
  return std::find(modifiers.begin(), modifiers.end(), name) != modifiers.end();
}

std::string characterKey(std::string_view key, const std::vector<std::string>& modifiers) {
  std::string result;
  if (has(modifiers, "ctrl")) {
    // Ctrl maps @, A-Z, [, \, ], ^ and _ onto 0x00-0x1F; other characters
    // have no control form and go as they are. Shift means nothing here.
    const std::u16string unit = toUtf16(upperCaseText(key));
    const char16_t upper = unit.empty() ? 0 : unit.front();
    // The letter "c" becomes "C", which is 67, and 67 - 64 gives 0x03.
    if (upper >= 64 && upper <= 95) {
      result = std::string(1, static_cast<char>(upper - 64));
    } else if (key == " ") {
      // One zero byte, not an empty string: callers skip the write for an empty result, and the
      // length has to travel with the bytes.
      result = std::string(1, '\0');
    } else {
      result = std::string(key);
    }
  } else if (has(modifiers, "shift")) {
    result = upperCaseText(key);
  } else {
    result = std::string(key);
  }
  // Added last so that it combines with the other modifiers: Ctrl+Alt+C gives ESC followed by
  // 0x03.
  if (has(modifiers, "alt")) result.insert(result.begin(), kEsc);
  return result;
}

}  // namespace

bool KeyStroke::isText() const { return modifiers.empty() && utf16Length(key) == 1; }

std::string encodeVt(std::string_view key, const std::vector<std::string>& modifiers) {
  const std::string name = lowerCaseText(key);
  // Has to come before the table, whose tab entry takes no notice of Shift.
  if (name == "tab" && has(modifiers, "shift")) return "\x1b[Z";
  // Tested before the function keys and names, so "f" alone is a letter.
  if (utf16Length(key) == 1) return characterKey(key, modifiers);
  for (const auto& [known, bytes] : kNamedKeys) {
    if (name != known) continue;
    std::string result(bytes);
    if (has(modifiers, "alt")) result.insert(result.begin(), kEsc);
    return result;
  }
  // Function keys ignore every modifier, Alt included.
  if (name.size() >= 2 && name.front() == 'f') {
    int number = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data() + 1, end, number);
    // The digits must run to the end of the name. "f5" gives 5 and index 4; "f1x" stops early, and
    // "f0" and "f13" are out of range, so those three end in the empty result.
    if (error == std::errc() && stop == end && number >= 1 && number <= 12) {
      return std::string(kFunctionKeys[static_cast<std::size_t>(number - 1)]);
    }
  }
  return {};
}

}  // namespace vessa
