#include "domain/host_sessions/tmux_launch.h"

#include <gtest/gtest.h>

#include "domain/agent_cli/agent_cli_profile.h"

namespace vessa {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(TmuxLaunchTest, agent_session_names_take_eight_characters_that_tmux_keeps) {
  const std::pair<std::string, std::string> cases[] = {
      {"0b6f9c1e-5d2a-4b7e-9a61-2f3c4d5e6f70", "vc-0b6f9c1e"},
      {"abc1234", "vc-abc1234"},
      {"", "vc-"},
      {"a.b:c d'e$f", "vc-a_b_c_d_"},
      {"\xC3\xA9"
       "1234567xyz",
       "vc-_1234567"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(agentSessionName(id), name) << id;
}

TEST(TmuxLaunchTest, ensure_creates_the_session_only_when_missing_and_writes_the_binding_either_way) {
  TmuxAgentBinding binding{"claude",       "sess",       std::nullopt, std::nullopt,
                           "/home/u/it's", std::nullopt, std::nullopt, std::nullopt};
  auto launch = ensureAgentSessionCommand(
      "claude --resume x", ColorSeed{"rgb:ffff/ffff/ffff", "rgb:0000/0000/0000"}, "/home/u/it's", "vc-sess",
      {.binding = binding, .initialPrompt = "  -v please  ", .screenAccessToken = "secret-token"});
  const auto& command = launch.command;
  const auto bind = setAgentBindingCommand(binding, "vc-sess");
  EXPECT_EQ(command.rfind(agentPathPrefix() + "if tmux has-session -t '=vc-sess' 2>/dev/null; then " + bind +
                              "; else tmux new -d -s 'vc-sess' -c '/home/u/it'\\''s' \\; set -t 'vc-sess' mouse on "
                              "\\; set -t 'vc-sess' status off && { " + bind + "; command -v script",
                          0),
            0u)
      << "bound before the agent is typed in, whether the session is new or not";
  EXPECT_TRUE(contains(command, "tmux load-buffer -b 'vclaunch-vc-sess' -; tmux send-keys -t '=vc-sess:' "));
  EXPECT_TRUE(command.ends_with(" C-m; }; fi")) << "nothing overwrites the binding once the agent runs";
  EXPECT_TRUE(contains(command, "@vessa_project_path '/home/u/it'\\''s'"));
  // The secret and the prompt travel in the launch script only.
  EXPECT_FALSE(contains(command, "secret-token"));
  EXPECT_FALSE(contains(command, "please"));
  EXPECT_EQ(launch.input, agentLaunchScript("export VESSALINK_SESSION_TOKEN='secret-token'; claude --resume x -- "
                                            "'-v please'"));
}

TEST(TmuxLaunchTest, launch_line_takes_profile_token_and_prompt_in_order) {
  const AgentCliProfile profile{"work", AgentCliKind::codex, "Work", "/home/u/.codex-work", false};
  struct Case {
    std::optional<std::string> prompt;
    std::optional<AgentCliProfile> profile;
    std::optional<std::string> token;
    std::string agentLine;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "codex"},
      {"   ", std::nullopt, std::nullopt, "codex"},
      {"fix it's bug", profile, std::nullopt, "export CODEX_HOME='/home/u/.codex-work'; codex 'fix it'\\''s bug'"},
      {"-x", profile, "t",
       "export CODEX_HOME='/home/u/.codex-work'; export VESSALINK_SESSION_TOKEN='t'; codex -- '-x'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agentLine);
    auto launch =
        ensureAgentSessionCommand("codex", std::nullopt, std::nullopt, "vc-1",
                                  {.initialPrompt = c.prompt, .profile = c.profile, .screenAccessToken = c.token});
    EXPECT_EQ(launch.input, agentLaunchScript(c.agentLine));
    EXPECT_FALSE(contains(launch.command, "command -v script"));
    EXPECT_FALSE(contains(launch.command, " -c "));
    EXPECT_FALSE(contains(launch.command, "set-option"));
  }
}

TEST(TmuxLaunchTest, binding_writes_only_options_with_values_in_their_order) {
  TmuxAgentBinding full{"pi", "s", "r", "l", "/p", "prof", "omp", "plan"};
  EXPECT_EQ(setAgentBindingCommand(full, "vc-x"),
            agentPathPrefix() +
                "tmux set-option -t '=vc-x:' @vessa_managed '1' 2>/dev/null; "
                "tmux set-option -t '=vc-x:' @vessa_agent 'pi' 2>/dev/null; "
                "tmux set-option -t '=vc-x:' @vessa_permission 'plan' 2>/dev/null; "
                "tmux set-option -t '=vc-x:' @vessa_session_id 's' 2>/dev/null; "
                "tmux set-option -t '=vc-x:' @vessa_runtime_id 'r' 2>/dev/null; "
                "tmux set-option -t '=vc-x:' @vessa_launch_id 'l' 2>/dev/null; "
                "tmux set-option -t '=vc-x:' @vessa_project_path '/p' 2>/dev/null; "
                "tmux set-option -t '=vc-x:' @vessa_profile_id 'prof' 2>/dev/null; "
                "tmux set-option -t '=vc-x:' @vessa_pi_flavor 'omp' 2>/dev/null");
  TmuxAgentBinding bare{"", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(setAgentBindingCommand(bare, "vc-x"), agentPathPrefix() +
                                                      "tmux set-option -t '=vc-x:' @vessa_managed '1' 2>/dev/null; "
                                                      "tmux set-option -t '=vc-x:' @vessa_agent '' 2>/dev/null");
  EXPECT_EQ(setAgentBindingsCommand({}), "true");
  EXPECT_EQ(setAgentBindingsCommand({{"a", full}, {"b", bare}}),
            setAgentBindingCommand(full, "a") + "; " + setAgentBindingCommand(bare, "b"));
}

TEST(TmuxLaunchTest, probe_lines_give_bindings_by_session_name) {
  const std::string output =
      "noise\n"
      "###VC_TMUX_LS:vc-1|claude|s1|r1|l1\n"
      "  ###VC_TMUX_LS:vc-2|codex|s2| |l2|node|1|100|work  \n"
      "###VC_TMUX_LS:vc-3| |s3|r3|l3|zsh|0|1|p\n"
      "###VC_TMUX_LS:vc-4|claude|s4|r4\n"
      "###VC_TMUX_LS:vc-1|claude|s1b|r1|l1|bash|0|5|\n"
      "###VC_TMUX_LS_OK\n";
  auto bindings = parseTmuxAgentBindings(output);
  ASSERT_EQ(bindings.size(), 2u);
  EXPECT_EQ(bindings.at("vc-1"),
            (TmuxAgentBinding{"claude", "s1b", "r1", "l1", std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(bindings.at("vc-2"),
            (TmuxAgentBinding{"codex", "s2", std::nullopt, "l2", std::nullopt, "work", std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace vessa
