/*
 * Checks the JSON text form of the session index: what makes decodeSessionIndex refuse a text
 * whole, what it drops piece by piece, and what encodeSessionIndex writes. Two string builders
 * make references and entries, which the tests splice into either accepted shape, a bare array of
 * references or an object with a version, entries and pending fetches. Decoded entries are then
 * looked up by an "agent:id" key. The last test closes the loop by encoding, decoding and encoding
 * again.
 */
#include "domain/discovery/session_index.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

// The extra text lands right before the closing brace, so it has to bring its own leading comma.
// Nothing is escaped here.
std::string refJson(const std::string& agent, const std::string& id, const std::string& extra = "") {
  return R"({"agent":")" + agent + R"(","id":")" + id + R"(","filePath":"/h/)" + id + R"(.jsonl")" + extra + "}";
}

std::string entryJson(const std::string& ref, const std::string& extra = "") {
  return R"({"ref":)" + ref + R"(,"mtimeMs":1000,"size":20)" + extra + "}";
}

TEST(SessionIndexDecode, refuses_what_it_cannot_read) {
  // Null means the whole text is refused. One wrongly typed entry is enough for that in the object
  // form, while the array form below skips such elements.
  for (const char* text : {"", "not json", R"({"v":1})", R"({"v":7})", R"({"entries":[]})", R"({"v":"6"})",
                           R"({"v":6,"entries":[{"ref":3}]})", R"({"v":6,"entries":[1]})",
                           R"({"v":6,"entries":[{"ref":{"agent":"claude"},"mtimeMs":"x"}]})",
                           R"({"v":6,"pending":{}})"}) {
    EXPECT_EQ(decodeSessionIndex(text), nullptr) << text;
  }
  // An index with nothing in it is still readable, so it must come back non-null. Both lists may
  // be absent from the object form.
  const auto empty = decodeSessionIndex("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->entries.empty());
  ASSERT_TRUE(decodeSessionIndex(R"({"v":6})"));
}

TEST(SessionIndexDecode, list_form_skips_bad_elements_alone) {
  // Only the first of five elements survives. The others have an unknown agent, a space in the id,
  // a bare number in place of an object, and a relative file path.
  const auto index = decodeSessionIndex("[" + refJson("claude", "0a1b2c3d", R"(,"title":"T")") + "," +
                                        R"({"agent":"nope","id":"0a1b2c3d"})" + "," + refJson("codex", "bad id") +
                                        R"(,1,{"agent":"claude","id":"0a1b2c3e","filePath":"rel.jsonl"}])");
  ASSERT_TRUE(index);
  ASSERT_EQ(index->entries.size(), 1u);
  const auto entry = index->entries.find("claude:0a1b2c3d");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->titleScan, TitleScan::done);
  // A bare reference carries no file stats, so the time becomes 0 and the size -1, which stands
  // for unknown.
  EXPECT_EQ(entry->mtimeMs, 0);
  EXPECT_EQ(entry->size, -1);
  EXPECT_TRUE(index->pending.empty());
}

TEST(SessionIndexDecode, object_form_drops_invalid_identities_and_unknown_agents) {
  const auto index = decodeSessionIndex(
      R"({"v":6,"entries":[)" + entryJson(refJson("claude", "0a1b2c3d")) + "," +
      entryJson(R"({"agent":"claude","id":"0a1b2c3e","filePath":"/h/x.json"})") +
      R"(],"pending":[{"agent":"gemini","id":"x"},{"agent":"codex","id":"0a1b2c3f","path":"/p.jsonl","seenAtMs":5}]})");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->entries.size(), 1u);
  ASSERT_EQ(index->pending.size(), 1u);
  // The stored fetch names neither a reason nor a size, so both take their defaults.
  EXPECT_EQ(index->pending[0].reason, PendingReason::reconcile);
  EXPECT_EQ(index->pending[0].size, -1);
}

TEST(SessionIndexDecode, older_versions_queue_backfills) {
  const std::string entries = entryJson(refJson("claude", "0a1b2c3d")) + "," + entryJson(refJson("codex", "0a1b2c3e")) +
                              "," + entryJson(refJson("grok", "0a1b2c3f", R"(,"activityState":"error")"));
  const auto v5 = decodeSessionIndex(R"({"v":5,"entries":[)" + entries + "]}");
  ASSERT_TRUE(v5);
  // Of the three entries only the claude one is queued from version 5. Its path, time and size are
  // copied from the entry.
  ASSERT_EQ(v5->pending.size(), 1u);
  EXPECT_EQ(v5->pending[0],
            (PendingFetch{.agent = AgentKind::claude, .id = "0a1b2c3d", .path = "/h/0a1b2c3d.jsonl", .mtimeMs = 1000,
                          .size = 20, .reason = PendingReason::backfill, .seenAtMs = 1}));

  const auto v4 = decodeSessionIndex(R"({"v":4,"entries":[)" + entries +
                                     R"(],"pending":[{"agent":"claude","id":"0a1b2c3d","path":"/q.jsonl","reason":"fast","seenAtMs":9}]})");
  ASSERT_TRUE(v4);
  // Version 4 also queues the grok entry. The claude session already waits in the stored queue, so
  // it is not added twice, and the new fetch is numbered after the stored one: 9 + 1 = 10.
  ASSERT_EQ(v4->pending.size(), 2u);
  EXPECT_EQ(v4->pending[0].reason, PendingReason::fast);  // a stored fetch keeps its reason
  EXPECT_EQ(v4->pending[1].id, "0a1b2c3f");
  EXPECT_EQ(v4->pending[1].seenAtMs, 10);

  const auto v6 = decodeSessionIndex(R"({"v":6,"entries":[)" + entries + "]}");
  EXPECT_TRUE(v6->pending.empty());
}

TEST(SessionIndexEncode, round_trips_in_order) {
  SessionIndex index;
  // b is put in first although its id sorts after a's, so sorting by id would show up below.
  AgentSessionRef b{.agent = AgentKind::claude, .id = "0a1b2c3b", .filePath = "/h/b.jsonl", .title = "B"};
  AgentSessionRef a{.agent = AgentKind::pi, .piFlavor = PiFlavor::omp, .id = "0a1b2c3a", .filePath = "/h/a.jsonl"};
  index.entries.put(b.indexKey(), std::make_shared<const SessionIndexEntry>(
                                      SessionIndexEntry{.ref = b, .mtimeMs = 5, .size = 6, .titleScan = TitleScan::done}));
  index.entries.put(a.indexKey(), std::make_shared<const SessionIndexEntry>(
                                      SessionIndexEntry{.ref = a, .titleScan = TitleScan::skipped, .missingSinceMs = 7}));
  index.pending = {{.agent = AgentKind::claude, .id = "1", .path = "/1", .seenAtMs = 1},
                   {.agent = AgentKind::pi, .piFlavor = PiFlavor::pi, .piConfigRoot = "/r", .id = "2", .path = "/2",
                    .reason = PendingReason::fast, .seenAtMs = 2}};
  const std::string text = encodeSessionIndex(index);
  EXPECT_EQ(text.find(R"({"v":6,"entries":[)"), 0u);
  // Both searches meeting at one place means the field was written once: b has no missing time,
  // and the field is left out for it.
  EXPECT_EQ(text.find("missingSinceMs"), text.rfind("missingSinceMs"));
  const auto back = decodeSessionIndex(text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->entries.size(), 2u);
  EXPECT_EQ(back->entries.items()[0].first, "claude:0a1b2c3b");
  EXPECT_EQ(*back->entries.items()[0].second, *index.entries.items()[0].second);
  EXPECT_EQ(back->entries.items()[1].second->missingSinceMs, 7);
  EXPECT_EQ(back->pending, index.pending);
  EXPECT_EQ(encodeSessionIndex(*back), text);
}

}  // namespace
}  // namespace vessa
