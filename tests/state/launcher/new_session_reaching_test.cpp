/*
 * Checks the record of a launch under way as a plain value: the with-methods return copies that
 * set one field and carry the others over, and both equality and hash notice the differences tried
 * here.
 */
#include "state/launcher/new_session_reaching.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// Builds a fresh record per call with no tmux session or agent session set, so tests can alter one
// copy and compare it with another.
NewSessionReaching launch() {
  return {.launchId = "draft-1",
          .projectId = "p1",
          .hostId = "h1",
          .projectPath = "/srv/app",
          .agent = AgentKind::codex,
          .brand = AgentBrand::codex,
          .prompt = "fix the build",
          .startedAt = Instant::fromMillisecondsSinceEpoch(1'800'000'000'000)};
}

TEST(NewSessionReachingTest, each_copy_keeps_what_the_other_set) {
  const auto named = launch().withTmuxSession("codex-093015").withSession("0199aa00-0000-7000-8000-000000000001");
  EXPECT_EQ(named.tmuxSessionName, "codex-093015");
  EXPECT_EQ(named.agentSessionId, "0199aa00-0000-7000-8000-000000000001");
  // Replaces a name that is already set, which must not drop the session id gained in the step
  // before.
  const auto renamed = named.withTmuxSession("vc-0199aa00");
  EXPECT_EQ(renamed.agentSessionId, "0199aa00-0000-7000-8000-000000000001");
  EXPECT_EQ(renamed.prompt, "fix the build");
  EXPECT_EQ(renamed.startedAt, launch().startedAt);
}

TEST(NewSessionReachingTest, records_differing_in_any_field_are_not_equal) {
  struct Case {
    const char* field;
    NewSessionReaching other;
  };
  auto later = launch();
  later.startedAt = Instant::fromMillisecondsSinceEpoch(1'800'000'000'001);
  auto utc = launch();
  // The same millisecond count with a different zone kind: comparing the time alone would call the
  // two equal.
  utc.startedAt = Instant::fromMillisecondsSinceEpoch(1'800'000'000'000, true);
  auto unbranded = launch();
  unbranded.brand.reset();
  const std::vector<Case> cases = {{"startedAt", later},
                                   {"startedAt zone kind", utc},
                                   {"brand", unbranded},
                                   {"tmux session", launch().withTmuxSession("codex-1")},
                                   {"session", launch().withSession("s")}};
  EXPECT_EQ(launch(), launch());
  EXPECT_EQ(launch().hash(), launch().hash());
  for (const auto& c : cases) {
    EXPECT_NE(launch(), c.other) << c.field;
    // Unequal values may in general share a hash. This asks for more, on fixed inputs, so a change
    // to how the hash is mixed can fail here while equality still holds.
    EXPECT_NE(launch().hash(), c.other.hash()) << c.field;
  }
}

}  // namespace
}  // namespace vessa
