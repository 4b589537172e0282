// Menus read from panes as the application gets them: the candidate capture
// run on a host, its blocks assembled, then each pane's menu detected.

#include <gtest/gtest.h>

#include "domain/host_sessions/tmux_probes.h"
#include "domain/observation/agent_prompt_detect.h"
#include "services/host_sessions/tmux_script_test.h"

namespace vessa {
namespace {

using PromptProbeCapture = test::TmuxScriptTest;

// "#" and "\" are what the capture escapes; a menu holding them must come
// back as the agent drew it.
constexpr const char* kMenuAgent =
    "printf 'Which language?\\n'; "
    "printf '\\342\\235\\257 1. C# (dotnet)\\n'; "
    "printf '  2. F# \\\\ OCaml\\n\\n'; "
    "printf 'Enter to select\\n'; "
    "exec sleep 600";

TEST_P(PromptProbeCapture, menu_labels_with_escaped_characters_are_read_as_drawn) {
  tmux().newSession("vc-lang0001", kMenuAgent);
  idleShell("vc-idle0001");
  ASSERT_TRUE(tmux().waitForPane("=vc-lang0001:", [](const std::string& text) {
    return text.find("Enter to select") != std::string::npos;
  }));
  const std::vector<CaptureCandidate> candidates = {{"lang-id", "vc-lang0001"}, {"idle-id", "vc-idle0001"}};

  const auto blocks = parseCandidateCaptureBlocks(runScript(candidateCaptureCommand(candidates)), candidates);
  const auto output = assembleCandidateCaptureOutput(candidates, blocks);
  const auto menus = parsePromptProbeOutput(output);
  ASSERT_EQ(menus.size(), 2u) << output;
  EXPECT_EQ(menus.at("idle-id"), std::nullopt) << "a captured pane without a menu";
  const auto& menu = menus.at("lang-id");
  ASSERT_TRUE(menu) << output;
  EXPECT_EQ(menu->question, "Which language?");
  ASSERT_EQ(menu->options.size(), 2u);
  EXPECT_EQ(menu->options[0].label, "C# (dotnet)");
  EXPECT_EQ(menu->options[1].label, "F# \\ OCaml");
  EXPECT_EQ(menu->selectedIndex(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Routes, PromptProbeCapture, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
