#include "services/discovery/session_index_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "data/chat/raw_transcript_store.h"
#include "domain/discovery/host_session_indexes.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

SessionIndexPtr indexOf(const std::string& id, int version = 6) {
  return decodeSessionIndex(R"({"v":)" + std::to_string(version) + R"(,"entries":[{"ref":{"agent":"claude","id":")" +
                            id + R"(","filePath":"/h/)" + id + R"(.jsonl","title":"T"},"mtimeMs":7,"size":9}]})");
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

class SessionIndexStoreTest : public test::LoopTest {
 protected:
  // A raw store over the test's directory, as a new process would have.
  std::shared_ptr<RawTranscriptStore> rawStore(std::int64_t sweepLimitBytes = RawTranscriptStore::kDefaultSweepLimitBytes) {
    return std::make_shared<RawTranscriptStore>(dir_ / "agent_raw", sweepLimitBytes);
  }
  std::filesystem::path fileOf(const std::string& hostId) { return rawStore()->rawFile(hostSessionCacheKey(hostId)); }
  void writeRaw(const std::string& hostId, const std::string& text) {
    std::filesystem::create_directories(fileOf(hostId).parent_path());
    std::ofstream(fileOf(hostId), std::ios::binary) << text;
  }
  SessionIndexPtr readFresh(const std::string& hostId, const std::string& path, std::vector<std::string> scope = {}) {
    SessionIndexStore store(rawStore());
    return run(store.read(hostId, path, std::move(scope)));
  }

  test::TempDir dir_;
};

TEST_F(SessionIndexStoreTest, indexes_survive_a_restart_in_a_private_file_per_host) {
  {
    SessionIndexStore store(rawStore());
    EXPECT_EQ(store.loaded("h1"), nullptr);
    EXPECT_EQ(run(store.read("h1", "/w/a", {})), nullptr);
    // Two projects written back to back: the second write holds both.
    const SessionIndexPtr written = indexOf("0a0a0a0a");
    auto first = store.write("h1", "/w/a", written, {}).start();
    auto second = store.write("h1", "/w/b", indexOf("0b0b0b0b"), {"/w/b/c"}).start();
    run(store.write("h2", "/w/a", indexOf("0c0c0c0c"), {}));
    await(first);
    await(second);
    // Served from memory once read: the very value written.
    EXPECT_EQ(run(store.read("h1", "/w/a", {})), written);
    ASSERT_NE(store.loaded("h1"), nullptr);
    EXPECT_EQ(store.loaded("h1")->projects().size(), 2u);
  }
  EXPECT_EQ(fileOf("h1").parent_path().filename(), "agent_raw");
  struct stat info {};
  ASSERT_EQ(::stat(fileOf("h1").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(fileOf("h1").parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const auto a = readFresh("h1", "/w/a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(encodeSessionIndex(*a), encodeSessionIndex(*indexOf("0a0a0a0a")));
  const auto b = readFresh("h1", "/w/b", {"/w/b/c"});
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->entries.find("claude:0b0b0b0b"));
  // A nested project added since: the stored index does not serve.
  EXPECT_EQ(readFresh("h1", "/w/b", {"/w/b/c", "/w/b/d"}), nullptr);
  const auto other = readFresh("h2", "/w/a");
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->entries.find("claude:0c0c0c0c"));
}

TEST_F(SessionIndexStoreTest, damaged_or_other_version_files_read_empty_and_are_replaced) {
  for (const std::string& text : {std::string("{\"v\":5,\"projects\":[{\"path\":\"/w/a\",\"sc"),
                                 std::string("{\"v\":4,\"projects\":[{\"path\":\"/w/a\",\"scope\":[],\"index\":{}}]}"),
                                 std::string("{\"v\":6,\"projects\":[{\"path\":\"/w/a\",\"scope\":[],\"index\":{}}]}"),
                                 std::string("\x01\x02 binary")}) {
    writeRaw("h1", text);
    SessionIndexStore store(rawStore());
    EXPECT_EQ(run(store.read("h1", "/w/a", {})), nullptr) << text;
    run(store.write("h1", "/w/new", indexOf("0d0d0d0d"), {}));
    const HostSessionIndexes stored = decodeHostSessionIndexes(readText(fileOf("h1")));
    ASSERT_EQ(stored.projects().size(), 1u) << text;
    EXPECT_EQ(stored.projects()[0].first, "/w/new");
  }
}

TEST_F(SessionIndexStoreTest, an_index_of_an_older_version_is_upgraded_on_reading) {
  std::string index = encodeSessionIndex(*indexOf("0a0a0a0a"));
  index.replace(index.find(R"("v":6)"), 5, R"("v":4)");
  writeRaw("h1", R"({"v":5,"projects":[{"path":"/w/a","scope":[],"index":)" + index + "}]}");
  const auto upgraded = readFresh("h1", "/w/a");
  ASSERT_NE(upgraded, nullptr);
  ASSERT_EQ(upgraded->pending.size(), 1u);
  EXPECT_EQ(upgraded->pending[0].reason, PendingReason::backfill);
}

TEST_F(SessionIndexStoreTest, a_project_document_of_the_older_layout_moves_into_the_host_document_for_its_scope) {
  auto raw = rawStore();
  const std::string legacyKey = legacySessionCacheKey("h1", "/w/a");
  const std::string legacy = R"({"scope":["/w/a/n"],"index":)" + encodeSessionIndex(*indexOf("0e0e0e0e")) + "}";
  run(raw->writeCachedRawAtomic(legacyKey, legacy));
  // The host document knows the project only for a scope it no longer has.
  SessionIndexStore writer(raw);
  run(writer.write("h1", "/w/a", indexOf("0f0f0f0f"), {"/w/a/old"}));
  run(writer.write("h1", "/w/b", indexOf("0b0b0b0b"), {}));

  SessionIndexStore store(rawStore());
  EXPECT_EQ(run(store.read("h1", "/w/a", {"/w/a/other"})), nullptr) << "neither document has this scope";
  const SessionIndexPtr moved = run(store.read("h1", "/w/a", {"/w/a/n"}));
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(moved->entries.find("claude:0e0e0e0e"));
  // The move is written without the read waiting for it.
  ASSERT_TRUE(runUntil([&] {
    const HostSessionIndexes stored = decodeHostSessionIndexes(readText(fileOf("h1")));
    return sessionIndexForStoredScope({"/w/a/n"}, stored.find("/w/a")) != nullptr;
  }));
  EXPECT_NE(readFresh("h1", "/w/b"), nullptr) << "the host's other projects stay";
  EXPECT_EQ(readText(raw->rawFile(legacyKey)), legacy) << "the older document is left as it was";
}

TEST_F(SessionIndexStoreTest, host_documents_are_never_swept_away) {
  auto raw = rawStore(0);
  SessionIndexStore store(raw);
  run(store.write("h1", "/w/a", indexOf("0a0a0a0a"), {}));
  const RawCacheSweepReport report = run(raw->sweepCachedRaw({}));
  EXPECT_EQ(report.skippedUnverified, std::vector<std::string>{hostSessionCacheKey("h1")});
  EXPECT_NE(readFresh("h1", "/w/a"), nullptr);
}

TEST_F(SessionIndexStoreTest, a_failed_write_is_logged_and_the_index_kept_in_memory) {
  // A file where the store's directory belongs: nothing can be written.
  std::ofstream(dir_ / "agent_raw") << "in the way";
  test::LogCapture logs;
  SessionIndexStore store(rawStore());
  run(store.write("h1", "/w/a", indexOf("0a0a0a0a"), {}));
  EXPECT_FALSE(logs.linesContaining("session index").empty());
  EXPECT_NE(run(store.read("h1", "/w/a", {})), nullptr);
}

}  // namespace
}  // namespace vessa
