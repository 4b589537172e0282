#include "domain/host_sessions/tmux_input.h"

#include <gtest/gtest.h>

#include "domain/agent_cli/agent_cli_profile.h"

namespace vessa {
namespace {

TEST(TmuxInputCommandsTest, every_input_command_leaves_copy_mode_first_and_names_its_session_exactly) {
  const std::string exit = "tmux send-keys -X -t '=vc-1:' cancel 2>/dev/null; ";
  EXPECT_EQ(leaveCopyModeCommand("vc-1"), exit);
  const std::pair<std::vector<std::string>, std::string> keys[] = {
      {{}, "true"},
      {{"Enter"}, exit + "tmux send-keys -t '=vc-1:' 'Enter'"},
      {{"Escape", "it's", "BSpace"},
       exit + "tmux send-keys -t '=vc-1:' 'Escape'; sleep 0.15; tmux send-keys -t '=vc-1:' 'it'\\''s'; sleep 0.15; "
              "tmux send-keys -t '=vc-1:' 'BSpace'"},
  };
  for (const auto& [names, command] : keys) EXPECT_EQ(sendKeysCommand(names, "vc-1"), agentPathPrefix() + command);
  EXPECT_EQ(submitCommand("vc-1"), agentPathPrefix() + exit + "tmux send-keys -t '=vc-1:' Enter");
  EXPECT_EQ(capturePaneCommand("vc-1"), agentPathPrefix() + "tmux capture-pane -p -t '=vc-1:' 2>/dev/null");
}

TEST(TmuxInputCommandsTest, pasted_text_travels_as_input_not_in_the_command) {
  auto paste = sendTextCommand("vc-1", "rm -rf 'x' $(boom)");
  EXPECT_EQ(paste.command, agentPathPrefix() +
                               "tmux send-keys -X -t '=vc-1:' cancel 2>/dev/null; tmux load-buffer -b "
                               "vcin - \\; paste-buffer -d -p -b vcin -t '=vc-1:'");
  EXPECT_EQ(paste.input, "rm -rf 'x' $(boom)");
}

}  // namespace
}  // namespace vessa
