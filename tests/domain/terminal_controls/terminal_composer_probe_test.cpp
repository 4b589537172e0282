/*
 * Runs two tables of terminal rows through the composer probes. The first gives one row and a
 * cursor column to promptContentColumn and terminalComposerHasInput, so the column where the
 * prompt's content starts and the verdict on typed input are checked side by side. The second
 * gives codexComposerText the screen, the rows down to the cursor's row and the cursor column, and
 * expects the composer's text or nothing. Rows are UTF-32, so columns in these cases are code
 * point indexes, while the text returned is UTF-8.
 */
#include "domain/terminal_controls/terminal_composer_probe.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(TerminalComposerProbeTest, typed_input_is_what_stands_before_the_cursor_after_a_prompt_marker) {
  struct Case {
    const char* name;
    std::u32string line;
    long cursorColumn;
    // Empty when the row does not begin with a prompt marker; input is then expected whatever the
    // cursor column.
    std::optional<long> contentColumn;
    bool hasInput;
  };
  // In "│ > " the border is column 0, the marker 2 and its blank 3, so content starts at 4. A
  // cursor at 4 has nothing typed before it; at 5 it has.
  const std::vector<Case> cases = {
      {"border, blank and > with the cursor at 4", U"│ > ", 4, 4, false},
      {"the same line with a character typed", U"│ > a", 5, 4, true},
      {"no prompt marker: input is assumed", U"$ ls", 1, std::nullopt, true},
      {"an empty line", U"", 0, std::nullopt, true},
      {"blanks and borders only", U"  ┃ | │  ", 3, std::nullopt, true},
      {"Claude's marker in its box", U"│ ❯ fix it", 10, 4, true},
      {"Claude's empty box", U"│ ❯ ", 4, 4, false},
      {"Codex's marker at the start", U"› ", 2, 2, false},
      {"Codex with typed text", U"› fix", 5, 2, true},
      {"a chevron after indentation", U"    » x", 7, 6, true},
      {"a triangle marker", U"▶ ", 2, 2, false},
      {"the marker is only looked for first", U"x > ", 4, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(promptContentColumn(c.line), c.contentColumn);
    EXPECT_EQ(terminalComposerHasInput(c.line, c.cursorColumn), c.hasInput);
  }
}

// The prompt row "› fix it" with the cursor at 8 gives text in the first case below, but gives
// none while this menu is on the screen.
const std::string kMenuScreen =
    "Allow this command?\n  1. Yes\n❯ 2. No, tell Codex\n\nEnter to select · ↑/↓ to navigate · Esc to cancel\n";

TEST(TerminalComposerProbeTest, the_codex_box_is_read_from_its_marker_down_to_the_cursor) {
  struct Case {
    const char* name;
    std::string screen;
    // Top to bottom, with the cursor's row last. The results drop trailing blanks from a row and
    // join rows with line feeds, so blank rows in between are kept.
    std::vector<std::u32string> rowsToCursor;
    long cursorColumn;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"typed text after the marker", "› fix it", {U"output", U"› fix it   "}, 8, "› fix it"},
      {"the chevron marker", "» fix", {U"» fix"}, 5, "» fix"},
      {"a prompt over two rows", "", {U"› first line  ", U"  second   "}, 8, "› first line\n  second"},
      {"a marker nine rows up is out of reach",
       "",
       {U"› far", U"", U"", U"", U"", U"", U"", U"", U"", U"x"},
       1,
       std::nullopt},
      {"a marker eight rows up is in reach",
       "",
       {U"› near", U"", U"", U"", U"", U"", U"", U"", U"x"},
       1,
       "› near\n\n\n\n\n\n\n\nx"},
      {"the cursor at column 2 on the marker row", "", {U"› "}, 2, std::nullopt},
      {"only the marker after trimming", "", {U"› ", U"  "}, 0, std::nullopt},
      {"no marker near the cursor", "", {U"$ ls", U"a b"}, 3, std::nullopt},
      {"a marker without its blank", "", {U"›fix"}, 4, std::nullopt},
      {"an approval menu blocks the screen", kMenuScreen, {U"› fix it"}, 8, std::nullopt},
      {"no rows", "", {}, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codexComposerText(c.screen, c.rowsToCursor, c.cursorColumn), c.text);
  }
}

}  // namespace
}  // namespace vessa
