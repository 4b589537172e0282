/*
 * Checks which config directories are searched for an agent's sessions, and how such a directory
 * is worked out from the path of a single transcript. Both work on path text, as the made-up paths
 * show.
 */
#include "domain/agent_cli/profile_root_inference.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// The default comes first exactly as given, then the absolute homes of profiles of the same kind,
// without repeats. Relative, empty and tilde paths are left out, even /a/~b with its tilde in the
// middle. Comparison is textual: /home/u/.claude is listed next to ~/.claude.
TEST(AgentConfigRoots, absolute_profile_homes_once_after_the_default) {
  const std::vector<AgentCliProfile> profiles = {
      {.kind = AgentCliKind::claude, .configHome = "~/.claude-work"},
      {.kind = AgentCliKind::claude, .configHome = "relative/dir"},
      {.kind = AgentCliKind::claude, .configHome = "/opt/claude"},
      {.kind = AgentCliKind::claude, .configHome = "/opt/claude"},
      {.kind = AgentCliKind::claude, .configHome = "/home/u/.claude"},
      {.kind = AgentCliKind::claude, .configHome = "/a/~b"},
      {.kind = AgentCliKind::claude, .configHome = ""},
      {.kind = AgentCliKind::codex, .configHome = "/opt/codex"},
  };
  EXPECT_EQ(agentConfigRootsForDiscovery(AgentCliKind::claude, profiles, "~/.claude"),
            (std::vector<std::string>{"~/.claude", "/opt/claude", "/home/u/.claude"}));
  EXPECT_EQ(agentConfigRootsForDiscovery(AgentCliKind::codex, profiles, "/opt/codex"),
            (std::vector<std::string>{"/opt/codex"}));
}

TEST(AgentConfigRoots, root_of_a_transcript_path) {
  using Rule = std::optional<std::string> (*)(std::string_view);
  struct Case {
    Rule rule;
    const char* path;
    std::optional<std::string> root;
  } cases[] = {
      {claudeConfigDirFromTranscriptPath, "/home/u/.claude/projects/-home-u-app/1f.jsonl", "/home/u/.claude"},
      {claudeConfigDirFromTranscriptPath, "/projects/x/y.jsonl", std::nullopt},
      {claudeConfigDirFromTranscriptPath, "/r/projects/x/y/z.jsonl", std::nullopt},
      {claudeConfigDirFromTranscriptPath, "/r/projects/x/.jsonl", "/r"},
      {claudeConfigDirFromTranscriptPath, "/r/projects/x/y.json", std::nullopt},
      {claudeConfigDirFromTranscriptPath, "r/projects/x/y.jsonl", std::nullopt},
      {codexHomeFromRolloutPath, "/u/.codex/archived_sessions/2024/rollout-a.jsonl", "/u/.codex"},
      {codexHomeFromRolloutPath, "/u/.codex/sessions/2024/01/02/rollout-b.jsonl", "/u/.codex"},
      {codexHomeFromRolloutPath, "/sessions/x.jsonl", std::nullopt},
      {piConfigRootFromSessionPath, "/h/.pi/agent/sessions/--p--/x.jsonl", "/h/.pi/agent"},
      {piConfigRootFromSessionPath, "sessions/x.jsonl", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rule(c.path), c.root) << c.path;
}

}  // namespace
}  // namespace vessa
