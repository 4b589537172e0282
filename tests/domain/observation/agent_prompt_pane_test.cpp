#include <gtest/gtest.h>

#include "domain/observation/agent_prompt_detect.h"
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
  const bool drawn = tmux.waitForPane(
      "vc-menu0001", [](const std::string& text) { return text.find("to navigate") != std::string::npos; },
      std::chrono::seconds(10), &pane);
  ASSERT_TRUE(drawn) << pane;

  const std::string withEscapes = tmux.tmuxOrThrow({"capture-pane", "-p", "-e", "-t", "vc-menu0001"});
  const auto menu = detectAgentPrompt(withEscapes);
  ASSERT_TRUE(menu) << withEscapes;
  EXPECT_EQ(menu->question, "Do you want to proceed?");
  ASSERT_EQ(menu->options.size(), 3u);
  EXPECT_EQ(menu->options[0].label, "Yes");
  EXPECT_EQ(menu->options[1].label, "Yes, and do not ask again");
  EXPECT_EQ(menu->options[2].label, "No, and tell Claude what to do differently");
  EXPECT_EQ(menu->selectedIndex(), 1u);
  EXPECT_EQ(keysToSelect(menu->selectedIndex(), 2), (std::vector<std::string>{"Down", "Enter"}));

  // Plain capture loses the highlight: nothing tells the cursor, so no menu.
  EXPECT_FALSE(detectAgentPrompt(tmux.capturePane("vc-menu0001")));
}

}  // namespace
}  // namespace vessa
