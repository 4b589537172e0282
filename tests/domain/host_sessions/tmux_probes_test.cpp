#include "domain/host_sessions/tmux_probes.h"

#include <gtest/gtest.h>

#include <string>

#include "domain/agent_cli/agent_cli_profile.h"

namespace vessa {
namespace {

const std::string kProbe =
    "###VC_TMUX_LS:vc-12345678|claude|12345678-aaaa|rt-1|launch-1|node|1|1700000000|work\n"
    "  ###VC_TMUX_LS:plain|||||bash|0|1700000100|\n"
    "###VC_TMUX_LS:short|codex|id|||zsh|0\n"
    "###VC_TMUX_LS:badcount|||||bash|x|1700000000|\n"
    "###VC_TMUX_LS:badtime|||||bash|0|99999999999999999|\n"
    "###VC_TMUX_LS:vc-12345678|claude|12345678-aaaa|rt-1|launch-1|claude|0|1700000200|\n"
    "###VC_TMUX_LS:|||||bash|0|1|\n"
    "noise line\n"
    "###VC_TMUX_LS_OK\n"
    "###BGAGENTS\n"
    " bg-1 \n"
    "\n"
    "bg-2\n"
    "###VC_PROMPT_PROBE:\n"
    "###VC_PROMPT_FILE:claude-1.json\n"
    "{\"id\":\"not-a-background-agent\"}\n";

TEST(SessionProbeParsing, names_keep_their_first_order_and_completeness_needs_the_final_marker) {
  EXPECT_EQ(parseTmuxSessionNames(kProbe),
            (TmuxSessionNames{{"vc-12345678", "plain", "short", "badcount", "badtime"}, true}));
  EXPECT_EQ(parseTmuxSessionNames("###VC_TMUX_LS:a|x\n###VC_TMUX_LS:b"), (TmuxSessionNames{{"a", "b"}, false}));
  EXPECT_EQ(parseTmuxSessionNames("###VC_TMUX_LS_OK\n"), (TmuxSessionNames{{}, true}));
  EXPECT_TRUE(parseTmuxSessionNames(kProbe).contains("plain"));
  EXPECT_FALSE(parseTmuxSessionNames(kProbe).contains("plai"));
}

TEST(SessionProbeParsing, states_need_eight_fields_numeric_counts_and_a_time_and_a_later_line_wins) {
  const std::map<std::string, TmuxSessionState> expected = {
      {"vc-12345678", {"claude", 0, 1700000200}},
      {"plain", {"bash", 0, 1700000100}},
  };
  EXPECT_EQ(parseTmuxSessionStates(kProbe), expected);
  EXPECT_EQ(parseTmuxProbeSessions(kProbe).size(), 5u);
}

TEST(MachineProbeParsing, background_ids_lie_between_their_marker_and_the_prompt_files) {
  EXPECT_EQ(parseBackgroundLiveSessionIds(kProbe), (std::set<std::string>{"bg-1", "bg-2"}));
  EXPECT_EQ(parseBackgroundLiveSessionIds("###VC_TMUX_LS_OK\nbg-1\n"), std::set<std::string>{});
  EXPECT_EQ(parseBackgroundLiveSessionIds("###BGAGENTS\nonly\n"), std::set<std::string>{"only"});
}

TEST(MachineProbeCommand, is_the_session_probe_with_the_machine_tail) {
  const auto session = tmuxSessionProbeCommand();
  EXPECT_EQ(session.rfind(agentPathPrefix(), 0), 0u);
  EXPECT_NE(session.find("printf '%s\\n' \"###VC_TMUX_LS:$n\""), std::string::npos);
  const auto machine = machineProbeCommand();
  EXPECT_EQ(machine.rfind(session, 0), 0u);
  EXPECT_NE(machine.find("head -n 32"), std::string::npos);
  EXPECT_NE(machine.find("head -c 65536"), std::string::npos);
  EXPECT_EQ(hasSessionProbe("vc-1"), agentPathPrefix() + "tmux has-session -t '=vc-1' 2>/dev/null && printf "
                                                          "'%s\\n' '__VC_RUNNING__'");
  EXPECT_TRUE(probeSaysRunning("x__VC_RUNNING__\n"));
  EXPECT_FALSE(probeSaysRunning("__VC_RUNNING_\n"));
}

TEST(CandidateCapture, builds_one_block_per_candidate_up_to_the_limit) {
  EXPECT_EQ(candidateCaptureCommand({}), "");
  std::vector<CaptureCandidate> many;
  for (int i = 0; i < 200; ++i) many.push_back({"id-" + std::to_string(i), "vc-" + std::to_string(i)});
  const auto command = candidateCaptureCommand(many);
  EXPECT_NE(command.find("'###VC_CAPTURE_CANDIDATE:159|id-159'"), std::string::npos);
  EXPECT_EQ(command.find("###VC_CAPTURE_CANDIDATE:160|"), std::string::npos);
  // Well below the kernel's 128 KiB for one argument, even after encoding.
  EXPECT_LT(command.size(), 64u * 1024u);
}

TEST(CandidateCapture, blocks_are_found_by_index_and_read_back_unescaped) {
  const std::vector<CaptureCandidate> candidates = {{"a", "vc-a"}, {"b", "vc-b"}};
  const std::string output =
      "junk\n###VC_CAPTURE_CANDIDATE:0|a\n###VC_PANE_NON_SHELL_PROCESS\n\\#\\#\\# title \\\\n\n\n"
      "###VC_CAPTURE_CANDIDATE:7|zz\nignored\n"
      "###VC_CAPTURE_CANDIDATE:x|b\nignored\n"
      "###VC_CAPTURE_CANDIDATE:1|whatever\n$ \n\n"
      "###VC_CAPTURE_CANDIDATE:1|b";
  const auto blocks = parseCandidateCaptureBlocks(output, candidates);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks.at(candidates[0]), "###VC_PANE_NON_SHELL_PROCESS\n\\#\\#\\# title \\\\n\n\n");
  EXPECT_EQ(capturedPane(blocks.at(candidates[0])), (CapturedPane{true, "### title \\n\n"}));
  EXPECT_EQ(capturedPane(blocks.at(candidates[1])), (CapturedPane{false, "$ \n"}));

  const auto section = assembleCandidateCaptureOutput(candidates, blocks);
  EXPECT_EQ(section, "###VC_PROMPT_PROBE:a\n###VC_PANE_NON_SHELL_PROCESS\n\\#\\#\\# title \\\\n\n\n"
                     "###VC_PROMPT_PROBE:b\n$ \n\n");
  EXPECT_EQ(parseNonShellProcessCaptureIds(spliceProbeOutput(section, kProbe)), std::set<std::string>{"a"});
}

TEST(CandidateCapture, splicing_puts_the_section_before_the_background_agents) {
  const std::string section = "###VC_PROMPT_PROBE:a\nblock";
  EXPECT_EQ(spliceProbeOutput(section, "###VC_TMUX_LS_OK\n###BGAGENTS\nbg\n"),
            "###VC_TMUX_LS_OK\n###VC_PROMPT_PROBE:a\nblock\n###BGAGENTS\nbg\n");
  EXPECT_EQ(spliceProbeOutput(section, "###VC_TMUX_LS_OK\n"), "###VC_TMUX_LS_OK\n###VC_PROMPT_PROBE:a\nblock\n");
  EXPECT_EQ(spliceProbeOutput("", "unchanged"), "unchanged");
  // The spliced blocks do not run into the background section.
  const auto spliced = spliceProbeOutput("###VC_PROMPT_PROBE:a\npane\n", "x\n###BGAGENTS\nbg-1\n");
  EXPECT_EQ(parseBackgroundLiveSessionIds(spliced), std::set<std::string>{"bg-1"});
}

TEST(SessionProbeParsing, probe_sessions_carry_states_and_bindings_where_the_lines_have_them) {
  const auto sessions = parseTmuxProbeSessions(
      "###VC_TMUX_LS:vc-12345678|claude|12345678-aaaa|rt-1||node|2|1700000000|work\n"
      "###VC_TMUX_LS:seven|codex|s-7||||1\n"
      "###VC_TMUX_LS:shell|||||  |0|1700000100|\n");
  ASSERT_EQ(sessions.size(), 3u);
  TmuxSession bound;
  bound.id = bound.name = "vc-12345678";
  bound.attached = true;
  bound.activity = Instant::fromSecondsSinceEpoch(1700000000);
  bound.paneCommand = "node";
  bound.binding = TmuxAgentBinding{"claude", "12345678-aaaa", "rt-1", std::nullopt, std::nullopt, "work",
                                   std::nullopt, std::nullopt};
  EXPECT_EQ(sessions[0], bound);
  TmuxSession seven;
  seven.id = seven.name = "seven";
  seven.binding = TmuxAgentBinding{"codex", "s-7", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt};
  EXPECT_EQ(sessions[1], seven) << "seven fields give no state: detached, activity at the epoch";
  EXPECT_EQ(sessions[2].paneCommand, std::nullopt);
  EXPECT_EQ(sessions[2].binding, std::nullopt);
  EXPECT_EQ(sessions[2].activity, Instant::fromSecondsSinceEpoch(1700000100));
}

TEST(PresentTerminalSessionIds, finds_agents_by_binding_then_by_name_and_flags_colliding_names) {
  auto binding = [](std::optional<std::string> sessionId, std::optional<std::string> runtimeId) {
    return TmuxAgentBinding{"claude", std::move(sessionId), std::move(runtimeId), std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt};
  };
  auto state = [](std::string command) { return TmuxSessionState{std::move(command), 0, 0}; };
  struct Case {
    const char* what;
    std::map<std::string, TmuxAgentBinding> bindings;
    std::vector<std::string> live;
    std::map<std::string, TmuxSessionState> states;
    std::vector<std::string> ids;
    PresentTerminalSessionIds result;
  };
  const Case cases[] = {
      {"by name", {}, {"vc-aaaaaaaa"}, {{"vc-aaaaaaaa", state("claude")}}, {"aaaaaaaa-1"}, {{}, {"aaaaaaaa-1"}}},
      {"only a shell runs", {}, {"vc-aaaaaaaa"}, {{"vc-aaaaaaaa", state("zsh")}}, {"aaaaaaaa-1"}, {}},
      {"no state", {}, {"vc-aaaaaaaa"}, {}, {"aaaaaaaa-1"}, {}},
      {"not live", {}, {}, {{"vc-aaaaaaaa", state("claude")}}, {"aaaaaaaa-1"}, {}},
      {"colliding names",
       {},
       {"vc-aaaaaaaa"},
       {{"vc-aaaaaaaa", state("claude")}},
       {"aaaaaaaa-1", "aaaaaaaa-2"},
       {{"aaaaaaaa-1", "aaaaaaaa-2"}, {}}},
      {"by runtime id when the session id is not asked for",
       {{"work", binding("other", "rt-1")}},
       {"work"},
       {{"work", state("node")}},
       {"rt-1"},
       {{}, {"rt-1"}}},
      {"a binding claims its session against names",
       {{"vc-aaaaaaaa", binding("bbbbbbbb-1", std::nullopt)}},
       {"vc-aaaaaaaa"},
       {{"vc-aaaaaaaa", state("claude")}},
       {"aaaaaaaa-1", "bbbbbbbb-1"},
       {{}, {"bbbbbbbb-1"}}},
      {"a bound shell proves nothing",
       {{"s", binding("aaaaaaaa-1", std::nullopt)}},
       {"s"},
       {{"s", state("bash")}},
       {"aaaaaaaa-1"},
       {}},
      {"names first, then bindings, each once",
       {{"x", binding("bbbbbbbb-1", std::nullopt)}, {"y", binding("aaaaaaaa-1", std::nullopt)}},
       {"vc-aaaaaaaa", "x", "y"},
       {{"vc-aaaaaaaa", state("claude")}, {"x", state("codex")}, {"y", state("claude")}},
       {"aaaaaaaa-1", "bbbbbbbb-1"},
       {{}, {"aaaaaaaa-1", "bbbbbbbb-1"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(presentTerminalSessionIds(c.bindings, TmuxSessionNames{c.live, true}, c.states, c.ids), c.result)
        << c.what;
  }
}

}  // namespace
}  // namespace vessa
