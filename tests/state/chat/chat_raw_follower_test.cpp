#include "state/chat/chat_raw_follower.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../agent_cli/sshd_hosts_fixture.h"
#include "data/chat/raw_cache_sweeper.h"
#include "data/chat/raw_transcript_store.h"
#include "support/file_helpers.h"
#include "support/host_script_harness.h"
#include "support/real_time_run.h"

namespace vessa {
namespace {

const std::string kHost = "build-box";
const std::string kKey = "build-box|claude|$HOME/t/session.jsonl";
constexpr std::int64_t kTailWindow = 4194304;

std::string numberedLines(int count, char fill = 'x', int from = 0) {
  std::string text;
  for (int i = from; i < from + count; ++i) {
    text += "{\"n\":" + std::to_string(i) + ",\"f\":\"" + std::string(20, fill) + "\"}\n";
  }
  return text;
}

// A follower of one transcript on a private sshd saved as a host, writing
// into a store of its own.
class ChatRawFollowerTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    SshdHostsFixture::SetUp();
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost);
  }
  void TearDown() override {
    if (follower_) {
      follower_->dispose();
      std::weak_ptr<ChatRawFollower> gone = follower_;
      follower_.reset();
      EXPECT_TRUE(waitReal([&] { return gone.expired(); })) << "the run loop ended after dispose";
    }
    SshdHostsFixture::TearDown();
  }

  std::filesystem::path hostFile() const { return sshd_->home() / "t" / "session.jsonl"; }
  void writeHost(const std::string& bytes) {
    std::filesystem::create_directories(hostFile().parent_path());
    std::ofstream(hostFile(), std::ios::binary | std::ios::trunc) << bytes;
  }
  void appendHost(const std::string& bytes) { std::ofstream(hostFile(), std::ios::binary | std::ios::app) << bytes; }
  void replaceHost(const std::string& bytes) {
    const auto next = hostFile().string() + ".new";
    std::ofstream(next, std::ios::binary) << bytes;
    std::filesystem::rename(next, hostFile());
  }

  std::shared_ptr<ChatRawFollower> startFollower(ChatRawFollowerOptions options = {.tailWindowBytes = kTailWindow}) {
    follower_ = ChatRawFollower::create(kKey, "$HOME/t/session.jsonl", kHost,
                                        HostConnectionLookup::of(real_->read(connectionManagerProvider)), store_,
                                        &sweeper_, options);
    follower_->start();
    return follower_;
  }

  bool waitReal(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return test::runUntilRealTime(loop(), clock(), done, limit);
  }
  std::string stored() const { return test::readWholeFile(store_.rawFile(kKey)); }
  RawCacheState state() { return run(store_.readCachedRawState(kKey)); }

  // Waits until the store holds `host` from offset 0, failing as soon as the
  // raw file is anything but a prefix of one of `allowed`: bytes out of order
  // or from another file never reach it, not even for a moment.
  ::testing::AssertionResult storeReaches(const std::string& host, std::vector<std::string> allowed = {}) {
    allowed.push_back(host);
    std::string wrong;
    const bool reached = waitReal([&] {
      const std::string now = stored();
      const bool prefix =
          std::any_of(allowed.begin(), allowed.end(), [&](const std::string& text) { return text.starts_with(now); });
      if (!prefix) wrong = now;
      return !prefix || now == host;
    });
    if (!wrong.empty()) return ::testing::AssertionFailure() << "the store held foreign bytes: " << wrong;
    if (!reached) return ::testing::AssertionFailure() << "the store stopped at " << stored().size() << " bytes";
    return ::testing::AssertionSuccess();
  }

  test::SshdFixture* sshd_ = nullptr;
  RawTranscriptStore store_{directory_ / "agent_raw"};
  RawCacheSweeper sweeper_{store_};
  std::shared_ptr<ChatRawFollower> follower_;
};

TEST_F(ChatRawFollowerTest, appended_host_bytes_reach_the_store_in_order) {
  std::string host = numberedLines(50);
  writeHost(host);
  auto follower = startFollower();
  ASSERT_TRUE(storeReaches(host));
  ASSERT_TRUE(waitReal([&] { return follower->following(); }));

  for (int round = 0; round < 5; ++round) {
    const std::string more = numberedLines(round + 1, 'a' + round, 50 + round * 10);
    appendHost(more);
    host += more;
    ASSERT_TRUE(storeReaches(host)) << "round " << round;
  }
  EXPECT_EQ(state().manifest.generation, 0) << "every byte after the first sync came as an append";
  EXPECT_TRUE(state().storageValid);
  EXPECT_TRUE(follower->following());
  const std::uint64_t seen = follower->revision();
  EXPECT_GE(seen, 6u);
  EXPECT_TRUE(run(follower->waitForChange(seen - 1))) << "an out-of-date revision answers at once";
}

TEST_F(ChatRawFollowerTest, a_replaced_or_shrunk_file_restarts_from_the_new_file_never_continuing_the_old) {
  const std::string original = numberedLines(40);
  struct Case {
    std::string name;
    std::function<std::string()> change;  // the host file afterwards
  };
  const std::vector<Case> cases = {
      {"truncated in place",
       [&] {
         writeHost(original.substr(0, 70));
         return original.substr(0, 70);
       }},
      {"replaced by a larger file",
       [&] {
         replaceHost(numberedLines(60, 'r'));
         return numberedLines(60, 'r');
       }},
      {"replaced by a file of the same size",
       [&] {
         replaceHost(numberedLines(40, 's'));
         return numberedLines(40, 's');
       }},
  };
  auto follower = startFollower();
  std::string previous;
  for (const auto& c : cases) {
    writeHost(original);
    ASSERT_TRUE(storeReaches(original, {previous})) << c.name;
    ASSERT_TRUE(waitReal([&] { return follower->following(); })) << c.name;
    const std::int64_t generation = state().manifest.generation;

    std::string host = c.change();
    ASSERT_TRUE(storeReaches(host, {original})) << c.name;
    ASSERT_TRUE(waitReal([&] { return follower->following() && state().manifest.generation > generation; }))
        << c.name << ": the new file replaced the copy";
    const std::string more = numberedLines(3, 'm', 100);
    appendHost(more);
    host += more;
    EXPECT_TRUE(storeReaches(host, {original})) << c.name << ": the new file is followed";
    EXPECT_TRUE(state().storageValid) << c.name;
    previous = host;
  }
  EXPECT_FALSE(follower->pollingFallback());
}

TEST_F(ChatRawFollowerTest, following_recovers_after_the_server_is_killed_and_restarted) {
  std::string host = numberedLines(20);
  writeHost(host);
  auto follower = startFollower();
  ASSERT_TRUE(storeReaches(host));
  ASSERT_TRUE(waitReal([&] { return follower->following(); }));

  sshd_->killHard();
  const std::string whileDown = numberedLines(5, 'd', 20);
  appendHost(whileDown);
  host += whileDown;
  ASSERT_TRUE(waitReal([&] { return !follower->following(); })) << "the stream ended with the link";
  sshd_->restart();
  ASSERT_TRUE(storeReaches(host)) << "the gap is synced after reconnecting";

  ASSERT_TRUE(waitReal([&] { return follower->following(); }));
  const std::string afterwards = numberedLines(5, 'u', 25);
  appendHost(afterwards);
  host += afterwards;
  EXPECT_TRUE(storeReaches(host));
  EXPECT_EQ(state().manifest.generation, 0);
  EXPECT_FALSE(follower->pollingFallback());
}

TEST_F(ChatRawFollowerTest, a_missing_file_counts_as_empty_until_it_appears_when_asked) {
  auto follower = startFollower({.missingFileIsEmpty = true, .tailWindowBytes = kTailWindow});
  ASSERT_TRUE(waitReal([&] { return follower->following(); }));
  EXPECT_TRUE(state().hasManifest);
  EXPECT_EQ(state().endOffset, 0);

  const std::string host = numberedLines(4);
  writeHost(host);
  EXPECT_TRUE(storeReaches(host));
}

TEST_F(ChatRawFollowerTest, a_follow_stream_that_keeps_ending_at_once_on_a_live_link_falls_back_to_polling) {
  // Without stat the follow script cannot tell the file it follows and ends
  // at once, while the link stays up.
  test::TempDir root;
  test::FakeAgentHost bare(root.path());
  bare.removeTool("stat");
  addHost("bare-box", {.sessionHome = bare.home(), .path = bare.toolDir().string()});
  const std::string host = numberedLines(5);
  bare.writeFile("t/session.jsonl", host, 1700000000);

  follower_ = ChatRawFollower::create("bare-box|claude|$HOME/t/session.jsonl", "$HOME/t/session.jsonl", "bare-box",
                                      HostConnectionLookup::of(real_->read(connectionManagerProvider)), store_,
                                      &sweeper_, {.tailWindowBytes = kTailWindow});
  follower_->start();
  ASSERT_TRUE(waitReal([&] { return follower_->pollingFallback(); }));
  EXPECT_EQ(test::readWholeFile(store_.rawFile("bare-box|claude|$HOME/t/session.jsonl")), host)
      << "the syncs before each stream still stored the file";
  EXPECT_FALSE(follower_->following());
  EXPECT_FALSE(follower_->syncing());
}

TEST_F(ChatRawFollowerTest, a_host_that_cannot_be_connected_gives_up_to_polling_and_wakes_waiters) {
  follower_ =
      ChatRawFollower::create("nowhere|claude|/t.jsonl", "/t.jsonl", "nowhere",
                              HostConnectionLookup::of(real_->read(connectionManagerProvider)), store_, &sweeper_);
  follower_->start();
  auto waiting = follower_->waitForChange(0).start();
  ASSERT_TRUE(runUntil([&] { return follower_->pollingFallback(); }));
  ASSERT_TRUE(runUntil([&] { return waiting.isCompleted(); }));
  EXPECT_FALSE(waiting.value()) << "woken, with nothing changed";
  EXPECT_FALSE(run(follower_->waitChange(0, seconds(5)))) << "a follower that gave up answers at once";
}

TEST_F(ChatRawFollowerTest, pins_follow_start_and_dispose_once_each) {
  const std::string key = "pinned|claude|/p.jsonl";
  store_.pins().pin(key);
  auto never = ChatRawFollower::create(
      key, "/p.jsonl", kHost, HostConnectionLookup::of(real_->read(connectionManagerProvider)), store_, &sweeper_);
  never->dispose();
  EXPECT_TRUE(store_.pins().contains(key)) << "dispose before start unpins nothing";
  store_.pins().unpin(key);

  follower_ = ChatRawFollower::create(
      key, "/p.jsonl", kHost, HostConnectionLookup::of(real_->read(connectionManagerProvider)), store_, &sweeper_);
  follower_->start();
  follower_->start();
  store_.pins().pin(key);
  follower_->dispose();
  follower_->dispose();
  EXPECT_TRUE(store_.pins().contains(key)) << "one start pinned once, two disposes unpinned once";
  store_.pins().unpin(key);
  EXPECT_FALSE(store_.pins().contains(key));
  EXPECT_FALSE(run(follower_->waitForChange(follower_->revision()))) << "a disposed follower answers at once";
}

}  // namespace
}  // namespace vessa
