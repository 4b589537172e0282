/*
 * Checks how a chunk of terminal input changes the line being typed, and whether an Enter in it
 * asks for a launch or commits a command. The expected values are the line, the launch flag and
 * the committed flag, in that order.
 */
#include "domain/launcher/draft_terminal_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(DraftTerminalInput, follows_the_typed_line_and_tells_a_launch_from_a_command) {
  struct Case {
    const char* name;
    std::string line;
    std::string chunk;
    bool committed;
    DraftTerminalInput expected;
  };
  // In "\rls\rmore" the first Enter finds an empty line and asks for a launch, "ls" is typed, the
  // second Enter commits it, and "more" is ignored. Some literals are split because a hex escape
  // would otherwise swallow the letters a to f that follow it.
  const std::vector<Case> cases = {
      {"Enter after a command", "ls", "\r", false, {"ls", false, true}},
      {"Enter on an empty line", "", "\r", false, {"", true, false}},
      {"Enter on blanks", "  ", "\n", false, {"  ", true, false}},
      {"an arrow key", "ls", "\x1b[A", false, {"ls", false, false}},
      {"escape and another character", "ls", "\x1bx", false, {"ls", false, false}},
      {"a long sequence", "ls", "\x1b[1;5Cx", false, {"lsx", false, false}},
      {"control-W", "git  status  ", "\x17", false, {"git", false, false}},
      {"control-W on blanks", "   ", "\x17", false, {"   ", false, false}},
      {"backspace on an empty line", "", "\x7f", false, {"", false, false}},
      {"backspace over a two-byte character", "caf\xc3\xa9", "\x08", false, {"caf", false, false}},
      {"control-C and control-U", "rm -rf", "\x03" "ab\x15" "cd", false, {"cd", false, false}},
      {"other controls", "a", "\x01\x02", false, {"a", false, false}},
      {"a launch, then a command", "", "\rls\rmore", false, {"ls", true, true}},
      {"already committed", "ls", "\rpwd\r", true, {"ls", false, true}},
      {"text after an escape keeps its whole character", "", "\x1b\xc3\xa9z", false, {"z", false, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reduceDraftTerminalInput(c.line, c.chunk, c.committed), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace vessa
