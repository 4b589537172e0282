/*
 * Checks how session refs become catalog rows. A ref found in the session index takes its
 * modification time and size from there; otherwise its own times stand in and the size is 0. All
 * refs go through one call, so the output order is checked too.
 */
#include "domain/session_catalog/legacy_catalog_entries.h"

#include <gtest/gtest.h>

#include <memory>

#include "domain/discovery/session_index.h"

namespace vessa {
namespace {

Instant at(std::int64_t ms) { return Instant::fromMillisecondsSinceEpoch(ms, true); }

AgentSessionRef ref(AgentKind agent, std::string id) {
  AgentSessionRef value;
  value.agent = agent;
  value.id = std::move(id);
  return value;
}

TEST(LegacyCatalogEntries, take_file_facts_from_the_index_and_times_from_refs_it_lacks) {
  SessionIndex index;
  auto stored = std::make_shared<SessionIndexEntry>();
  stored->ref = ref(AgentKind::claude, "a");
  stored->mtimeMs = 500;
  stored->size = 42;
  // Stored under the ref's own index key, the key a lookup has to match.
  index.entries.put(stored->ref.indexKey(), stored);

  struct Case {
    const char* name;
    AgentSessionRef ref;
    std::int64_t mtimeMs;
    std::int64_t size;
  };
  auto indexed = ref(AgentKind::claude, "a");
  indexed.activityAt = at(9000);
  // Shares the id "a" with the indexed Claude session, so matching by id alone would wrongly give
  // 500 and 42. Its activity at 700 is chosen over its update at 600.
  auto otherAgent = ref(AgentKind::codex, "a");
  otherAgent.activityAt = at(700), otherAgent.updatedAt = at(600);
  auto updatedOnly = ref(AgentKind::claude, "b");
  updatedOnly.updatedAt = at(800);
  const std::vector<Case> cases = {
      {"the index's facts beat the ref's times", indexed, 500, 42},
      {"the same id of another agent is not the indexed one", otherAgent, 700, 0},
      {"the last update when there is no activity", updatedOnly, 800, 0},
      {"no time at all", ref(AgentKind::grok, "c"), 0, 0},
  };
  std::vector<AgentSessionRef> refs;
  for (const auto& c : cases) refs.push_back(c.ref);

  auto rows = legacyCatalogEntries(index, "/work/p", refs);

  // Must hold before the loop, which indexes both lists by the same position.
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(rows[i].ref, cases[i].ref);  // in the given order
    EXPECT_EQ(rows[i].projectPath, "/work/p");
    EXPECT_EQ(rows[i].mtimeMs, cases[i].mtimeMs);
    EXPECT_EQ(rows[i].size, cases[i].size);
    EXPECT_EQ(rows[i].revision, 0);
    EXPECT_FALSE(rows[i].deleted);
  }
}

}  // namespace
}  // namespace vessa
