/*
 * Checks the parts a launch is planned from: the tmux session name, the agent and brand to run,
 * the CLI profile, the home prefix, the transcript path and the session shown before the agent has
 * written anything. The functions are tested one by one, but the session id runs through several
 * of them, ending up in names and file paths, so its format is checked as well.
 */
#include "domain/launcher/launch_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"
#include "domain/host_sessions/tmux_launch.h"

namespace vessa {
namespace {

TEST(LaunchPlan, names_the_agent_session_after_the_first_eight_characters_of_its_id) {
  struct Case {
    std::string id;
    std::string expected;
  };
  // An id shorter than eight characters is used whole.
  const std::vector<Case> cases = {
      {"5d2a0b6f-9c1e-4b7e-8a3d-0f1e2d3c4b5a", "vc-5d2a0b6f"},
      {"0123abcd", "vc-0123abcd"},
      {"abc", "vc-abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(agentSessionName(c.id), c.expected) << c.id;
}

TEST(LaunchPlan, runs_the_agent_and_brand_of_each_kind) {
  struct Case {
    NewSessionKind kind;
    PiFlavor flavor;
    std::optional<LaunchAgent> expected;
  };
  // The flavour decides the brand only for the pi kind: deepseek and antigravity are given omp
  // here and keep their own brand. zai runs the Claude agent and deepseek the Codex one, each
  // under its own brand, while terminal and custom run no agent.
  const std::vector<Case> cases = {
      {NewSessionKind::claude, PiFlavor::pi, LaunchAgent{AgentKind::claude, AgentBrand::claude}},
      {NewSessionKind::zai, PiFlavor::pi, LaunchAgent{AgentKind::claude, AgentBrand::zai}},
      {NewSessionKind::deepseek, PiFlavor::omp, LaunchAgent{AgentKind::codex, AgentBrand::deepseek}},
      {NewSessionKind::pi, PiFlavor::pi, LaunchAgent{AgentKind::pi, AgentBrand::pi}},
      {NewSessionKind::pi, PiFlavor::omp, LaunchAgent{AgentKind::pi, AgentBrand::omp}},
      {NewSessionKind::antigravity, PiFlavor::omp, LaunchAgent{AgentKind::antigravity, AgentBrand::antigravity}},
      {NewSessionKind::terminal, PiFlavor::pi, std::nullopt},
      {NewSessionKind::custom, PiFlavor::pi, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launchAgentOf(c.kind, c.flavor), c.expected) << newSessionKindName(c.kind);
  }
}

TEST(LaunchPlan, picks_the_profile_of_the_same_cli_with_the_remembered_id) {
  // Two profiles share the id "work", so a lookup by id alone could return the home of the wrong
  // CLI.
  const std::vector<AgentCliProfile> profiles = {
      {"work", AgentCliKind::codex, "Work", "/h/codex-work", false},
      {"work", AgentCliKind::claude, "Work", "/h/claude-work", false},
      {"home", AgentCliKind::claude, "Home", "/h/claude-home", true},
  };
  EXPECT_EQ(chooseCliProfile(profiles, AgentCliKind::claude, "work")->configHome, "/h/claude-work");
  EXPECT_EQ(chooseCliProfile(profiles, AgentCliKind::codex, "work")->configHome, "/h/codex-work");
  // The default profile is not a fallback: no id means the CLI's own home.
  EXPECT_EQ(chooseCliProfile(profiles, AgentCliKind::claude, ""), std::nullopt);
  EXPECT_EQ(chooseCliProfile(profiles, AgentCliKind::pi, "work"), std::nullopt);
}

TEST(LaunchPlan, writes_home_for_any_home_that_is_not_an_absolute_path) {
  struct Case {
    std::optional<std::string> home;
    std::string expected;
  };
  // Only a home that starts with a slash is kept. "~" is replaced too, since the result is used as
  // a path prefix and $HOME is left for a shell to expand.
  const std::vector<Case> cases = {
      {"/home/ada", "/home/ada"}, {"~", "$HOME"}, {"", "$HOME"}, {"home/ada", "$HOME"}, {std::nullopt, "$HOME"},
  };
  for (const auto& c : cases) EXPECT_EQ(homePrefixFrom(c.home), c.expected) << c.home.value_or("none");
}

TEST(LaunchPlan, places_optimistic_transcripts_where_each_cli_writes_them) {
  // Slashes and dots in the project path both become dashes, so /w/my.app turns into the single
  // folder name -w-my-app.
  EXPECT_EQ(claudeTranscriptPath("$HOME/.claude", "/w/my.app", "s-1"), "$HOME/.claude/projects/-w-my-app/s-1.jsonl");
  struct Case {
    std::string projectPath;
    std::string expected;
  };
  // Here the project path is percent-encoded into one folder name: a slash becomes %2F and a space
  // %20, while dash, underscore, dot and tilde stay as they are.
  const std::vector<Case> cases = {
      {"/w/my app", "/h/.grok/sessions/%2Fw%2Fmy%20app/s-1/updates.jsonl"},
      {"/srv/a-b_c.d~e", "/h/.grok/sessions/%2Fsrv%2Fa-b_c.d~e/s-1/updates.jsonl"},
  };
  for (const auto& c : cases) EXPECT_EQ(grokTranscriptPath("/h", c.projectPath, "s-1"), c.expected) << c.projectPath;
}

TEST(LaunchPlan, shows_the_new_session_before_the_agent_has_written_anything) {
  // The LL suffix makes the product 64-bit; about 1.77e15 microseconds would not fit in 32 bits.
  const auto now = Instant::fromMicrosecondsSinceEpoch(1767225600LL * 1000000, true);
  const auto ref = optimisticSessionRef(AgentKind::grok, "s-1", "/h/t.jsonl", "  grok-4.5 ", now);
  EXPECT_EQ(ref.id, "s-1");
  EXPECT_EQ(ref.runtimeId, "s-1");
  EXPECT_EQ(ref.filePath, "/h/t.jsonl");
  EXPECT_EQ(ref.model, "grok-4.5");
  EXPECT_EQ(ref.updatedAt, now);
  EXPECT_EQ(ref.activityState, SessionActivityState::completed);
  // A model of blanks only is trimmed to nothing and so counts as no model.
  EXPECT_EQ(optimisticSessionRef(AgentKind::claude, "s-1", "/p", " ", now).model, std::nullopt);
}

TEST(LaunchPlan, refuses_ids_that_are_not_uuids_before_they_name_anything) {
  EXPECT_NO_THROW(requireLaunchUuid("5d2a0b6f-9c1e-4b7e-8a3d-0f1e2d3c4b5a", "launch id"));
  // Besides the empty id, these are shell text, a uuid one digit short and a path that climbs out
  // of its folder.
  for (const std::string id : {"", "vc-1; rm -rf ~", "5d2a0b6f-9c1e-4b7e-8a3d-0f1e2d3c4b5", "../x"}) {
    EXPECT_THROW(requireLaunchUuid(id, "launch id"), ArgumentError) << id;
  }
}

}  // namespace
}  // namespace vessa
