/*
 * Probes a test host for running and asking agent sessions, and checks both what is reported and
 * how many scripts that took. A probe reads the machine's state, captures candidate panes and
 * combines their menus with questions left by hooks; answers are kept for 9 s and shared between
 * projects. The tests set up tmux sessions, call the prober through a recording link, then advance
 * the clock or spoil an output to see when the host is asked again. One prober lives through a
 * test, so what it remembers carries over from step to step.
 */
#include "services/session_list/session_runtime_prober.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database/session_catalog/host_catalog_queries.h"
#include "services/session_list/runtime_probe_host_test.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// The first eight characters differ in each id, because unbound tmux sessions are matched by them:
// vc-bbbbbbbb belongs to kB.
const std::string kA = "aaaaaaaa-0000-4000-8000-00000000000a";
const std::string kB = "bbbbbbbb-0000-4000-8000-00000000000b";
const std::string kC = "cccccccc-0000-4000-8000-00000000000c";
const std::string kD = "dddddddd-0000-4000-8000-00000000000d";
const std::string kRuntimeOfD = "eeeeeeee-0000-4000-8000-00000000000e";

// Drops the values, so a session listed with an empty prompt (observed, no menu) counts here just
// like one that asks.
template <class Map>
std::set<std::string> keysOf(const Map& map) {
  std::set<std::string> keys;
  for (const auto& [key, value] : map) keys.insert(key);
  return keys;
}

class SessionRuntimeProberTest : public test::RuntimeProbeHostTest {
 protected:
  SessionRuntimeProbe probe(const std::vector<AgentSessionRef>& refs, const std::string& projectPath = "/proj") {
    return run(prober_.probe(link_, "host-1", projectPath, refs));
  }
  // Puts a Claude hook question for the session into the host's prompt folder.
  void askThroughHook(const std::string& sessionId, const std::string& requestId, const std::string& askedAt) {
    fs::create_directories(home() / ".vessalink/prompts");
    // The file name carries the session and request ids, and the "at" field the time that is
    // weighed against the session's last activity.
    std::ofstream(home() / ".vessalink/prompts" / ("claude-" + sessionId + "__" + requestId + ".json"))
        << R"({"v":1,"kind":"question","at":")" << askedAt
        << R"(","questions":[{"question":"Which DB?","options":[{"label":"SQLite"},{"label":"Postgres"}]}]})";
  }

  SessionRuntimeProber prober_;
};

TEST_P(SessionRuntimeProberTest, finds_running_and_asking_sessions_in_one_look_at_the_host) {
  showMenu("work-a");
  bind("work-a", "claude", kA);
  // A session an older version started: named after it, never bound.
  busyShell("vc-bbbbbbbb");
  idleShell("vc-cccccccc");
  showMenu("vc-eeeeeeee");
  // The pane is named after the runtime id while the session is kD, so the probe has to map the
  // one to the other.
  bind("vc-eeeeeeee", "codex", kD, kRuntimeOfD);
  const std::vector<AgentSessionRef> refs = {sessionRef(kA), sessionRef(kB), sessionRef(kC),
                                             sessionRef(kD, kRuntimeOfD, AgentKind::codex)};

  const SessionRuntimeProbe found = probe(refs);
  EXPECT_TRUE(found.known);
  EXPECT_EQ(found.present, (std::set<std::string>{kA, kB, kD})) << "a login shell alone runs no agent";
  EXPECT_EQ(found.activeAgents, (std::set<std::string>{kA, kB, kD}));
  ASSERT_EQ(keysOf(found.prompts), (std::set<std::string>{kA, kB, kC, kD}))
      << "the Codex pane found under its runtime id is reported under its session id";
  ASSERT_TRUE(found.prompts.at(kA));
  EXPECT_EQ(found.prompts.at(kA)->question, kMenuQuestion);
  ASSERT_TRUE(found.prompts.at(kD));
  EXPECT_EQ(found.prompts.at(kD)->question, kMenuQuestion);
  EXPECT_FALSE(found.prompts.at(kB));
  EXPECT_FALSE(found.prompts.at(kC)) << "observed, asking nothing: stopped";
  EXPECT_EQ(tmux().sessionOption("vc-bbbbbbbb", "@vessa_session_id"), kB) << "the legacy name was bound";
  EXPECT_EQ(keysOf(prober_.promptMenuFirstSeen()), (std::set<std::string>{kA, kD}));

  const Instant observed = clock().now();
  // Rows come in the order of refs: index 2 is kC, stopped, and index 3 is kD. The terminal id is
  // the runtime id where the ref has one, otherwise the session id itself.
  const auto rows = SessionRuntimeProber::runtimeUpdatesFor("host-1", observed, found, refs);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].key, (AgentSessionKey{AgentKind::claude, "host-1", std::nullopt, kC}));
  EXPECT_EQ(rows[2].runtime, (AgentSessionRuntimeSnapshot{.presenceKnown = true,
                                                          .terminalSessionId = kC,
                                                          .observedAt = observed}));
  EXPECT_TRUE(rows[3].runtime.present && rows[3].runtime.agentActive);
  EXPECT_EQ(rows[3].runtime.terminalSessionId, kRuntimeOfD);
  ASSERT_TRUE(rows[3].runtime.promptJson);
  EXPECT_NE(rows[3].runtime.promptJson->find(kMenuQuestion), std::string::npos);
}

TEST_P(SessionRuntimeProberTest, a_legacy_name_two_sessions_share_goes_unbound_to_the_newer_one) {
  busyShell("vc-99999999");
  const std::string newer = "99999999-0000-4000-8000-000000000001";
  const std::string older = "99999999-0000-4000-8000-000000000002";

  // Both ids shorten to 99999999, and neither ref is given an activity time here, so the newer one
  // is marked by standing first in the list.
  const SessionRuntimeProbe found = probe({sessionRef(newer), sessionRef(older)});
  EXPECT_TRUE(found.present.contains(newer));
  EXPECT_FALSE(found.present.contains(older));
  EXPECT_EQ(tmux().sessionOption("vc-99999999", "@vessa_session_id"), std::nullopt) << "neither is bound to it";
}

TEST_P(SessionRuntimeProberTest, a_hook_question_counts_unless_the_quiet_pane_shows_it_older_than_the_activity) {
  const std::string asker = "aaaaaaaa-1111-4000-8000-00000000000a";
  const std::string moved = "bbbbbbbb-1111-4000-8000-00000000000b";
  const std::string gone = "cccccccc-1111-4000-8000-00000000000c";
  for (const auto& [name, id] : {std::pair{"work-a", asker}, std::pair{"work-b", moved}}) {
    tmux().newSession(name, "exec sleep 600");
    ASSERT_TRUE(waitForPaneCommand(name, "sleep"));
    bind(name, "claude", id);
  }
  // Each question dates from 23:30. The asker was last active at 23:00, before it, so the question
  // still stands; the moved one was active at 23:45, so its question is over. The third has no
  // tmux session at all.
  for (const std::string& id : {asker, moved, gone}) askThroughHook(id, "r1", "2025-12-31T23:30:00Z");
  auto refs = std::vector{sessionRef(asker), sessionRef(moved), sessionRef(gone)};
  refs[0].activityAt = Instant::parseIso8601("2025-12-31T23:00:00Z");
  refs[1].activityAt = Instant::parseIso8601("2025-12-31T23:45:00Z");

  const SessionRuntimeProbe found = probe(refs);
  ASSERT_TRUE(found.known);
  ASSERT_TRUE(found.prompts.at(asker));
  EXPECT_EQ(found.prompts.at(asker)->question, "Which DB?");
  EXPECT_EQ(found.prompts.at(moved), std::nullopt) << "the agent went on after the hook asked";
  EXPECT_EQ(found.prompts.at(gone), std::nullopt) << "no agent runs to ask it";
}

TEST_P(SessionRuntimeProberTest, projects_of_a_host_share_the_machine_probe_and_a_capture_that_covers_them) {
  busyShell("vc-11111111");
  busyShell("vc-22222222");
  const std::vector<AgentSessionRef> first = {sessionRef("11111111-0000-4000-8000-000000000001")};
  const std::vector<AgentSessionRef> second = {sessionRef("22222222-0000-4000-8000-000000000002")};

  EXPECT_EQ(probe(first).present.size(), 1u);
  EXPECT_EQ(ran("BGAGENTS"), 1u);
  EXPECT_EQ(ran("capture-pane"), 1u);
  EXPECT_EQ(scripts_.size(), 3u) << "and the legacy name's binding";

  EXPECT_EQ(probe(second, "/other").present.size(), 1u);
  EXPECT_EQ(ran("BGAGENTS"), 1u) << "the machine probe of 0 s ago serves the second project";
  ASSERT_EQ(ran("capture-pane"), 2u) << "its pane was not captured yet";
  // Each captured pane puts one has-session test in the script, so 2 means two panes.
  EXPECT_EQ(test::occurrences(scriptsWith("capture-pane").back(), "tmux has-session"), 2u)
      << "the first project's pane is captured along";

  // The last capture covered both projects, so the first one is served from it too. One second
  // later, at 9 s in all, both answers have run out and each count rises by one.
  advance(seconds(8));
  const std::size_t before = scripts_.size();
  EXPECT_TRUE(probe(first).known);
  EXPECT_EQ(scripts_.size(), before) << "within 9 s and covered: no host command, not even the binding again";

  advance(seconds(1));
  EXPECT_TRUE(probe(first).known);
  EXPECT_EQ(ran("BGAGENTS"), 2u);
  EXPECT_EQ(ran("capture-pane"), 3u);
}

TEST_P(SessionRuntimeProberTest, a_running_capture_answers_only_callers_it_covers) {
  busyShell("vc-one");
  busyShell("vc-two");
  const CaptureCandidate one{"one-id", "vc-one"};
  const CaptureCandidate two{"two-id", "vc-two"};
  // The three are started before the first await, so they overlap; awaited one by one, the third
  // could be answered from a finished capture instead of a running one.
  auto first = prober_.captureSegment(link_, "host-1", {one}, std::nullopt).start();
  auto second = prober_.captureSegment(link_, "host-1", {two}, std::nullopt).start();
  auto third = prober_.captureSegment(link_, "host-1", {one}, std::nullopt).start();

  EXPECT_NE(await(first).find("###VC_PROMPT_PROBE:one-id\n"), std::string::npos);
  EXPECT_NE(await(second).find("###VC_PROMPT_PROBE:two-id\n"), std::string::npos);
  EXPECT_EQ(await(third).find("two-id"), std::string::npos) << "answers with the wanted panes only";
  EXPECT_EQ(ran("capture-pane"), 2u) << "the third joined the first capture; the second needed its own";
}

TEST_P(SessionRuntimeProberTest, captures_at_most_160_remembered_panes_and_forgets_those_tmux_no_longer_lists) {
  auto batch = [](int from) {
    std::vector<CaptureCandidate> candidates;
    for (int i = from; i < from + 40; ++i) candidates.push_back({"id-" + std::to_string(i), "vc-" + std::to_string(i)});
    return candidates;
  };
  // Five batches of 40 name 200 panes while the clock stands still; each batch is new, so each
  // needs a capture. The fifth script holds its own 40 and the 120 before them, vc-40 to vc-199,
  // which drops vc-0 to vc-39.
  for (int from = 0; from < 200; from += 40) run(prober_.captureSegment(link_, "host-1", batch(from), std::nullopt));
  ASSERT_EQ(ran("capture-pane"), 5u);
  const std::string fifth = scriptsWith("capture-pane").back();
  EXPECT_EQ(test::occurrences(fifth, "tmux has-session"), 160u);
  EXPECT_EQ(fifth.find("vc-39'"), std::string::npos) << "the oldest candidates left the memory";
  EXPECT_NE(fifth.find("vc-199'"), std::string::npos);

  // Of the 160 remembered panes only vc-150 is in this list, so the script tests that one and the
  // wanted vc-new: 2.
  const TmuxSessionNames live{{"vc-new", "vc-150"}, true};
  run(prober_.captureSegment(link_, "host-1", {{"new-id", "vc-new"}}, live));
  EXPECT_EQ(test::occurrences(scriptsWith("capture-pane").back(), "tmux has-session"), 2u);
}

TEST_P(SessionRuntimeProberTest, a_host_that_cannot_answer_gives_an_unknown_probe_and_is_asked_again) {
  EXPECT_EQ(probe({}), (SessionRuntimeProbe{.known = true})) << "no session, no question to the host";
  EXPECT_TRUE(scripts_.empty());

  idleShell("vc-cccccccc");
  const std::vector<AgentSessionRef> refs = {sessionRef(kC)};
  bool failMachineProbe = true;
  rewrite = [&](const std::string& script, std::string output) {
    if (failMachineProbe && script.find("BGAGENTS") != std::string::npos) throw SshSocketError("link lost");
    return output;
  };
  // The last two arguments are the present and the active sessions known so far. A failed probe
  // hands them back unchanged with known left false, so the caller does not take them for stopped.
  const SessionRuntimeProbe failed = run(prober_.probe(link_, "host-1", "/proj", refs, {"seeded"}, {"busy"}));
  EXPECT_EQ(failed, (SessionRuntimeProbe{.activeAgents = {"busy"}, .present = {"seeded"}}));

  failMachineProbe = false;
  EXPECT_TRUE(probe(refs).known) << "a failure is not kept for 9 s";
  // The link records a script before its output is rewritten, so the failed probe is counted as
  // well.
  EXPECT_EQ(ran("BGAGENTS"), 2u);

  advance(seconds(9));
  rewrite = [](const std::string& script, std::string output) {
    if (script.find("BGAGENTS") == std::string::npos) return output;
    // Takes out just the marker, 16 characters long, and leaves the rest of the output in place,
    // so the missing marker alone must make the probe unknown.
    return output.replace(output.find("###VC_TMUX_LS_OK"), 16, "");
  };
  const SessionRuntimeProbe partial = probe(refs);
  EXPECT_FALSE(partial.known);
  EXPECT_TRUE(partial.prompts.empty()) << "a partial listing reports no session stopped";

  advance(seconds(9));
  rewrite = [](const std::string& script, std::string output) {
    if (script.find("capture-pane") != std::string::npos) throw TimeoutError("capture hung");
    return output;
  };
  const SessionRuntimeProbe blind = probe(refs);
  EXPECT_TRUE(blind.known) << "the panes are extra";
  // The empty prompt comes from the machine probe alone: the pane holds an idle shell, so no agent
  // is there to ask.
  EXPECT_EQ(blind.prompts, (std::map<std::string, std::optional<AgentPromptMenu>>{{kC, std::nullopt}}));
}

INSTANTIATE_TEST_SUITE_P(Routes, SessionRuntimeProberTest, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
