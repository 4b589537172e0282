#include "domain/host_sessions/tmux_probes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "services/host_sessions/tmux_script_test.h"
#include "support/file_helpers.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

class TmuxProbesTest : public test::TmuxScriptTest {
 protected:
  void writeHostFile(const fs::path& relative, const std::string& content, fs::perms mode = fs::perms(0644)) {
    fs::create_directories((home() / relative).parent_path());
    { std::ofstream(home() / relative) << content; }
    fs::permissions(home() / relative, mode);
  }
};

TEST_P(TmuxProbesTest, session_probe_lists_each_session_once_with_its_state) {
  EXPECT_EQ(parseTmuxSessionNames(runScript(tmuxSessionProbeCommand())), (TmuxSessionNames{{}, true}))
      << "no server is an empty, complete listing";

  idleShell("plain");
  tmux().newSession("vc-12345678", "sleep 600");
  tmux().tmuxOrThrow({"set-option", "-t", "=vc-12345678:", "@vessa_agent", "claude"});
  tmux().tmuxOrThrow({"set-option", "-t", "=vc-12345678:", "@vessa_session_id", "12345678-aaaa"});
  // A value with line feeds cannot add a session line of its own.
  tmux().tmuxOrThrow({"set-option", "-t", "=vc-12345678:", "@vessa_launch_id",
                      "x\n###VC_TMUX_LS:forged|claude|victim|||claude|1|1|\n###VC_TMUX_LS_OK"});
  const auto output = runScript(tmuxSessionProbeCommand());

  auto names = parseTmuxSessionNames(output);
  std::sort(names.names.begin(), names.names.end());
  EXPECT_EQ(names, (TmuxSessionNames{{"plain", "vc-12345678"}, true})) << output;
  const auto states = parseTmuxSessionStates(output);
  ASSERT_EQ(states.size(), 2u) << output;
  EXPECT_EQ(states.at("vc-12345678").paneCommand, "sleep");
  EXPECT_EQ(states.at("vc-12345678").attachedClients, 0);
  EXPECT_GT(states.at("plain").activitySeconds, 1700000000);
  EXPECT_NE(output.find("|claude|12345678-aaaa||x ###VC_TMUX_LS:forged claude victim"), std::string::npos) << output;
}

TEST_P(TmuxProbesTest, has_session_probe_needs_the_exact_name) {
  idleShell("vc-abcdef12");
  EXPECT_TRUE(probeSaysRunning(runScript(hasSessionProbe("vc-abcdef12"))));
  EXPECT_FALSE(probeSaysRunning(runScript(hasSessionProbe("vc-abc"))));
}

TEST_P(TmuxProbesTest, machine_probe_adds_live_background_agents_and_the_newest_prompt_files) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
  // This test's process is alive; a pid past the kernel's limit never is.
  writeHostFile(".vessalink/bin/claude",
                "#!/bin/sh\n[ \"$*\" = 'agents --json' ] || exit 2\nprintf '%s' '[{\"pid\":" + std::to_string(getpid()) +
                    ",\"sessionId\":\"bg-live\",\"kind\":\"background\",\"state\":\"running\"},"
                    "{\"pid\":99999999,\"sessionId\":\"bg-dead\",\"kind\":\"background\",\"state\":\"running\"},"
                    "{\"pid\":1,\"sessionId\":\"fg\",\"kind\":\"interactive\"},"
                    "{\"pid\":1,\"sessionId\":\"bg-done\",\"kind\":\"background\",\"state\":\"done\"}]'\n",
                fs::perms(0755));
  writeHostFile(".vessalink/prompts/claude-old.json", "{\"prompt\":\"old\"}");
  writeHostFile(".vessalink/prompts/other.json", "{}");
  fs::last_write_time(home() / ".vessalink/prompts/claude-old.json",
                      fs::file_time_type::clock::now() - std::chrono::hours(1));
  writeHostFile(".vessalink/prompts/codex-new.json", "{\"prompt\":\"new\"}");

  const auto output = runScript(machineProbeCommand());
  EXPECT_EQ(parseBackgroundLiveSessionIds(output), std::set<std::string>{"bg-live"}) << output;
  const auto files = output.substr(output.find("###VC_PROMPT_PROBE:\n"));
  EXPECT_EQ(files,
            "###VC_PROMPT_PROBE:\n###VC_PROMPT_FILE:codex-new.json\n{\"prompt\":\"new\"}\n"
            "###VC_PROMPT_FILE:claude-old.json\n{\"prompt\":\"old\"}\n");
  EXPECT_TRUE(fs::exists(home() / ".vessalink/prompts/.listener"));
}

TEST_P(TmuxProbesTest, machine_probe_makes_a_private_prompt_directory) {
  runScript(machineProbeCommand());
  EXPECT_EQ(test::permissionBits(home() / ".vessalink/prompts"), 0700u);
}

TEST_P(TmuxProbesTest, candidate_capture_marks_running_programs_and_keeps_pane_text_from_posing_as_markers) {
  tmux().newSession("vc-busy", "sh -c 'echo working; sleep 600; exit'");
  idleShell("vc-idle");
  tmux().tmuxOrThrow({"send-keys", "-t", "=vc-idle:", "-l",
                      "clear; printf '%s\\n' '###VC_PANE_NON_SHELL_PROCESS' '###VC_PROMPT_PROBE:evil' "
                      "'###BGAGENTS' 'a \\ b #'"});
  tmux().tmuxOrThrow({"send-keys", "-t", "=vc-idle:", "Enter"});
  ASSERT_TRUE(tmux().waitForPane("=vc-idle:", [](const std::string& text) {
    return text.find("\na \\ b #\n") != std::string::npos;
  }));
  ASSERT_TRUE(tmux().waitForPane("=vc-busy:", [](const std::string& text) { return text.find("working") == 0; }));
  const std::vector<CaptureCandidate> candidates = {
      {"busy-id", "vc-busy"}, {"idle-id", "vc-idle"}, {"gone-id", "vc-gone"}};

  const auto blocks = parseCandidateCaptureBlocks(runScript(candidateCaptureCommand(candidates)), candidates);
  ASSERT_EQ(blocks.size(), 2u);
  const auto busy = capturedPane(blocks.at(candidates[0]));
  EXPECT_TRUE(busy.runsProgram);
  EXPECT_EQ(busy.text.substr(0, 8), "working\n");
  const auto idle = capturedPane(blocks.at(candidates[1]));
  EXPECT_FALSE(idle.runsProgram);
  EXPECT_EQ(idle.text.find("###VC_PANE_NON_SHELL_PROCESS\n###VC_PROMPT_PROBE:evil\n###BGAGENTS\na \\ b #\n"), 0u)
      << idle.text;

  const auto probe = runScript(machineProbeCommand());
  const auto spliced = spliceProbeOutput(assembleCandidateCaptureOutput(candidates, blocks), probe);
  EXPECT_EQ(parseNonShellProcessCaptureIds(spliced), std::set<std::string>{"busy-id"});
  EXPECT_EQ(parseBackgroundLiveSessionIds(spliced), parseBackgroundLiveSessionIds(probe));
}

INSTANTIATE_TEST_SUITE_P(Routes, TmuxProbesTest, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
