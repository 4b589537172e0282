/*
 * Links the tool call that started a subagent to the subagent's id, and reports whether any
 * subagent wrote recently. A shell command collects both on the host and the parser reads its
 * marker lines.
 */
#include "domain/observation/subagent_meta.h"

#include <gtest/gtest.h>

#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

// Pairs with an empty half are skipped and spaces trimmed. Both a1 and a2 claim toolu_1, and the
// later a2 wins. Without the closing marker the result is nullopt.
TEST(SubagentMetaParsing, lines_pairs_and_activity) {
  const auto meta = parseSubagentMeta(
      "###SAMETA:|tool\n###SAMETA:sub|\n  ###SAMETA: a1 | toolu_1  \n###SAMETA:a2|toolu_1\n###SUBAGENT_ACTIVE\n"
      "###SAMETA_OK\n");
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->ids, (std::map<std::string, std::string>{{"toolu_1", "a2"}}));
  EXPECT_TRUE(meta->recentActivity);
  EXPECT_EQ(parseSubagentMeta("###SAMETA:a|b\n"), std::nullopt);
}

TEST(SubagentMetaProbe, reads_meta_files_and_recent_transcripts_on_a_host) {
  test::TempDir root;
  test::FakeAgentHost host(root.path());
  const long long now = static_cast<long long>(std::time(nullptr));
  const std::string dir = ".claude/projects/p/sess-1/subagents/";
  host.writeFile(dir + "agent-a1.meta.json", R"({"agentType":"x", "toolUseId" : "toolu_9"})", now);
  // No toolUseId, so this subagent yields no pair.
  host.writeFile(dir + "agent-a2.meta.json", R"({"agentType":"y"})", now);
  // A transcript written 60 s ago counts as activity; at 180 s, set below, it no longer does.
  host.writeFile(dir + "agent-a1.jsonl", "{}\n", now - 60);
  const std::string transcript = (host.home() / ".claude/projects/p/sess-1.jsonl").string();
  const auto recent = parseSubagentMeta(host.run(test::HostShell::dash, subagentMetaCommand(transcript)).output);
  ASSERT_TRUE(recent);
  EXPECT_EQ(recent->ids, (std::map<std::string, std::string>{{"toolu_9", "a1"}}));
  EXPECT_TRUE(recent->recentActivity);
  test::FakeAgentHost::setModificationTime(host.home() / (dir + "agent-a1.jsonl"), now - 180);
  EXPECT_FALSE(parseSubagentMeta(host.run(test::HostShell::dash, subagentMetaCommand(transcript)).output)
                   ->recentActivity);
  // The subagent folder is found with or without the .jsonl suffix.
  const std::string withoutSuffix = (host.home() / ".claude/projects/p/sess-1").string();
  EXPECT_EQ(parseSubagentMeta(host.run(test::HostShell::bashPosix, subagentMetaCommand(withoutSuffix)).output)
                ->ids.size(),
            1u);
}

}  // namespace
}  // namespace vessa
