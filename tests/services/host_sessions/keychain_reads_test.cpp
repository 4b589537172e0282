// Host scripts that look for Claude's sign-in also ask the tmux server's
// keychain; on a host without one, that must leave the user's panes as
// they are: a pane left in view mode takes the keys typed into it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/agent_control/rate_limit_commands.h"
#include "domain/chat/model_probe/model_list_commands.h"
#include "services/host_sessions/tmux_host_test.h"

namespace vessa {
namespace {

class KeychainReadsTest : public test::TmuxHostTest {};

TEST_P(KeychainReadsTest, asking_the_tmux_server_for_the_keychain_leaves_the_users_panes_alone) {
  tmux().newSession("agent", "sleep 600");
  const std::vector<std::pair<std::string, std::string>> scripts = {
      {"usage", claudeUsageCommand()},
      {"models", modelListCommand(AgentBrand::claude)},
  };
  for (const auto& [name, script] : scripts) {
    const auto output = run(handle().run(script));
    EXPECT_NE(output.find("###ERR:no-token"), std::string::npos) << name << ": " << output;
    EXPECT_EQ(tmux().tmuxOrThrow({"display-message", "-p", "-t", "agent", "#{pane_in_mode}"}), "0\n") << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, KeychainReadsTest, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
