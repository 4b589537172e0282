#include "services/host_sessions/tmux_launch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>

#include "core/io/process_runner.h"
#include "core/io/sh_command.h"
#include "core/io/shell_quote.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "services/host_sessions/tmux_host_test.h"
#include "support/fake_agent.h"
#include "test_paths.h"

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

// A folder from an archive or a checkout, or a listed session's name, may
// hold what tmux reads as a format: it must reach tmux as text.
TEST_P(TmuxLaunchTest, names_and_folders_reach_tmux_as_text_and_run_nothing) {
  const auto marker = home() / "expanded";
  const std::string touch = "#(touch " + marker.string() + ")";
  const struct {
    std::string name;
    std::string folder;
  } cases[] = {
      {"work" + touch, "proj" + touch},
      {"pane#{pane_id}", "dir#{session_name}"},
      {"two##signs", "a##b#"},
      {"quote's \"here\"", "it's \"there\""},
      {"nl", "line\nbreak"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = home() / c.folder;
    std::filesystem::create_directories(folder);
    run(ensureAgentSession(sharedHandle(), "sleep 600", std::nullopt, folder.string(), c.name));
    ASSERT_TRUE(tmux().hasSession(c.name)) << tmux().tmux({"ls"}).output;
    EXPECT_EQ(tmux().tmuxOrThrow({"display-message", "-p", "-t", "=" + c.name + ":", "#{session_path}"}),
              folder.string() + "\n");

    const std::string renamed = c.name + "-" + touch;
    run(handle().run(shCommand(renameSessionCommand(c.name, renamed))));
    EXPECT_TRUE(tmux().hasSession(renamed)) << tmux().tmux({"ls"}).output;
    EXPECT_FALSE(tmux().hasSession(c.name));
  }
  // Given time to run, had anything run it.
  run(handle().run(shCommand("sleep 0.3")));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "tmux ran a command found in a name or folder";
}

INSTANTIATE_TEST_SUITE_P(Routes, TmuxLaunchTest, test::tmuxHostRoutes(), test::routeName);

// Every tmux command that names a new or renamed session, window or folder
// is built with the format-safe quote: a source rule over the program.
TEST(TmuxCommandSources, format_expanded_arguments_are_built_with_the_format_quote) {
  const std::filesystem::path app = std::filesystem::path(VESSA_TESTS_DIR).parent_path() / "app";
  const std::regex expanding(R"re("[^"]*\btmux\b[^"]*\b(new|new-session|new-window|neww|rename-session|rename-window|renamew)\b)re");
  const std::regex shellQuotedOption(R"re(" -[scn] " \+ shellQuote\()re");
  std::vector<std::string> offenders;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(app)) {
    const auto extension = entry.path().extension();
    if (extension != ".cpp" && extension != ".h") continue;
    std::ifstream in(entry.path());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("tmux") == std::string::npos && lines[i].find("\" -") == std::string::npos) continue;
      const std::string where = entry.path().lexically_relative(app).string() + ":" + std::to_string(i + 1);
      if (std::regex_search(lines[i], shellQuotedOption)) offenders.push_back(where);
      if (!std::regex_search(lines[i], expanding)) continue;
      // The statement: this line and the next two.
      std::string statement;
      for (std::size_t j = i; j < std::min(lines.size(), i + 3); ++j) statement += lines[j];
      if (statement.find(" + ") != std::string::npos && statement.find("tmuxFormatQuote") == std::string::npos) {
        offenders.push_back(where);
      }
    }
  }
  EXPECT_TRUE(offenders.empty()) << "tmux arguments built without tmuxFormatQuote at: " << testing::PrintToString(offenders);
}

}  // namespace
}  // namespace vessa
