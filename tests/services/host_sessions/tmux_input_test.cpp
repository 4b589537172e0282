#include "services/host_sessions/tmux_input.h"

#include <gtest/gtest.h>

#include "core/io/shell_quote.h"
#include "services/host_sessions/tmux_host_test.h"
#include "support/fake_agent.h"

namespace vessa {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class TmuxInputTest : public test::TmuxHostTest {
 protected:
  // A fake agent in session `name`, ready for input.
  std::filesystem::path startAgent(const std::string& name) {
    auto transcript = home() / (name + ".jsonl");
    tmux().newSession(
        name, shellQuote(test::fakeAgentBinary().string()) + " --transcript " + shellQuote(transcript.string()));
    EXPECT_TRUE(waitForPane(name, "│ ❯"));
    return transcript;
  }
  bool waitForPane(const std::string& name, const std::string& part) {
    std::string screen;
    bool seen = tmux().waitForPane(
        "=" + name + ":", [&](const auto& s) { return contains(s, part); }, std::chrono::seconds(10), &screen);
    EXPECT_TRUE(seen) << "no \"" << part << "\" in:\n" << screen;
    return seen;
  }
};

TEST_P(TmuxInputTest, text_keys_and_enter_reach_the_agent_even_from_copy_mode) {
  auto transcript = startAgent("vc-input");
  tmux().tmuxOrThrow({"copy-mode", "-t", "=vc-input:"});
  const std::string text = "it's ✓ $HOME `x`\nsecond line";
  run(sendText(sharedHandle(), "vc-input", text));
  ASSERT_TRUE(waitForPane("vc-input", "│   second line"));
  EXPECT_TRUE(contains(tmux().capturePane("=vc-input:"), "│ ❯ it's ✓ $HOME `x`"));
  EXPECT_TRUE(tmux().bufferNames().empty());

  tmux().tmuxOrThrow({"copy-mode", "-t", "=vc-input:"});
  run(submit(sharedHandle(), "vc-input"));
  ASSERT_TRUE(waitForPane("vc-input", "• it's ✓"));
  EXPECT_EQ(test::fakeAgentPrompts(transcript), std::vector<std::string>{text});

  // Key names, not literal text: BSpace takes back the x.
  run(sendKeys(sharedHandle(), "vc-input", {"x", "BSpace", "y"}));
  ASSERT_TRUE(waitForPane("vc-input", "│ ❯ y"));
  run(sendKeys(sharedHandle(), "vc-input", {}));
  EXPECT_TRUE(contains(run(capturePane(sharedHandle(), "vc-input")), "│ ❯ y"));
}

TEST_P(TmuxInputTest, a_missing_session_is_never_reached_through_a_longer_name) {
  auto transcript = startAgent("vc-inputx");
  run(sendText(sharedHandle(), "vc-input", "lost"));
  run(submit(sharedHandle(), "vc-input"));
  EXPECT_EQ(run(capturePane(sharedHandle(), "vc-input")), "");
  EXPECT_FALSE(contains(tmux().capturePane("=vc-inputx:"), "lost"));
  EXPECT_TRUE(test::fakeAgentPrompts(transcript).empty());
}

INSTANTIATE_TEST_SUITE_P(Routes, TmuxInputTest, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
