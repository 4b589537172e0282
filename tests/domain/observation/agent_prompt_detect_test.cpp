/*
 * Tests how a captured terminal pane is turned into a menu with a question, options and a cursor,
 * and how that menu is answered with key presses. A table of panes covers what counts as a menu
 * and what merely looks like one. Single tests add descriptions, form progress, the size of the
 * search window, probe output for several panes and dialogs that block input. Colour codes and box
 * lines are part of the input, because they occur in real captures.
 */
#include "domain/observation/agent_prompt_detect.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

struct Expected {
  std::optional<std::string> question;
  std::vector<std::string> labels;
  std::size_t selectedIndex = 0;
};

struct PaneCase {
  const char* name;
  std::string pane;
  std::optional<Expected> menu;
};

void PrintTo(const PaneCase& value, std::ostream* out) { *out << value.name; }

class PaneMenuDetection : public ::testing::TestWithParam<PaneCase> {};

TEST_P(PaneMenuDetection, reads_the_menu_or_none) {
  const PaneCase& c = GetParam();
  const auto menu = detectAgentPrompt(c.pane);
  // Must be an ASSERT: the lines after it dereference both optionals once the early return has
  // dealt with the case of no menu.
  ASSERT_EQ(menu.has_value(), c.menu.has_value());
  if (!menu) return;
  EXPECT_EQ(menu->question, c.menu->question);
  std::vector<std::string> labels;
  for (const auto& option : menu->options) labels.push_back(option.label);
  EXPECT_EQ(labels, c.menu->labels);
  EXPECT_EQ(menu->selectedIndex(), c.menu->selectedIndex);
  // selectedIndex() alone would not reveal a second option marked as selected.
  EXPECT_EQ(std::count_if(menu->options.begin(), menu->options.end(), [](const auto& o) { return o.selected; }),
            1);
}

// Key hint below a live menu. Some panes in the table count as a menu just because this line is
// present.
const std::string kHint = "Enter to select · ↑/↓ to navigate · Esc to cancel\n";
// Status line that belongs to the normal input box; below a list it shows that the list is old
// text and not an open menu.
const std::string kFooter = "  ⏵⏵ bypass permissions on (shift+tab to cycle)\n";

// Without a ❯ mark, a highlighted line can serve as the cursor, but this takes the key hint and
// exactly one such line: two bold lines give no menu, nor does one without the hint. An unnumbered
// "Chat about this" after the numbers is still an option, while a long line starting with "Type
// something" is prose and ends the list. Box borders and a preview column to the right are cut
// from the labels. The login screen has no list at all and yields a single "Continue" option.
INSTANTIATE_TEST_SUITE_P(
    Panes, PaneMenuDetection,
    ::testing::Values(
        PaneCase{"numbered_with_cursor_on_second",
                 "Do you want to proceed?\n  1. Yes\n❯ 2. No, tell Claude\n\n" + kHint,
                 Expected{"Do you want to proceed?", {"Yes", "No, tell Claude"}, 1}},
        PaneCase{"composer_below_vetoes", "Do you want to proceed?\n  1. Yes\n❯ 2. No\n\n" + kFooter, std::nullopt},
        PaneCase{"bold_line_is_the_cursor_with_strong_hint",
                 "Pick one\n  1. Red\n\x1b[1m  2. Green\x1b[0m\n  3. Blue\n" + kHint,
                 Expected{"Pick one", {"Red", "Green", "Blue"}, 1}},
        PaneCase{"two_bold_lines_without_mark", "Pick one\n\x1b[1m  1. Red\x1b[0m\n\x1b[1m  2. Green\x1b[0m\n" + kHint,
                 std::nullopt},
        PaneCase{"bold_without_strong_hint", "Pick one\n  1. Red\n\x1b[7m  2. Green\x1b[0m\n", std::nullopt},
        PaneCase{"boxed_menu_with_preview_column",
                 "╭──────────────╮\n│ Which file?  │\n│ ❯ 1. a.txt   │  │ preview\n│   2. b.txt   │\n╰──────────────╯\n" +
                     kHint,
                 Expected{"Which file?", {"a.txt", "b.txt"}, 0}},
        PaneCase{"chat_about_this_after_numbers",
                 "Which approach?\n❯ 1. Rewrite\n  2. Patch\n  Chat about this\n" + kHint,
                 Expected{"Which approach?", {"Rewrite", "Patch", "Chat about this"}, 0}},
        PaneCase{"long_type_something_is_no_option",
                 "Which approach?\n❯ 1. Rewrite\n  2. Patch\nType something here that is far too long to be one\n",
                 std::nullopt},
        PaneCase{"bulleted_with_cursor",
                 "Select a model\n  ● opus\n  - sonnet\n  - haiku\n" + kHint,
                 Expected{"Select a model", {"opus", "- sonnet", "- haiku"}, 0}},
        PaneCase{"bulleted_cursor_in_the_middle",
                 "Theme?\n  - dark\n  › light\n  - system\n" + kHint,
                 Expected{"Theme? - dark", {"light", "- system"}, 0}},
        PaneCase{"transcript_list_above_live_composer",
                 "Plan:\n  1. read\n❯ 2. write\n> \n" + kFooter + "  ? for shortcuts\n", std::nullopt},
        PaneCase{"interrupted_list_is_no_menu", "  1. one\n❯ 2. two\nSome prose that ends the list\n", std::nullopt},
        PaneCase{"empty_pane", "", std::nullopt},
        PaneCase{"login_screen",
                 " Welcome to Claude Code\n\n Login successful. \n\n Press Enter to continue…\n\n\n",
                 Expected{"Login successful.", {"Continue"}, 0}},
        PaneCase{"login_screen_with_composer",
                 " Welcome to Claude Code\n Login successful.\n" + kFooter + " Press Enter to continue…\n",
                 std::nullopt}));

TEST(AgentPromptDetect, indented_lines_become_the_options_description) {
  const auto menu = detectAgentPrompt("Allow?\n❯ 1. Yes\n    runs the build\n    and the tests\n  2. No\n" + kHint);
  ASSERT_TRUE(menu);
  // Both indented lines are joined with one space. The next numbered line ends the description, so
  // the second option has none.
  EXPECT_EQ(menu->options[0].description, "runs the build and the tests");
  EXPECT_EQ(menu->options[1].description, std::nullopt);
}

TEST(AgentPromptDetect, tab_bar_gives_the_form_progress) {
  const auto menu =
      detectAgentPrompt("← ☒ Scope  ☐ Tests  ✔ Submit →\n\nWhich tests?\n❯ 1. Unit\n  2. All\n" + kHint);
  ASSERT_TRUE(menu && menu->progress);
  // Submit is a button of the form and not a question, so it is left out of the labels. Scope is
  // ticked and Tests is open, which makes index 1 the current one.
  EXPECT_EQ(menu->progress->labels, (std::vector<std::string>{"Scope", "Tests"}));
  EXPECT_EQ(menu->progress->answered, (std::vector<bool>{true, false}));
  EXPECT_EQ(menu->progress->currentIndex(), 1u);
  EXPECT_EQ(menu->question, "Which tests?");
}

TEST(AgentPromptDetect, window_ends_at_the_last_non_blank_line_and_holds_sixty) {
  std::string pane = "Choose\n❯ 1. first\n  2. second\n";
  // A hundred hint lines fill the default window of 60 and push the menu out of it. A window of
  // 200 holds the whole pane of 103 lines.
  for (int i = 0; i < 100; ++i) pane += "  " + kHint;
  EXPECT_FALSE(detectAgentPrompt(pane)) << "the menu lies above the last 60 lines";
  EXPECT_TRUE(detectAgentPrompt(pane, 200));
  // Eighty blank lines at the end do not use up the window, as they would if it were counted from
  // the bottom of the pane.
  EXPECT_TRUE(detectAgentPrompt("Choose\n❯ 1. first\n  2. second\n" + kHint + std::string(80, '\n')));
}

TEST(AgentPromptDetect, keys_move_the_cursor_then_confirm) {
  // The arguments are the current and the wanted index, so going from 1 to 0 takes one Up. Enter
  // comes last even when the cursor is already there.
  EXPECT_EQ(keysToSelect(1, 0), (std::vector<std::string>{"Up", "Enter"}));
  EXPECT_EQ(keysToSelect(0, 2), (std::vector<std::string>{"Down", "Down", "Enter"}));
  EXPECT_EQ(keysToSelect(3, 3), (std::vector<std::string>{"Enter"}));
}

TEST(AgentPromptDetect, option_roles_from_labels) {
  EXPECT_EQ(promptOptionRole("Type something."), AgentPromptOptionRole::typeText);
  EXPECT_EQ(promptOptionRole("Chat about this"), AgentPromptOptionRole::chat);
  EXPECT_EQ(promptOptionRole("Yes"), AgentPromptOptionRole::normal);
}

TEST(AgentPromptDetect, probe_output_keeps_captured_panes_without_menus) {
  // Text before the first marker belongs to no pane, and a marker with an empty id or without a
  // line end gives no entry. That leaves abc and def.
  const auto parsed = parsePromptProbeOutput(
      "noise\n###VC_PROMPT_PROBE:abc\nplain shell\n###VC_PROMPT_PROBE:def\nQ?\n❯ 1. a\n  2. b\n" + kHint +
      "###VC_PROMPT_PROBE:\nno id\n###VC_PROMPT_PROBE:no-newline");
  ASSERT_EQ(parsed.size(), 2u);
  // The entry exists but is empty, so a caller can tell a pane that was captured without a menu
  // from one that is not in the output.
  EXPECT_EQ(parsed.at("abc"), std::nullopt);
  ASSERT_TRUE(parsed.at("def"));
  EXPECT_EQ(parsed.at("def")->options.size(), 2u);
}

TEST(AgentPromptDetect, blocking_dialogs) {
  EXPECT_TRUE(paneShowsBlockingDialog("Q?\n❯ 1. a\n  2. b\n" + kHint));
  // Hook review dialogs have no numbered options and are recognised by two phrases together, a
  // review notice and a key prompt. Box lines and dim text must not hide them, and the key prompt
  // alone, further down, is not enough.
  EXPECT_TRUE(paneShowsBlockingDialog("│ 1 hook needs review │\n│ Press t to trust │\n"));
  EXPECT_TRUE(paneShowsBlockingDialog("╭──╮\n│ Trust project hooks: review required │\n│ Press t to trust │\n"));
  EXPECT_TRUE(paneShowsBlockingDialog("Hooks need review\n\x1b[2mPress enter to confirm\x1b[0m\n"));
  EXPECT_FALSE(paneShowsBlockingDialog("Press t to trust\n"));
  EXPECT_FALSE(paneShowsBlockingDialog("$ ls\nfile\n"));
}

TEST(AgentPromptDetect, live_question_block_ids) {
  // Without a request id the block keeps one fixed id; with one, the suffix keeps several open
  // questions apart.
  EXPECT_EQ(liveQuestionBlockId(std::nullopt), "live-question");
  EXPECT_EQ(liveQuestionBlockId("r1"), "live-question:r1");
}

}  // namespace
}  // namespace vessa
