/*
 * Runs detectAgentPrompt against panes drawn by a real tmux server, so that the text it reads has
 * passed through terminal rendering. One test draws a fixed menu from a shell script; the other
 * drives a fake agent whose menu moves and closes as keys arrive. In both, the pane is polled
 * until the expected drawing has appeared, because a program in tmux draws on its own time. Both
 * tests skip when tmux is not available.
 */
#include <gtest/gtest.h>

#include <thread>

#include "core/io/shell_quote.h"
#include "domain/observation/agent_prompt_detect.h"
#include "support/fake_agent.h"
#include "support/tmux_fixture.h"

namespace vessa {
namespace {

// An agent stand-in that draws a permission menu with the cursor line in
// reverse video and waits, as a real agent's pane looks to a capture.
constexpr const char* kMenuAgent =
    "printf 'Claude wants to run:\\n  make test\\n\\nDo you want to proceed?\\n'; "
    "printf '  1. Yes\\n'; "
    "printf '\\033[7m  2. Yes, and do not ask again\\033[0m\\n'; "
    "printf '  3. No, and tell Claude what to do differently\\n\\n'; "
    "printf 'Enter to select \\342\\206\\221/\\342\\206\\223 to navigate Esc to cancel\\n'; "
    "exec sleep 600";

TEST(AgentPromptPane, menu_drawn_in_a_tmux_pane_is_read_back) {
  if (!test::TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
  test::TmuxFixture tmux;
  tmux.newSession("vc-menu0001", kMenuAgent);
  std::string pane;
  // The awaited words stand in the last line the script prints, so the question and all three
  // options are on screen before the capture below.
  const bool drawn = tmux.waitForPane(
      "vc-menu0001", [](const std::string& text) { return text.find("to navigate") != std::string::npos; },
      std::chrono::seconds(10), &pane);
  ASSERT_TRUE(drawn) << pane;

  // The -e flag keeps the escape sequences in the captured text. The reverse video around option 2
  // is this menu's only cursor mark.
  const std::string withEscapes = tmux.tmuxOrThrow({"capture-pane", "-p", "-e", "-t", "vc-menu0001"});
  const auto menu = detectAgentPrompt(withEscapes);
  ASSERT_TRUE(menu) << withEscapes;
  EXPECT_EQ(menu->question, "Do you want to proceed?");
  ASSERT_EQ(menu->options.size(), 3u);
  EXPECT_EQ(menu->options[0].label, "Yes");
  EXPECT_EQ(menu->options[1].label, "Yes, and do not ask again");
  EXPECT_EQ(menu->options[2].label, "No, and tell Claude what to do differently");
  // Indexes count from zero, so the highlighted second option is 1. Going from 1 to 2 takes one
  // Down, and Enter then confirms.
  EXPECT_EQ(menu->selectedIndex(), 1u);
  EXPECT_EQ(keysToSelect(menu->selectedIndex(), 2), (std::vector<std::string>{"Down", "Enter"}));

  // Plain capture loses the highlight: nothing tells the cursor, so no menu.
  EXPECT_FALSE(detectAgentPrompt(tmux.capturePane("vc-menu0001")));
}

// Polls the pane, escapes kept, until a menu shows with its cursor on `choice`.
std::optional<AgentPromptMenu> menuWithCursorOn(const test::TmuxFixture& tmux, const std::string& target,
                                                std::size_t choice, std::string& pane) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The body runs before the deadline is checked, so `pane` holds at least one capture for the
  // caller's failure message.
  do {
    pane = tmux.tmuxOrThrow({"capture-pane", "-p", "-e", "-t", target});
    auto menu = detectAgentPrompt(pane);
    // A menu with its cursor elsewhere is not a failure yet: after a key is sent, the agent may
    // still show the old highlight, so polling goes on.
    if (menu && menu->selectedIndex() == choice) return menu;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

TEST(AgentPromptPane, fake_agents_menu_is_read_back_and_answered_with_its_keys) {
  if (!test::TmuxFixture::available()) GTEST_SKIP() << "tmux is not installed";
  test::TmuxFixture tmux;
  tmux.newSession("vc-menu0002", shellQuote(test::fakeAgentBinary().string()) + " --menu");
  std::string pane;
  auto menu = menuWithCursorOn(tmux, "vc-menu0002", 0, pane);
  ASSERT_TRUE(menu) << pane;
  EXPECT_EQ(menu->question, "Select a model");
  ASSERT_EQ(menu->options.size(), 2u);
  EXPECT_EQ(menu->options[0].label, "Large");
  EXPECT_EQ(menu->options[1].label, "Small");
  EXPECT_TRUE(menu->options[0].selected);
  EXPECT_FALSE(menu->options[1].selected);

  tmux.tmuxOrThrow({"send-keys", "-t", "vc-menu0002", "Down"});
  // Waiting for the redraw also settles the cursor on index 1, which the keysToSelect(1, 0) call
  // below takes as its starting point.
  ASSERT_TRUE(menuWithCursorOn(tmux, "vc-menu0002", 1, pane)) << "the highlight did not follow the cursor\n" << pane;

  for (const std::string& key : keysToSelect(1, 0)) tmux.tmuxOrThrow({"send-keys", "-t", "vc-menu0002", key});
  const auto closed = [](const std::string& text) { return text.find("Fake agent ready") != std::string::npos; };
  ASSERT_TRUE(tmux.waitForPane("vc-menu0002", closed, std::chrono::seconds(10), &pane)) << pane;
  // Checked only after the ready text has shown, since a capture taken sooner could still hold the
  // menu.
  EXPECT_FALSE(detectAgentPrompt(tmux.tmuxOrThrow({"capture-pane", "-p", "-e", "-t", "vc-menu0002"})));
}

}  // namespace
}  // namespace vessa
