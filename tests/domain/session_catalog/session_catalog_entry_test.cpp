/*
 * Fixes three rules for catalog entries: which time a session sorts by, how a page cursor is
 * written as text, and how a freshly fetched ref is merged into the stored one. The merge keeps
 * stored details the fetch lacks, lets times move only forward and gives ties to the fetch. The
 * activity anchor carries a flag telling whether it is a reply, and the two must stay together.
 */
#include "domain/session_catalog/session_catalog_entry.h"

#include <gtest/gtest.h>

#include "core/text/base64.h"

namespace vessa {
namespace {

Instant at(std::int64_t ms) { return Instant::fromMillisecondsSinceEpoch(ms, true); }

TEST(SessionCatalogSortTime, takes_the_first_time_a_session_has) {
  struct Case {
    const char* name;
    AgentSessionRef ref;
    std::int64_t expectedMs;
  };
  // Sets only the fields a case names, so the expected time can come from nowhere else.
  const auto ref = [](auto change) {
    AgentSessionRef value;
    value.id = "s";
    change(value);
    return value;
  };
  // A prompt or reply outranks other activity even when older: a reply at 20 wins over activity at
  // 90. Without either, the state decides between anchor and activity, and each falls back to the
  // other when missing. The last case is -1.5 ms, which rounds down to -2, where plain truncation
  // would give -1.
  const std::vector<Case> cases = {
      {"only updatedAt", ref([](auto& r) { r.updatedAt = at(10); }), 10},
      {"a reply beats a later activity", ref([](auto& r) { r.lastReplyAt = at(20), r.activityAt = at(90); }), 20},
      {"the later of prompt and reply", ref([](auto& r) { r.lastPromptAt = at(30), r.lastReplyAt = at(25); }), 30},
      {"working goes by its anchor",
       ref([](auto& r) {
         r.activityState = SessionActivityState::working, r.activityAnchorAt = at(40), r.activityAt = at(50);
       }),
       40},
      {"completed goes by its activity",
       ref([](auto& r) {
         r.activityState = SessionActivityState::completed, r.activityAnchorAt = at(40), r.activityAt = at(50);
       }),
       50},
      {"working without anchor", ref([](auto& r) { r.activityState = SessionActivityState::working, r.activityAt = at(60); }), 60},
      {"completed without activity", ref([](auto& r) { r.activityAnchorAt = at(70), r.updatedAt = at(1); }), 70},
      {"rounded down", ref([](auto& r) { r.updatedAt = Instant::fromMicrosecondsSinceEpoch(-1500, true); }), -2},
  };
  for (const Case& c : cases) {
    // The file time of 999 matches no expected value, so falling back to it too early would show.
    const SessionCatalogEntry entry{.ref = c.ref, .mtimeMs = 999};
    EXPECT_EQ(entry.activitySortMs(), c.expectedMs) << c.name;
  }
  // The free function reports that there is no time; only the entry has a file time to fall back
  // on.
  EXPECT_EQ(sessionCatalogSortTime(AgentSessionRef{}), std::nullopt);
  EXPECT_EQ((SessionCatalogEntry{.ref = AgentSessionRef{}, .mtimeMs = 999}).activitySortMs(), 999) << "no time at all";
}

TEST(SessionCatalogCursor, encodes_compact_json_as_padded_base64url) {
  const SessionCatalogCursor cursor{.at = 1'700'000'000'123, .agent = AgentKind::codex, .id = "a/b?"};
  const std::string text = cursor.encode();
  EXPECT_EQ(base64UrlDecode(text), R"({"at":1700000000123,"agent":"codex","id":"a/b?"})");
  // Padding brings the length to a multiple of four, and the next check rules out the two
  // characters that base64url replaces.
  EXPECT_EQ(text.size() % 4, 0u);
  EXPECT_EQ(text.find_first_of("+/"), std::string::npos);
}

TEST(MergeCatalogSessionRef, keeps_what_the_fetch_lacks_and_moves_times_forward) {
  AgentSessionRef stored;
  stored.agent = AgentKind::pi;
  stored.piFlavor = PiFlavor::omp;
  stored.piConfigRoot = "/home/u/.omp";
  stored.id = "s";
  stored.title = "Stored title";
  stored.updatedAt = at(100);
  stored.activityAt = at(50);
  stored.spawnedByAgent = true;
  // Starts as a copy, so only the fields changed below can explain a difference in the merge.
  AgentSessionRef incoming = stored;
  incoming.piConfigRoot.reset();
  incoming.title.reset();
  incoming.updatedAt = at(90);
  incoming.activityAt = at(60);
  incoming.spawnedByAgent = false;
  incoming.runningTaskCount = 2;

  const AgentSessionRef merged = mergeCatalogSessionRef(stored, incoming);
  EXPECT_EQ(merged.piConfigRoot, "/home/u/.omp");
  EXPECT_EQ(merged.title, "Stored title");
  // Each time is settled by itself: the stored update at 100 beats 90, while the fetched activity
  // at 60 beats 50.
  EXPECT_EQ(merged.updatedAt, at(100));
  EXPECT_EQ(merged.activityAt, at(60));
  EXPECT_TRUE(merged.spawnedByAgent);
  EXPECT_EQ(merged.runningTaskCount, 2);

  incoming.title = "New title";
  EXPECT_EQ(mergeCatalogSessionRef(stored, incoming).title, "New title");

  // The same pair of refs with another agent: stored true and fetched false gave true for Pi and
  // must give false here.
  stored.agent = incoming.agent = AgentKind::codex;
  EXPECT_FALSE(mergeCatalogSessionRef(stored, incoming).spawnedByAgent) << "Codex takes the fetch's flag";
}

TEST(MergeCatalogSessionRef, derives_the_anchor_from_the_merged_exchange) {
  AgentSessionRef stored;
  stored.lastReplyAt = at(200);
  AgentSessionRef incoming;
  incoming.lastPromptAt = at(150);
  incoming.activityAnchorAt = at(150);
  // The merged ref has the fetched prompt at 150 and the stored reply at 200. The later one
  // becomes the anchor, so the fetch's own anchor at 150 is not kept.
  const AgentSessionRef merged = mergeCatalogSessionRef(stored, incoming);
  EXPECT_EQ(merged.activityAnchorAt, at(200));
  EXPECT_TRUE(merged.activityAnchorIsReply);

  // With no prompt or reply on either side, the later anchor wins, here 10 over 5.
  AgentSessionRef noExchangeStored;
  noExchangeStored.activityAnchorAt = at(10);
  noExchangeStored.activityAnchorIsReply = true;
  AgentSessionRef noExchangeIncoming;
  noExchangeIncoming.activityAnchorAt = at(5);
  const AgentSessionRef kept = mergeCatalogSessionRef(noExchangeStored, noExchangeIncoming);
  EXPECT_EQ(kept.activityAnchorAt, at(10));
  EXPECT_TRUE(kept.activityAnchorIsReply) << "the side goes with the anchor that won";
}

// A tie goes to the fetch, so its zone replaces the stored one; a stored
// row would otherwise never take the UTC form of a time it already has.
TEST(MergeCatalogSessionRef, equal_times_take_the_incoming_value) {
  using Field = std::optional<Instant> AgentSessionRef::*;
  for (const auto& [name, field] : std::vector<std::pair<const char*, Field>>{
           {"updatedAt", &AgentSessionRef::updatedAt},
           {"activityAt", &AgentSessionRef::activityAt},
           {"lastPromptAt", &AgentSessionRef::lastPromptAt},
           {"lastReplyAt", &AgentSessionRef::lastReplyAt},
           {"activityAnchorAt", &AgentSessionRef::activityAnchorAt},
       }) {
    AgentSessionRef stored;
    // The same moment as the fetched value but marked local, so the result shows which side was
    // taken.
    stored.*field = at(70).toLocal();
    stored.activityAnchorIsReply = true;
    AgentSessionRef incoming;
    incoming.*field = at(70);
    const AgentSessionRef merged = mergeCatalogSessionRef(stored, incoming);
    EXPECT_EQ(merged.*field, at(70)) << name << ", the zone flag counts in equality";
  }

  AgentSessionRef stored;
  stored.activityAnchorAt = at(70);
  stored.activityAnchorIsReply = true;
  // The flag stays at its default of false, so a merge that took the anchor but kept the stored
  // flag would fail.
  AgentSessionRef incoming;
  incoming.activityAnchorAt = at(70);
  EXPECT_FALSE(mergeCatalogSessionRef(stored, incoming).activityAnchorIsReply) << "the side goes with the fetch too";
}

}  // namespace
}  // namespace vessa
