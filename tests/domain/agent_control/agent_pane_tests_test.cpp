/*
 * Checks the decisions made from the captured text of a terminal pane: whether a pasted prompt has
 * arrived in the composer, whether a resume failed, and whether an agent's interface or a plain
 * shell is on screen. The paste checks work together: pasteEchoNeedle() shortens a prompt to a
 * tail without whitespace, activeComposerContains() looks for that tail, and
 * activeComposerHoldsText() demands the full text. Dropping whitespace makes them independent of
 * where the terminal wraps a line.
 */
#include "domain/agent_control/agent_pane_tests.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// Characters are counted, not bytes: é takes two bytes in UTF-8, yet sixteen of them are kept. In
// the fourth case 21 letters remain after the space is dropped, so the first five go.
TEST(AgentPaneTests, the_paste_needle_is_the_last_sixteen_characters_without_whitespace) {
  const std::pair<const char*, const char*> cases[] = {
      {"fix the\n  bug now", "fixthebugnow"},
      {"  \n\t ", ""},
      {"one two three four five six", "threefourfivesix"},
      {"abcdefghij klmnopqrstu", "fghijklmnopqrstu"},
      {"ééééééééé ééééééééé", "éééééééééééééééé"},
  };
  for (const auto& [text, needle] : cases) EXPECT_EQ(pasteEchoNeedle(text), needle) << text;
}

TEST(AgentPaneTests, only_the_last_composer_counts_for_the_echo) {
  const std::string pane =
      "│ ❯ run the tests\n"
      "• run the tests\n"
      "╭──────╮\n"
      "│ › write the docs please\n"
      "│\n"
      "╰──────╯\n";
  EXPECT_TRUE(activeComposerContains(pane, pasteEchoNeedle("write the docs please")));
  EXPECT_FALSE(activeComposerContains(pane, pasteEchoNeedle("run the tests")));
  // Blank text gives an empty needle, which must not match although every string contains the
  // empty string.
  EXPECT_FALSE(activeComposerContains(pane, pasteEchoNeedle(" \n ")));
  EXPECT_FALSE(activeComposerContains("no prompt here\nwrite the docs", "writethedocs"));
  // The box's bars do not split a text wrapped over its lines.
  const std::string wrapped = "╭──────╮\n│ ❯ fix the parser │\n│   and its tests  │\n╰──────╯\nits tests\n";
  // The needle is arseranditstests, which spans both lines and is found only if the bars between
  // them are dropped.
  EXPECT_TRUE(activeComposerContains(wrapped, pasteEchoNeedle("fix the parser\nand its tests")));
  // The needle itstestsitstests would need the footer's "its tests" joined to the one inside the
  // box.
  EXPECT_FALSE(activeComposerContains(wrapped, pasteEchoNeedle("its tests its tests"))) << "the footer counted";
}

TEST(AgentPaneTests, a_composer_holds_a_text_only_when_it_holds_all_of_it) {
  // Surrounds the composer with an earlier prompt and a footer, so both must be ignored. A text of
  // several lines has to bring its own bars for the lines after the first.
  const auto box = [](const std::string& lines) {
    return "Fake agent ready\n• earlier prompt\n╭──────╮\n│ ❯ " + lines + "\n╰──────╯\n? for shortcuts\n";
  };
  struct Case {
    std::string pane;
    std::string text;
    bool holds;
  };
  // The needle fixthebug also occurs in "please fix the bug", so finding it would not be enough
  // here. Blank text is not held even by an empty composer.
  const Case cases[] = {
      {box("fix the bug"), "fix the bug", true},
      {box("fix the\n│   bug"), "fix the\nbug", true},
      {box("fix the bug │"), "  fix the bug\n", true},
      // Another text that only ends alike: pasting is what it needs.
      {box("please fix the bug"), "fix the bug", false},
      {box("fix the"), "fix the bug", false},
      {box(""), "fix the bug", false},
      {box(""), " \n ", false},
      {"no composer\nfix the bug", "fix the bug", false},
      // A rule ends the composer; what follows is the footer.
      {"────\n❯ fix the bug\n────\n  fix the bug", "fix the bug", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(activeComposerHoldsText(c.pane, c.text), c.holds) << c.pane << "\n/" << c.text;
  }
}

TEST(AgentPaneTests, a_resume_failure_counts_only_in_the_last_five_lines) {
  // The sixth case has exactly five lines, with the error on the first; one more line pushes it
  // out of reach. The newline at the end does not start another line. A message broken over two
  // lines is still recognised.
  const std::pair<const char*, bool> cases[] = {
      {"$ claude --resume x\nNo saved session found\n$ ", true},
      {"sh: 1: claude: command not found\n", true},
      {"Failed to resume\n session abc\n", true},
      {"Session abc already has an\nactive writer\n", true},
      {"This session is running as a background agent\n", true},
      {"Error: no conversation\na\nb\nc\nd\n", true},
      {"Error: no conversation\na\nb\nc\nd\ne\n", false},
      {"  Error: inside\n\n\n\n", true},
      {"Fake agent ready\n│ ❯ \n", false},
  };
  for (const auto& [pane, failed] : cases) EXPECT_EQ(paneShowsResumeFailure(pane), failed) << pane;
}

TEST(AgentPaneTests, the_agent_interface_is_told_from_a_shell) {
  struct Case {
    const char* pane;
    AgentKind agent;
    bool tui;
  };
  // The verdict depends on the agent: "❯ ls" passes for claude but not for grok, which needs signs
  // of its own such as a shortcut hint or a model line. Its title alone is not enough when a shell
  // prompt follows. For codex a bare › needs a model line below it, while a drawn box suffices.
  const Case cases[] = {
      {"user@host:~$ ls\nfile\nuser@host:~$ ", AgentKind::claude, false},
      {"╭────╮\n│ ❯ \n╰────╯", AgentKind::codex, true},
      {"❯ ls\n", AgentKind::claude, true},
      {"❯ ls\n", AgentKind::grok, false},
      {"Claude Code v2\n› ", AgentKind::claude, true},
      {"› \n  gpt-5.5 high · ~/work\n", AgentKind::codex, true},
      {"› \n  plain text\n", AgentKind::codex, false},
      {"Grok Build\nType a message...\n", AgentKind::grok, true},
      {"Ctrl+x:shortcuts", AgentKind::grok, true},
      {"❯ hello\nGrok 4.5 (high)\n", AgentKind::grok, true},
      {"❯ hi\nminimal · /help\n", AgentKind::grok, true},
      {"Grok Build\n$ ", AgentKind::grok, false},
  };
  for (const auto& c : cases) EXPECT_EQ(looksLikeAgentTui(c.pane, c.agent), c.tui) << c.pane;
}

}  // namespace
}  // namespace vessa
