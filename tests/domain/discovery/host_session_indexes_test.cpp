/*
 * Checks the stored collection of session indexes of one host: a list of projects, each with an
 * index and the scope it was built for, written to and read from one JSON document. Reading is
 * forgiving by level: an unreadable document gives an empty collection, and an unreadable project
 * is skipped while its neighbours survive. An index is handed out only when its scope equals the
 * one asked for, so the tests also fix how that scope is computed.
 */
#include "domain/discovery/host_session_indexes.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

constexpr const char* kRef = R"({"agent":"claude","id":"0a1b2c3d","filePath":"/h/0a1b2c3d.jsonl","title":"T","spawnedByAgent":true})";

// This is the version of the inner index. It is separate from the version of the surrounding
// document, which `document` fixes at 5.
std::string indexJson(int version, const std::string& ref = kRef) {
  return R"({"v":)" + std::to_string(version) + R"(,"entries":[{"ref":)" + ref + R"(,"mtimeMs":1000,"size":20}]})";
}

std::string document(const std::string& projects) { return R"({"v":5,"projects":[)" + projects + "]}"; }

// Entries differ by id alone, so an index can be recognised later by its encoded text.
SessionIndexPtr oneEntry(const std::string& id) {
  return decodeSessionIndex(R"({"v":6,"entries":[{"ref":{"agent":"claude","id":")" + id +
                            R"(","filePath":"/h/)" + id + R"(.jsonl"},"mtimeMs":7,"size":9}]})");
}

TEST(HostSessionIndexes, round_trip_keeps_projects_scopes_and_indexes_in_order) {
  HostSessionIndexes indexes;
  indexes.put("/work/b", {.index = oneEntry("0b0b0b0b"), .scope = {"/work/b/inner"}});
  indexes.put("/work/a", {.index = oneEntry("0a0a0a0a"), .scope = {}});
  // A second put for the same path replaces the index but keeps the project's place, so "/work/b"
  // stays ahead of "/work/a".
  indexes.put("/work/b", {.index = oneEntry("0c0c0c0c"), .scope = {"/work/b/inner"}});

  const std::string text = encodeHostSessionIndexes(indexes);
  // rfind with position 0 looks at the start alone, which makes this a test for the prefix.
  EXPECT_EQ(text.rfind(R"({"v":5,"projects":[{"path":"/work/b","scope":["/work/b/inner"],"index":{"v":6,)", 0), 0u)
      << text;
  const HostSessionIndexes decoded = decodeHostSessionIndexes(text);
  ASSERT_EQ(decoded.projects().size(), 2u);
  EXPECT_EQ(decoded.projects()[0].first, "/work/b");
  EXPECT_EQ(decoded.projects()[1].first, "/work/a");
  const StoredSessionIndex* b = decoded.find("/work/b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->scope, std::vector<std::string>{"/work/b/inner"});
  EXPECT_EQ(encodeSessionIndex(*b->index), encodeSessionIndex(*oneEntry("0c0c0c0c")));
  // The opening of the document, cut off so that the same text can be read again with its version
  // spelled 5.0.
  const std::string written = R"({"v":5,)";
  EXPECT_EQ(decodeHostSessionIndexes(R"({"v":5.0,)" + text.substr(written.size())).projects().size(), 2u)
      << "5.0 is the same number";
}

TEST(HostSessionIndexes, unreadable_documents_hold_nothing) {
  // The version must be a number equal to 5: the string "5", 5.5 and true are all refused, as are
  // the neighbours 4 and 6. In the last text, 60 characters keep the 51 before the index and 9 of
  // the index itself.
  for (const std::string text : {std::string(), std::string("not json"), std::string("[]"),
                                 std::string(R"({"v":4,"projects":[]})"), std::string(R"({"v":6,"projects":[]})"),
                                 std::string(R"({"projects":[]})"), std::string(R"({"v":5,"projects":{}})"),
                                 std::string(R"({"v":"5","projects":[]})"), std::string(R"({"v":5.5,"projects":[]})"),
                                 std::string(R"({"v":true,"projects":[]})"),
                                 // A file cut in the middle of a write that never finished.
                                 document(R"({"path":"/p","scope":[],"index":)" + indexJson(6)).substr(0, 60)}) {
    EXPECT_TRUE(decodeHostSessionIndexes(text).projects().empty()) << text;
  }
}

TEST(HostSessionIndexes, skips_projects_that_do_not_read_and_upgrades_old_indexes) {
  // Six elements, of which two can be read. A number, a path that is not a string, a missing scope
  // and an index of version 9 each drop their own element. In "/old" the 4 is dropped from the
  // scope but the project stays, and "/list" holds a bare array of refs in place of an index
  // object.
  const HostSessionIndexes decoded = decodeHostSessionIndexes(document(
      std::string("1,") + R"({"path":3,"scope":[],"index":)" + indexJson(6) + "}," +
      R"({"path":"/no-scope","index":)" + indexJson(6) + "}," +
      R"({"path":"/bad-index","scope":[],"index":{"v":9}},)" +
      R"({"path":"/old","scope":["/old/x",4],"index":)" + indexJson(5, R"({"agent":"claude","id":"0a1b2c3d","filePath":"/h/0a1b2c3d.jsonl","title":"T"})") + "}," +
      R"({"path":"/list","scope":[],"index":[)" + kRef + "]}"));
  ASSERT_EQ(decoded.projects().size(), 2u);
  const StoredSessionIndex* old = decoded.find("/old");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->scope, std::vector<std::string>{"/old/x"});
  // A version 5 Claude entry not known to be spawned is fetched again.
  ASSERT_EQ(old->index->pending.size(), 1u);
  EXPECT_EQ(old->index->pending[0].reason, PendingReason::backfill);
  const StoredSessionIndex* list = decoded.find("/list");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->index->entries.size(), 1u);
}

TEST(HostSessionIndexes, an_index_serves_only_the_scope_it_was_built_for) {
  const StoredSessionIndex stored{.index = oneEntry("0a0a0a0a"), .scope = {"/w/a", "/w/b"}};
  // The stored pointer itself comes back, not a copy. A narrower scope gets null, because the
  // index was built with other nested projects set apart.
  EXPECT_EQ(sessionIndexForStoredScope({"/w/a", "/w/b"}, &stored), stored.index);
  EXPECT_EQ(sessionIndexForStoredScope({"/w/a"}, &stored), nullptr);
  // Without a stored index the answer is null even though the scope asked for is empty.
  EXPECT_EQ(sessionIndexForStoredScope({}, nullptr), nullptr);
}

TEST(HostSessionIndexes, scope_is_the_sorted_nested_projects) {
  // The project itself, the repeated "/w/app/z" and the outside "/x" drop out. "/w/app-old" shares
  // the prefix but is a sibling, so the test must compare whole path parts.
  EXPECT_EQ(sessionIndexScope("/w/app", {"/w/app/z", "/w/app", "/w/app-old", "/w/app/a", "/w/app/z", "/x"}),
            (std::vector<std::string>{"/w/app/a", "/w/app/z"}));
  // The root already ends in a slash; adding another before comparing would match nothing.
  EXPECT_EQ(sessionIndexScope("/", {"/", "/a"}), std::vector<std::string>{"/a"});
  // The key is fixed text plus the host id. Changing the prefix means that data stored under the
  // old key is no longer found.
  EXPECT_EQ(hostSessionCacheKey("h1"), "sessions-v5|h1");
}

}  // namespace
}  // namespace vessa
