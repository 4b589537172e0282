/*
 * Checks the reply given to a program that asks for the terminal's foreground (code 10) or
 * background (code 11). A reply needs exactly one argument, a question mark, and a known value for
 * the colour asked about; otherwise the result is std::nullopt.
 */
#include "terminal/terminal_color_query.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

// Colours are written as 0xAARRGGBB; the alpha byte does not appear in the replies.
constexpr std::uint32_t kDark = 0xFF1E1E2E;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kForeground = 0xFFCCCCCC;

TEST(TerminalColorQueryTest, answers_only_a_single_question_mark_for_a_known_colour) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::uint32_t> background;
    std::string code;
    std::optional<std::uint32_t> foreground;
    std::optional<std::string> reply;
  };
  // Replies carry 16 bits per channel, made by repeating the byte: 0x1E becomes 1e1e and 0x2E
  // becomes 2e2e.
  const std::vector<Case> cases = {
      {"foreground", {"?"}, kDark, "10", kForeground, "\x1b]10;rgb:cccc/cccc/cccc\x07"},
      {"dark background as it is", {" ? "}, kDark, "11", kForeground, "\x1b]11;rgb:1e1e/1e1e/2e2e\x07"},
      // 255 * 0.95 rounds to 242 (0xf2).
      {"light background reported darker", {"?"}, kWhite, "11", kForeground, "\x1b]11;rgb:f2f2/f2f2/f2f2\x07"},
      {"a colour being set, not asked", {"rgb:0000/0000/0000"}, kDark, "10", kForeground, std::nullopt},
      {"two arguments", {"?", "?"}, kDark, "10", kForeground, std::nullopt},
      {"no arguments", {}, kDark, "11", kForeground, std::nullopt},
      {"another code", {"?"}, kDark, "12", kForeground, std::nullopt},
      {"no foreground yet", {"?"}, kDark, "10", std::nullopt, std::nullopt},
      {"no background yet", {"?"}, std::nullopt, "11", kForeground, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(terminalColorQueryReply(c.args, c.background, c.code, c.foreground), c.reply) << c.name;
  }
}

}  // namespace
}  // namespace vessa
