/*
 * Fetches the Codex spawn index from a test host's home through a link that records each script,
 * and judges the fetcher by the thread ids it returns and by how many commands ran. A test writes
 * a job file, moves the clock by hand and fetches again, so an old thread id means a kept answer
 * and a new one means the host was asked.
 */
#include "services/session_list/codex_spawn_index_fetch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "services/session_list/runtime_probe_host_test.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSpawnIndex = "SPAWNIDX_OK";

class CodexSpawnIndexFetchTest : public test::RuntimeProbeHostTest {
 protected:
  // One job of the Codex plugin, handed to the thread.
  void writeJob(const std::string& threadId) {
    const fs::path jobs = home() / ".claude/plugins/data/codex-openai-codex/state/agent-sub-1-ab/jobs";
    fs::create_directories(jobs);
    // The file name is fixed, so a second job replaces the first: after t1 and t2 a fresh read
    // gives {t2}, not both.
    std::ofstream(jobs / "task-1-a.json") << R"({"threadId":")" << threadId << R"(","sessionId":"s1"})";
  }
  std::optional<CodexSpawnIndex> fetch(const std::string& hostId = "host-1") {
    return run(fetcher_.fetch(link_, hostId));
  }
  static std::set<std::string> threads(const std::optional<CodexSpawnIndex>& index) {
    // Keeps a missing answer apart from an empty index; both would otherwise read as an empty set.
    return index ? index->threadIds : std::set<std::string>{"(none)"};
  }

  CodexSpawnIndexFetcher fetcher_;
};

TEST_P(CodexSpawnIndexFetchTest, one_command_per_host_serves_every_caller_of_the_next_9_seconds) {
  writeJob("t1");
  auto first = fetcher_.fetch(link_, "host-1").start();
  // Started before the first is awaited, so it can join the command already under way.
  auto joined = fetcher_.fetch(link_, "host-1").start();
  EXPECT_EQ(threads(await(first)), std::set<std::string>{"t1"});
  EXPECT_EQ(threads(await(joined)), std::set<std::string>{"t1"});
  EXPECT_EQ(ran(kSpawnIndex), 1u);

  writeJob("t2");
  advance(milliseconds(8999));
  EXPECT_EQ(threads(fetch()), std::set<std::string>{"t1"});
  EXPECT_EQ(ran(kSpawnIndex), 1u);
  EXPECT_EQ(threads(fetch("host-2")), std::set<std::string>{"t2"}) << "each host has its own";

  advance(milliseconds(1));
  EXPECT_EQ(threads(fetch()), std::set<std::string>{"t2"});
  // Two commands for host-1 and one for host-2.
  EXPECT_EQ(ran(kSpawnIndex), 3u);
}

TEST_P(CodexSpawnIndexFetchTest, an_answer_without_its_end_marker_gives_nothing_and_is_not_kept) {
  EXPECT_EQ(fetch(), CodexSpawnIndex{}) << "no plugin state: an empty index, which is an answer";
  advance(seconds(9));

  writeJob("t1");
  rewrite = [](const std::string& script, std::string output) {
    return script.find(kSpawnIndex) == std::string::npos ? output : output.substr(0, output.find("###SPAWNIDX_OK"));
  };
  EXPECT_EQ(fetch(), std::nullopt);
  rewrite = nullptr;
  EXPECT_EQ(threads(fetch()), std::set<std::string>{"t1"}) << "asked again at once";
  // The empty answer, the cut one and the retry make three commands.
  EXPECT_EQ(ran(kSpawnIndex), 3u);

  advance(seconds(9));
  rewrite = [](const std::string& script, std::string output) -> std::string {
    if (script.find(kSpawnIndex) != std::string::npos) throw SshSocketError("link lost");
    return output;
  };
  EXPECT_EQ(fetch(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Routes, CodexSpawnIndexFetchTest, test::tmuxHostRoutes(), test::routeName);

}  // namespace
}  // namespace vessa
