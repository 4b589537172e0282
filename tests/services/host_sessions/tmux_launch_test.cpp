#include "services/host_sessions/tmux_launch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/process_runner.h"
#include "core/shell_quote.h"
#include "services/host_sessions/tmux_host_test.h"
#include "support/fake_agent.h"

namespace vessa {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class TmuxLaunchTest : public test::TmuxHostTest {
 protected:
  std::string fakeAgentLine(const std::filesystem::path& transcript) {
    return shellQuote(test::fakeAgentBinary().string()) + " --transcript " + shellQuote(transcript.string());
  }

  std::vector<nlohmann::json> startLines(const std::filesystem::path& transcript) {
    std::vector<nlohmann::json> starts;
    for (const auto& line : test::fakeAgentTranscript(transcript)) {
      auto entry = nlohmann::json::parse(line);
      if (entry["type"] == "start") starts.push_back(entry);
    }
    return starts;
  }
};

TEST_P(TmuxLaunchTest, starts_the_agent_once_with_its_binding_and_keeps_the_token_out_of_sight) {
  const std::string token = "tok-5f1d0c9e8b7a";
  const auto transcript = home() / "agent.jsonl";
  const auto project = home() / "project";
  std::filesystem::create_directories(project);
  const std::string name = agentSessionName("0b6f9c1e-5d2a-4b7e-9a61-2f3c4d5e6f70");
  const TmuxAgentBinding binding{"claude",         "0b6f9c1e-5d2a", "rt-1",       "launch-1",
                                 project.string(), "work",          std::nullopt, "acceptEdits"};
  run(ensureAgentSession(sharedHandle(), fakeAgentLine(transcript),
                         ColorSeed{"rgb:eeee/eeee/eeee", "rgb:1111/1111/1111"}, project.string(), name,
                         {.binding = binding, .initialPrompt = " -hello 'there' ", .screenAccessToken = token}));
  std::string screen;
  ASSERT_TRUE(tmux().waitForPane(
      "=" + name + ":", [](const auto& s) { return contains(s, "│ ❯"); }, std::chrono::seconds(15), &screen))
      << screen;

  // The colour seed's client of 220 by 50 was attached when the agent started.
  EXPECT_EQ(tmux().tmuxOrThrow({"display", "-p", "-t", "=" + name + ":", "#{window_width}x#{window_height}"}),
            "220x50\n");
  auto starts = startLines(transcript);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["args"], nlohmann::json({"--", "-hello 'there'"}));
  EXPECT_EQ(starts[0]["cwd"], project.string());
  EXPECT_EQ(starts[0]["session_token"], token);
  const std::pair<const char*, const char*> options[] = {
      {"@vessa_managed", "1"},
      {"@vessa_agent", "claude"},
      {"@vessa_session_id", "0b6f9c1e-5d2a"},
      {"@vessa_runtime_id", "rt-1"},
      {"@vessa_launch_id", "launch-1"},
      {"@vessa_profile_id", "work"},
      {"@vessa_permission", "acceptEdits"},
  };
  for (const auto& [option, value] : options) EXPECT_EQ(tmux().sessionOption(name, option), value) << option;
  EXPECT_EQ(tmux().sessionOption(name, "@vessa_project_path"), project.string());
  EXPECT_EQ(tmux().sessionOption(name, "@vessa_pi_flavor"), std::nullopt);

  // Neither the pane with its history nor any command line shows the token,
  // and the launch buffer is gone.
  auto history = tmux().tmuxOrThrow({"capture-pane", "-p", "-S", "-", "-t", "=" + name + ":"});
  EXPECT_FALSE(contains(history, token)) << history;
  // The typed line names the launch buffer; its start may be drawn over by
  // the agent's first frame, so look for the buffer, not the leading eval.
  EXPECT_TRUE(contains(history, "vclaunch-")) << history;
  auto processes = run(runProcess({.argv = {"ps", "-eo", "args"}}));
  EXPECT_FALSE(contains(processes.standardOutput, token));
  EXPECT_TRUE(contains(processes.standardOutput, "-hello 'there'"));
  EXPECT_TRUE(tmux().bufferNames().empty());

  // Again on the running session: no second agent, but the binding is
  // written anew (and an option left out keeps its value).
  const TmuxAgentBinding rebound{"claude",     std::nullopt, "rt-2",       std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  run(ensureAgentSession(sharedHandle(), fakeAgentLine(transcript), std::nullopt, std::nullopt, name,
                         {.binding = rebound}));
  EXPECT_EQ(tmux().sessionOption(name, "@vessa_runtime_id"), "rt-2");
  EXPECT_EQ(tmux().sessionOption(name, "@vessa_session_id"), "0b6f9c1e-5d2a");
  EXPECT_EQ(startLines(transcript).size(), 1u);
  EXPECT_EQ(tmux().tmuxOrThrow({"list-sessions", "-F", "#{session_name}"}), name + "\n");
}

TEST_P(TmuxLaunchTest, bindings_of_several_sessions_in_one_command) {
  tmux().newSession("vc-a", "sleep 600");
  tmux().newSession("vc-bc", "sleep 600");
  run(setAgentBindings(sharedHandle(), {{"vc-a", TmuxAgentBinding{"codex", "s-a", {}, {}, {}, {}, {}, {}}},
                                        {"vc-b", TmuxAgentBinding{"codex", "s-b", {}, {}, {}, {}, {}, {}}}}));
  EXPECT_EQ(tmux().sessionOption("vc-a", "@vessa_session_id"), "s-a");
  // A missing session's name is not taken as the prefix of another's.
  EXPECT_EQ(tmux().sessionOption("vc-bc", "@vessa_agent"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Routes, TmuxLaunchTest, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
