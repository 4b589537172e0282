// Codex sessions started by hand in a tmux session of the user's, found and
// bound by the runtime probe, and the back-off of the sessions it cannot find.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/io/shell_quote.h"
#include "services/session_list/runtime_probe_host_test.h"
#include "services/session_list/session_runtime_prober.h"
#include "support/started_processes.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAdoption = "CODEX_TMUX_ADOPT_OK";

// One prober serves the whole test, because the waits between questions live in it from one probe
// to the next; askedAt_ shows their effect.
class CodexTmuxAdoptionTest : public test::RuntimeProbeHostTest {
 protected:
  void SetUp() override {
    RuntimeProbeHostTest::SetUp();
    if (IsSkipped()) return;
    start_ = clock().now();
  }

  AgentSessionRef codexSession(const std::string& id, Duration activeAgo = hours(1)) {
    AgentSessionRef ref = sessionRef(id, std::nullopt, AgentKind::codex);
    // Counted from the current clock, so a ref built anew for each probe stays one hour old
    // however far the test has advanced.
    ref.activityAt = clock().now() - activeAgo;
    return ref;
  }
  // Every adoption command answers with `answer` (the end marker added),
  // and the seconds since the test began at which each was asked are kept.
  void answerAdoptions(std::function<std::string()> answer) {
    rewrite = [this, answer](const std::string& script, std::string output) {
      if (script.find(kAdoption) == std::string::npos) return output;
      // Noted before the answer is made, so a question whose answer throws is counted too.
      askedAt_.push_back(static_cast<int>(std::chrono::duration_cast<seconds>(clock().now() - start_).count()));
      return answer();
    };
  }
  static std::string marked(const std::string& line) { return line + "\n###VC_CODEX_TMUX_ADOPT_OK\n"; }
  SessionRuntimeProbe probeAt(int second, const std::vector<AgentSessionRef>& refs) {
    // The second counts from start_, not from the last probe: after probeAt(0), probeAt(10)
    // advances 10 s and probeAt(20) another 10. A second already past probes at once, as the clock
    // is not turned back.
    const Duration wait = start_ + seconds(second) - clock().now();
    if (wait > Duration(0)) advance(wait);
    return run(prober_.probe(link_, "host-1", "/proj", refs));
  }

  SessionRuntimeProber prober_;
  Instant start_ = Instant::fromMicrosecondsSinceEpoch(0, true);
  std::vector<int> askedAt_;
};

const std::string kCodex = "c0dec0de-0000-4000-8000-000000000001";

struct RetryCase {
  std::string name;
  std::function<std::string()> answer;
  std::vector<int> probeSeconds;
  std::vector<int> askedSeconds;
};

TEST_P(CodexTmuxAdoptionTest, a_missing_session_is_asked_again_on_its_outcomes_schedule) {
  // Neighbouring seconds such as 9 and 10 stand on both sides of a wait's end. NONE waits 10, 30,
  // 60 and then 300 s, so the questions fall at 0, 10, 40, 100, 400 and 700. An output without the
  // end marker waits 30, 60, then 300 s; a failed command waits 10, then 30 s.
  const std::vector<RetryCase> cases = {
      {"none", [] { return marked("NONE"); }, {0, 9, 10, 39, 40, 99, 100, 399, 400, 699, 700},
       {0, 10, 40, 100, 400, 700}},
      {"ambiguous", [] { return marked("AMBIGUOUS"); }, {0, 10, 299, 300}, {0, 300}},
      {"invalid", [] { return std::string("BOUND:\n"); }, {0, 29, 30, 89, 90, 389, 390}, {0, 30, 90, 390}},
      {"failed", []() -> std::string { throw SshSocketError("link lost"); }, {0, 9, 10, 39, 40}, {0, 10, 40}},
  };
  // Each case begins 1000 s after the one before, past its last probe at 700 s at the latest, and
  // the same number divided by 1000 gives its session id a digit from 0 to 3.
  int offset = 0;
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One session per case: the retries are kept per session id.
    const std::string id = "c0dec0de-0000-4000-8000-00000000001" + std::to_string(offset / 1000);
    askedAt_.clear();
    answerAdoptions(c.answer);
    for (int second : c.probeSeconds) probeAt(offset + second, {codexSession(id)});
    std::vector<int> asked;
    for (int at : askedAt_) asked.push_back(at - offset);
    EXPECT_EQ(asked, c.askedSeconds);
    offset += 1000;
  }
}

TEST_P(CodexTmuxAdoptionTest, one_probe_asks_about_three_sessions_and_leaves_the_fourth_for_the_next) {
  answerAdoptions([] { return marked("NONE"); });
  std::vector<AgentSessionRef> refs;
  for (int i = 1; i <= 4; ++i) {
    refs.push_back(codexSession("c0dec0de-0000-4000-8000-00000000000" + std::to_string(i)));
  }
  // Last active 25 hours ago: not worth asking about.
  refs.push_back(codexSession("c0dec0de-0000-4000-8000-000000000009", hours(25)));

  probeAt(0, refs);
  const auto first = scriptsWith(kAdoption);
  ASSERT_EQ(first.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NE(first[i].find(refs[i].filePath), std::string::npos);

  // At 5 s the first three are still within their 10 s wait, so only the fourth is asked. The
  // session idle for 25 hours stays out although there is room for it.
  probeAt(5, refs);
  const auto second = scriptsWith(kAdoption);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_NE(second[3].find(refs[3].filePath), std::string::npos);
}

TEST_P(CodexTmuxAdoptionTest, a_session_seen_in_tmux_loses_its_back_off) {
  answerAdoptions([] { return marked("AMBIGUOUS"); });
  const std::vector<AgentSessionRef> refs = {codexSession(kCodex)};
  probeAt(0, refs);

  // The name carries the first eight characters of the id, by which the probe finds the session
  // without an adoption command.
  busyShell("vc-c0dec0de");
  EXPECT_TRUE(probeAt(10, refs).present.contains(kCodex));
  tmux().tmuxOrThrow({"kill-session", "-t", "=vc-c0dec0de"});
  EXPECT_FALSE(probeAt(20, refs).present.contains(kCodex));
  EXPECT_EQ(askedAt_, (std::vector<int>{0, 20})) << "asked again at once, not 300 s after the ambiguous answer";
}

TEST_P(CodexTmuxAdoptionTest, binds_the_tmux_session_whose_codex_holds_the_rollout) {
  if (access("/usr/bin/lsof", X_OK) != 0) GTEST_SKIP() << "lsof is not installed";
  test::copySleepAs(home() / "bin", {"codex"});
  AgentSessionRef ref = codexSession(kCodex);
  std::ofstream(ref.filePath) << "{}\n";
  // The renamed sleep has the rollout as its standard input and so keeps the file open while it
  // runs; exec puts it in the shell's place.
  tmux().newSession("mine",
                    "exec " + shellQuote((home() / "bin/codex").string()) + " 600 < " + shellQuote(ref.filePath));
  bool held = false;
  // tmux may return before the process has opened the file, and a probe sent too early would find
  // no holder. The wait ends after at most 250 turns of 40 ms, about 10 s of sleep.
  for (int i = 0; i < 250 && !held; ++i) {
    held = !runScript("lsof -t -- " + shellQuote(ref.filePath) + " 2>/dev/null").empty();
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  ASSERT_TRUE(held);

  EXPECT_TRUE(probeAt(0, {ref}).present.contains(kCodex));
  EXPECT_EQ(tmux().sessionOption("mine", "@vessa_session_id"), kCodex);
  EXPECT_EQ(tmux().sessionOption("mine", "@vessa_project_path"), "/proj");
  EXPECT_TRUE(probeAt(9, {ref}).present.contains(kCodex)) << "now through its binding";
  EXPECT_EQ(ran(kAdoption), 1u);
}

INSTANTIATE_TEST_SUITE_P(Routes, CodexTmuxAdoptionTest, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
