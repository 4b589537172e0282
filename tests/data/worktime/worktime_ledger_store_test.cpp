/*
 * Checks the store that keeps one ledger text per chat key as a file in its own directory. A write
 * creates the missing directories and replaces the whole file, and a read finds it again through
 * the same key-to-name mapping, or gives nothing if it was never written. File and directory must
 * be private, and the directory must not be a symbolic link. The text is returned as written; one
 * test stores a plain word that is not JSON.
 */
#include "data/worktime/worktime_ledger_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/errors.h"
#include "domain/chat/chat_models.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

const std::string kKey = chatCacheKey(AgentKind::claude, "/home/ada/.claude/projects/p/s.jsonl", "host-1");

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  // lstat describes the path itself, so a link would show its own mode and not that of its target.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class WorktimeLedgerStoreTest : public test::LoopTest {
 protected:
  test::TempDir dir_;
  // Not made yet: the first write creates it with the ledger directory.
  WorktimeLedgerStore store_{dir_ / "support"};
};

TEST_F(WorktimeLedgerStoreTest, writes_whole_private_files_and_reads_them_back) {
  EXPECT_EQ(run(store_.readWorktimeLedger(kKey)), std::nullopt);

  // The longer text goes first, so a write that reused the file without cutting it would leave the
  // old tail behind the shorter one.
  run(store_.writeWorktimeLedger(kKey, R"({"version":1,"sources":{"long":{}}})"));
  run(store_.writeWorktimeLedger(kKey, R"({"version":1,"sources":{}})"));

  EXPECT_EQ(run(store_.readWorktimeLedger(kKey)), R"({"version":1,"sources":{}})");
  const auto file = store_.ledgerFile(kKey);
  EXPECT_EQ(file, dir_ / "support" / "worktime_ledger" / "aG9zdC0xfGNsYXVkZXwvaG9tZS9hZGEvLmNsYXVkZS9wcm9qZWN0cy9wL3MuanNvbmw=");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_EQ(modeOf(store_.directory()), 0700u);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store_.directory()), {}), 1);
  EXPECT_EQ(run(store_.readWorktimeLedger(chatCacheKey(AgentKind::claude, "/other.jsonl", "host-1"))), std::nullopt);
}

TEST_F(WorktimeLedgerStoreTest, a_key_too_long_for_a_file_name_is_stored_under_its_hash) {
  // The path alone is 10 + 200 + 8 = 218 characters, and the name made from a key is longer than
  // the key.
  const std::string longKey = chatCacheKey(AgentKind::claude, "/home/ada/" + std::string(200, 'p') + "/s.jsonl", "h");
  run(store_.writeWorktimeLedger(longKey, "ledger"));
  const auto name = store_.ledgerFile(longKey).filename().string();
  EXPECT_TRUE(name.ends_with(".h")) << name;
  // The read must work out the same shortened name from the full key.
  EXPECT_EQ(run(store_.readWorktimeLedger(longKey)), "ledger");
}

TEST_F(WorktimeLedgerStoreTest, refuses_to_write_through_a_linked_ledger_directory) {
  std::filesystem::create_directories(dir_ / "support");
  std::filesystem::create_directories(dir_ / "elsewhere");
  // The link sits exactly where the store expects its directory, before any write could create a
  // real one.
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", store_.directory());

  const auto error = failureOf(store_.writeWorktimeLedger(kKey, "ledger"));
  const auto* platform = errorAs<PlatformError>(error);
  // The refusal must be a PlatformError; an error of another type, or none, stops the test here.
  ASSERT_NE(platform, nullptr);
  // An error alone is not enough: nothing may have been created through the link before the
  // refusal.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "elsewhere"));
}

}  // namespace
}  // namespace vessa
