#include "domain/discovery_grok/grok_session_processes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/host_script_harness.h"
#include "support/temp_dir.h"
#include "support/tmux_fixture.h"

namespace vessa {
namespace {

using test::FakeAgentHost;
using test::HostShell;

constexpr long long kMtime = 1772366400;

TEST(GrokTmuxAdoptionParse, reads_the_first_answer_line_before_the_marker) {
  const std::vector<std::pair<std::string, GrokTmuxAdoption>> cases = {
      {"\nADOPTED:work 2\n###VC_GROK_TMUX_ADOPT_OK\n", {GrokTmuxAdoptionOutcome::adopted, "work 2"}},
      {"ALREADY\n###VC_GROK_TMUX_ADOPT_OK\n", {GrokTmuxAdoptionOutcome::already, std::nullopt}},
      {"NONE\n###VC_GROK_TMUX_ADOPT_OK\n", {GrokTmuxAdoptionOutcome::none, std::nullopt}},
      {"AMBIGUOUS\nNONE\n###VC_GROK_TMUX_ADOPT_OK\n", {GrokTmuxAdoptionOutcome::ambiguous, std::nullopt}},
      {"warning\nADOPTED:work\n###VC_GROK_TMUX_ADOPT_OK\n", {GrokTmuxAdoptionOutcome::invalid, std::nullopt}},
      {"ADOPTED:work\n", {GrokTmuxAdoptionOutcome::invalid, std::nullopt}},
      {"###VC_GROK_TMUX_ADOPT_OK\n", {GrokTmuxAdoptionOutcome::invalid, std::nullopt}},
  };
  for (const auto& [output, expected] : cases) EXPECT_EQ(parseGrokTmuxAdoption(output), expected) << output;
}

// A private tmux server, a fake host whose PATH holds the usual tools and
// a copy of `sleep` named `grok`, and the Grok home's active-session list.
class GrokProcesses : public ::testing::Test {
 protected:
  static constexpr const char* kSessionId = "0a1b2c3d-0000-4000-8000-0000000000f1";
  static constexpr const char* kTarget = "vc-0a1b2c3d";

  GrokProcesses()
      : host_(root_.path(), test::defaultHostToolsWith({"python3", "tmux", "ps", "env"})) {}

  void SetUp() override {
    if (!test::TmuxFixture::available() || test::findHostTool("python3").empty()) {
      GTEST_SKIP() << "tmux or python3 is not installed";
    }
    std::filesystem::copy_file(test::findHostTool("sleep"), host_.toolDir() / "grok");
  }

  AgentSessionRef session(const std::string& grokHome = ".grok") const {
    AgentSessionRef ref;
    ref.agent = AgentKind::grok;
    ref.id = kSessionId;
    ref.filePath = (host_.home() / grokHome / "sessions/%2Fp" / kSessionId / "updates.jsonl").string();
    return ref;
  }

  // Starts `program` in a new pane of `tmuxSession` (a new session when it
  // has none) under a shell, and returns the program's process id.
  std::string startIn(const std::string& tmuxSession, const std::string& program = "grok") {
    const auto pidFile = root_.path() / ("pid-" + std::to_string(started_++));
    const std::string command = "sh -c '" + (host_.toolDir() / program).string() + " 600 & echo $! > " +
                                pidFile.string() + "; wait'";
    if (tmux_.hasSession(tmuxSession)) {
      tmux_.tmuxOrThrow({"split-window", "-d", "-t", "=" + tmuxSession + ":", command});
    } else {
      tmux_.newSession(tmuxSession, command);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string pid;
    while (pid.empty() && std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(pidFile);
      std::getline(in, pid);
      if (pid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(pid.empty()) << "the program in " << tmuxSession << " did not start";
    return pid;
  }

  void listActive(const std::vector<std::string>& pids, const std::string& grokHome = ".grok") {
    std::string json = "[{\"session_id\":\"other\",\"pid\":1},{\"session_id\":\"" + std::string(kSessionId) +
                       "\",\"pid\":-4},{\"session_id\":\"" + kSessionId + "\",\"pid\":true}";
    for (const auto& pid : pids) json += ",{\"session_id\":\"" + std::string(kSessionId) + "\",\"pid\":" + pid + "}";
    host_.writeFile(grokHome + "/active_sessions.json", json + "]", kMtime);
  }

  std::string run(const std::string& script) const {
    return host_.run(HostShell::dash, "TMUX_TMPDIR='" + tmux_.tmuxTmpDir().string() + "'; export TMUX_TMPDIR; " +
                                          script)
        .output;
  }

  GrokTmuxAdoption adopt() const { return parseGrokTmuxAdoption(run(grokTmuxAdoptionCommand(session(), kTarget))); }

  test::TempDir root_;
  FakeAgentHost host_;
  test::TmuxFixture tmux_;
  int started_ = 0;
};

TEST_F(GrokProcesses, lists_live_grok_processes_of_the_session_only) {
  const std::string grok = startIn("work");
  const std::string notGrok = startIn("other", "sleep");
  listActive({grok, notGrok, grok});
  EXPECT_EQ(run(grokActivePidsCommand(session())), grok + "\n");
  // A custom Grok home is read from the transcript's location.
  listActive({});
  host_.writeFile("custom-grok/active_sessions.json",
                  "[{\"session_id\":\"" + std::string(kSessionId) + "\",\"pid\":" + grok + "}]", kMtime);
  EXPECT_EQ(run(grokActivePidsCommand(session())), "");
  EXPECT_EQ(run(grokActivePidsCommand(session("custom-grok"))), grok + "\n");
  host_.writeFile(".grok/active_sessions.json", "{not json", kMtime);
  EXPECT_EQ(run(grokActivePidsCommand(session())), "");
}

TEST_F(GrokProcesses, adopts_the_one_tmux_session_hosting_the_grok_process) {
  EXPECT_EQ(adopt().outcome, GrokTmuxAdoptionOutcome::none);
  // Two panes of one session count once; the walk goes up through the shell.
  listActive({startIn("user work"), startIn("user work")});
  EXPECT_EQ(adopt(), (GrokTmuxAdoption{GrokTmuxAdoptionOutcome::adopted, "user work"}));
  EXPECT_TRUE(tmux_.hasSession(kTarget));
  EXPECT_FALSE(tmux_.hasSession("user work"));
  EXPECT_EQ(adopt().outcome, GrokTmuxAdoptionOutcome::already);
}

TEST_F(GrokProcesses, leaves_sessions_alone_when_the_choice_is_not_clear) {
  struct Case {
    const char* name;
    std::vector<std::string> hosting;
    // What holds the target name beforehand: nothing, or a program.
    std::optional<std::string> targetProgram;
    GrokTmuxAdoptionOutcome expected;
  };
  const std::vector<Case> cases = {
      {"two hosting sessions", {"left", "right"}, std::nullopt, GrokTmuxAdoptionOutcome::ambiguous},
      {"another managed session", {"vc-9f8e7d6c"}, std::nullopt, GrokTmuxAdoptionOutcome::ambiguous},
      {"target busy with a program", {"mine"}, "sleep 600", GrokTmuxAdoptionOutcome::ambiguous},
      {"target an idle shell", {"mine"}, "sh", GrokTmuxAdoptionOutcome::adopted},
  };
  for (const auto& c : cases) {
    tmux_.killServer();
    std::vector<std::string> pids;
    for (const auto& name : c.hosting) pids.push_back(startIn(name));
    if (c.targetProgram) tmux_.newSession(kTarget, *c.targetProgram);
    listActive(pids);
    EXPECT_EQ(adopt().outcome, c.expected) << c.name;
    for (const auto& name : c.hosting) {
      EXPECT_EQ(tmux_.hasSession(name), c.expected != GrokTmuxAdoptionOutcome::adopted) << c.name;
    }
  }
}

}  // namespace
}  // namespace vessa
