/*
 * Runs ChatRawFollower against real files, over a private sshd or a local link, and checks the
 * copy it keeps in a RawTranscriptStore. A test changes the host file, then turns the loop with
 * waitReal, where timers can fire, or with waitFrozen, where they cannot, while storeReaches
 * compares the raw file on the way. The revision shows how many writes were made, the manifest's
 * generation whether the copy was replaced rather than extended. A started follower is kept alive
 * by its own run loop, so it has to be disposed while the test loop can still turn.
 */
#include "state/chat/chat_raw_follower.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../agent_cli/sshd_hosts_fixture.h"
#include "host_transcript_file.h"
#include "data/chat/raw_cache_sweeper.h"
#include "data/chat/raw_transcript_store.h"
#include "domain/chat/parsing/raw_cache_manifest.h"
#include "services/local_host/local_pty_connector.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "support/file_helpers.h"
#include "support/host_script_harness.h"
#include "support/intercepting_link.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

const std::string kHost = "build-box";
const std::string kKey = "build-box|claude|$HOME/t/session.jsonl";
constexpr std::int64_t kTailWindow = 4194304;

// A line is 34 bytes plus the digits of its number: 35 bytes for 0 to 9, 36 for 10 to 99. The fill
// letter does not change the size, so two calls with the same count and start but other letters
// give files of equal length and different content, which the rewrite cases depend on.
std::string numberedLines(int count, char fill = 'x', int from = 0) {
  std::string text;
  for (int i = from; i < from + count; ++i) {
    text += "{\"n\":" + std::to_string(i) + ",\"f\":\"" + std::string(20, fill) + "\"}\n";
  }
  return text;
}

// About 1 KiB: one write of an agent that streams its reply.
std::string kibibyteLine(int n) { return "{\"n\":" + std::to_string(n) + ",\"f\":\"" + std::string(1000, 'k') + "\"}\n"; }

// A follower of one transcript on a private sshd saved as a host, writing
// into a store of its own.
class ChatRawFollowerTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    SshdHostsFixture::SetUp();
    // A skipped base set-up leaves no host to add; sshd_ then stays null, and hostFile() must not
    // be called.
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost);
  }
  void TearDown() override {
    // The follower goes first, while the loop can still be driven. Dropping follower_ alone does
    // not free it, because its run loop holds a reference until it has seen the dispose; the weak
    // pointer expires once that loop has really ended.
    if (follower_) {
      follower_->dispose();
      std::weak_ptr<ChatRawFollower> gone = follower_;
      follower_.reset();
      EXPECT_TRUE(waitReal([&] { return gone.expired(); })) << "the run loop ended after dispose";
    }
    SshdHostsFixture::TearDown();
  }

  // Has to name the same file as the $HOME path given to the follower, or the tests would change a
  // file nobody follows.
  std::filesystem::path hostFile() const { return sshd_->home() / "t" / "session.jsonl"; }
  void writeHost(const std::string& bytes) { test::HostTranscriptFile(hostFile()).write(bytes); }
  void appendHost(const std::string& bytes) { test::HostTranscriptFile(hostFile()).append(bytes); }
  void replaceHost(const std::string& bytes) { test::HostTranscriptFile(hostFile()).replace(bytes); }

  // Meant for one call per test: follower_ is what TearDown disposes, and a second call would drop
  // the first follower from it while that one still runs.
  std::shared_ptr<ChatRawFollower> startFollower(ChatRawFollowerOptions options = {.tailWindowBytes = kTailWindow}) {
    follower_ = ChatRawFollower::create(kKey, "$HOME/t/session.jsonl", kHost,
                                        HostConnectionLookup::of(real_->read(connectionManagerProvider)), store_,
                                        &sweeper_, options);
    follower_->start();
    return follower_;
  }

  bool waitReal(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return test::runUntilRealTime(loop(), clock(), done, limit);
  }
  // Runs the loop for real while the virtual clock stands still, so that
  // none of the follower's timers can fire.
  bool waitFrozen(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    // The limit is taken from the steady clock because the virtual clock does not move in here and
    // would never reach a deadline. The thread sleeps for 1 ms only when a turn of the loop had
    // nothing to do, which leaves real processes and sockets time to deliver.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      loop().runUntilIdle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!loop().iterate(false)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::string stored() const { return test::readWholeFile(store_.rawFile(kKey)); }
  RawCacheState state() { return run(store_.readCachedRawState(kKey)); }

  // Waits until the store holds `host` from offset 0, failing as soon as the
  // raw file is anything but a prefix of one of `allowed`: bytes out of order
  // or from another file never reach it, not even for a moment. With the
  // clock standing still, no pause of the follower may come in between.
  ::testing::AssertionResult storeReaches(const std::string& host, std::vector<std::string> allowed = {},
                                          bool clockStandsStill = false) {
    // The wanted content is allowed too, so a copy that is still growing passes. With `original`
    // allowed, the store may hold the old file or a beginning of the new one, but old bytes
    // followed by new ones are a prefix of neither and fail.
    allowed.push_back(host);
    std::string wrong;
    const auto done = [&] {
      const std::string now = stored();
      const bool prefix =
          std::any_of(allowed.begin(), allowed.end(), [&](const std::string& text) { return text.starts_with(now); });
      if (!prefix) wrong = now;
      // Foreign bytes also end the wait, so that the failure shows at once instead of after the
      // whole limit.
      return !prefix || now == host;
    };
    const bool reached = clockStandsStill ? waitFrozen(done) : waitReal(done);
    // Comes before the check of `reached`, which is true after foreign bytes as well. An empty
    // `wrong` can only mean that none were seen, since an empty store is a prefix of every text.
    if (!wrong.empty()) return ::testing::AssertionFailure() << "the store held foreign bytes: " << wrong;
    if (!reached) return ::testing::AssertionFailure() << "the store stopped at " << stored().size() << " bytes";
    return ::testing::AssertionSuccess();
  }

  test::SshdFixture* sshd_ = nullptr;
  // Declared ahead of sweeper_, whose initializer uses it.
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
  // The first sync makes one write, and each of the five rounds is waited for before the next
  // begins, so they cannot share a write: 1 + 5 = 6 at least.
  EXPECT_GE(seen, 6u);
  EXPECT_TRUE(run(follower->waitForChange(seen - 1))) << "an out-of-date revision answers at once";
}

// One follower goes through all the cases, so each resync starts from the state the previous case
// left. Every case first brings the store to `original`, changes the host file, and then appends
// to it to show that the stream is attached to the new file.
TEST_F(ChatRawFollowerTest, a_replaced_or_shrunk_file_restarts_from_the_new_file_never_continuing_the_old) {
  const std::string original = numberedLines(40);
  struct Case {
    std::string name;
    std::function<std::string()> change;  // the host file afterwards
  };
  const std::vector<Case> cases = {
      {"truncated in place",
       [&] {
         // 70 bytes are exactly the first two lines of 35 bytes. The result is a prefix of
         // `original`, so the wait below depends on the store shrinking to this very length.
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
      // The follow stream notices when the file grows past the rewrite.
      {"rewritten in place at the same size, then appended to",
       [&] {
         // The rewrite alone keeps the size at 1430 bytes. The line numbered 40 then makes the
         // file longer, and both writes together equal numberedLines(41, 'w').
         writeHost(numberedLines(40, 'w'));
         appendHost(numberedLines(1, 'w', 40));
         return numberedLines(41, 'w');
       }},
  };
  auto follower = startFollower();
  // What the store may still hold when a case begins. It is empty for the first case, where
  // nothing has been stored yet.
  std::string previous;
  for (const auto& c : cases) {
    writeHost(original);
    ASSERT_TRUE(storeReaches(original, {previous})) << c.name;
    ASSERT_TRUE(waitReal([&] { return follower->following(); })) << c.name;
    // Read only after `original` has arrived and is followed, because bringing it back can itself
    // raise the generation.
    const std::int64_t generation = state().manifest.generation;

    std::string host = c.change();
    // The clock stands still here, so a follower that slept on a timer before its resync would
    // never get there and the wait would run into its limit.
    ASSERT_TRUE(storeReaches(host, {original}, true)) << c.name << ": a resync at once, not after a pause";
    ASSERT_TRUE(waitReal([&] { return follower->following() && state().manifest.generation > generation; }))
        << c.name << ": the new file replaced the copy";
    // Matching content does not prove that the stream runs on the new file; these appended lines
    // do, since they exist nowhere else.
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
  // The loss has to be noticed before the server returns. Otherwise the next waits could pass on
  // the old state of following() and say nothing about reconnecting.
  ASSERT_TRUE(waitReal([&] { return !follower->following(); })) << "the stream ended with the link";
  sshd_->restart();
  ASSERT_TRUE(storeReaches(host)) << "the gap is synced after reconnecting";

  ASSERT_TRUE(waitReal([&] { return follower->following(); }));
  const std::string afterwards = numberedLines(5, 'u', 25);
  appendHost(afterwards);
  host += afterwards;
  EXPECT_TRUE(storeReaches(host));
  // The copy was still a valid beginning of the host file, so the lines written while the server
  // was down were added to it and the generation stayed at 0.
  EXPECT_EQ(state().manifest.generation, 0);
  EXPECT_FALSE(follower->pollingFallback());
}

TEST_F(ChatRawFollowerTest, a_missing_file_counts_as_empty_until_it_appears_when_asked) {
  auto follower = startFollower({.missingFileIsEmpty = true, .tailWindowBytes = kTailWindow});
  ASSERT_TRUE(waitReal([&] { return follower->following(); }));
  // With no bytes to look at, the manifest is what tells a file synced as empty from one that was
  // never synced.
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

  // startFollower() and stored() are bound to kHost and kKey, so the follower for this host is
  // built by hand and its raw file read by key. It is still kept in follower_ for TearDown to
  // dispose.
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
  // Started before the loop turns, so that it is already waiting when the follower gives up.
  // Nothing gets stored, so revision 0 stays current and giving up is what wakes it.
  auto waiting = follower_->waitForChange(0).start();
  ASSERT_TRUE(runUntil([&] { return follower_->pollingFallback(); }));
  ASSERT_TRUE(runUntil([&] { return waiting.isCompleted(); }));
  EXPECT_FALSE(waiting.value()) << "woken, with nothing changed";
  EXPECT_FALSE(run(follower_->waitChange(0, seconds(5)))) << "a follower that gave up answers at once";
}

TEST_F(ChatRawFollowerTest, pins_follow_start_and_dispose_once_each) {
  const std::string key = "pinned|claude|/p.jsonl";
  // A pin of the test's own on the same key. If dispose released a pin it had not taken, this one
  // would be gone and the check below would show it.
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
  // Pins are counted. One start and this pin make 2, and two disposes must take off just 1,
  // leaving 1 until the test removes its own. A second pin from the repeated start would survive
  // to the last contains() check; a second unpin from the repeated dispose would fail the one
  // before it.
  store_.pins().pin(key);
  follower_->dispose();
  follower_->dispose();
  EXPECT_TRUE(store_.pins().contains(key)) << "one start pinned once, two disposes unpinned once";
  store_.pins().unpin(key);
  EXPECT_FALSE(store_.pins().contains(key));
  // Asked with the current revision, a live follower would have nothing to report and would keep
  // waiting.
  EXPECT_FALSE(run(follower_->waitForChange(follower_->revision()))) << "a disposed follower answers at once";
}

TEST_F(ChatRawFollowerTest, a_burst_is_stored_in_batches_of_256_KiB_without_waiting_for_the_flush_timer) {
  std::string host = numberedLines(10);
  writeHost(host);
  auto follower = startFollower();
  ASSERT_TRUE(storeReaches(host));
  ASSERT_TRUE(waitReal([&] { return follower->following(); }));

  std::string burst;
  // Lines are 1015 to 1018 bytes long, so the burst passes 1 MiB by less than one line.
  for (int n = 0; burst.size() < 1048576; ++n) burst += kibibyteLine(n);
  // Taken before the burst is added to `host`, so that only burst bytes count as progress below.
  const auto before = static_cast<std::int64_t>(host.size());
  const std::uint64_t revisionBefore = follower->revision();
  appendHost(burst);
  host += burst;
  // Three batches are awaited, not four. A batch may be somewhat larger than 256 KiB, so the last
  // part of a 1 MiB burst can stay below the limit and then needs the flush timer, which cannot
  // fire while the clock stands still.
  ASSERT_TRUE(waitFrozen([&] { return state().endOffset >= before + 3 * ChatRawFollower::kFlushBytes; }))
      << "with the clock standing still only full batches are written";
  const std::uint64_t writes = follower->revision() - revisionBefore;
  // The revision rises once per write, so three writes must have brought at least 3 × 262144 =
  // 786432 bytes. A smaller write in between would push the product above the bytes gained.
  EXPECT_GE(state().endOffset - before, static_cast<std::int64_t>(writes) * ChatRawFollower::kFlushBytes)
      << "no write held less than 256 KiB";
  EXPECT_TRUE(storeReaches(host)) << "the rest follows on the timer";
  EXPECT_EQ(state().manifest.generation, 0);
}

TEST_F(ChatRawFollowerTest, a_trickle_is_stored_at_most_once_per_250_ms) {
  std::string host = numberedLines(10);
  writeHost(host);
  auto follower = startFollower();
  ASSERT_TRUE(storeReaches(host));
  ASSERT_TRUE(waitReal([&] { return follower->following(); }));

  const std::uint64_t revisionBefore = follower->revision();
  const MonoTime startedAt = now();
  constexpr int kChunks = 40;
  for (int n = 0; n < kChunks; ++n) {
    const std::string line = kibibyteLine(n);
    appendHost(line);
    host += line;
    // The condition is never true, so this simply runs the loop for 25 ms and the false result is
    // expected. Forty such steps spread the lines over at least about one second, or four flush
    // periods.
    waitReal([] { return false; }, std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(storeReaches(host));
  const std::uint64_t writes = follower->revision() - revisionBefore;
  // The division rounds down, and the extra 1 below covers the period that has begun: 1100 ms give
  // 4 periods and allow 5 writes.
  const auto flushPeriods = static_cast<std::uint64_t>((now() - startedAt) / ChatRawFollower::kFlushDelay);
  EXPECT_LE(writes, flushPeriods + 1) << "one write per 250 ms at most, over " << flushPeriods << " periods";
  // On a slow machine the run can span so many periods that the bound above exceeds 40. This one
  // still demands that some lines shared a write.
  EXPECT_LT(writes, static_cast<std::uint64_t>(kChunks));
  EXPECT_GE(writes, 2u) << "the trickle is stored while it runs, not only at its end";
}

TEST_F(ChatRawFollowerTest, a_first_gap_of_4_MiB_waits_for_the_first_tail_window_and_then_sweeps_the_store) {
  // A stale temporary file of the store shows whether a sweep ran.
  run(store_.writeCachedRawAtomic("unrelated", "{}"));
  const auto leftover = store_.rawFile("unrelated").string() + ".next";
  std::ofstream(leftover) << "partial";
  // Two hours before the test clock's wall time, in seconds. Without the old timestamps the file
  // would be brand new and could pass for a write still in progress.
  const auto stale = clock().wallMicrosSinceEpoch() / 1000000 - 7200;
  struct timeval times[2] = {{stale, 0}, {stale, 0}};
  ASSERT_EQ(::utimes(leftover.c_str(), times), 0);

  // small.jsonl is written with a plain stream, which creates no directories, and before writeHost
  // is first called.
  std::filesystem::create_directories(hostFile().parent_path());
  const std::string small = numberedLines(90000, 's');  // about 3 MiB, under the gate
  std::ofstream(hostFile().parent_path() / "small.jsonl", std::ios::binary) << small;
  const std::string large = numberedLines(150000, 'l');  // about 5 MiB
  writeHost(large);
  // The sizes are 3498890 and 5888890 bytes, one on each side of the 4 MiB gate. These checks stop
  // the test if a change to numberedLines moves either across it.
  ASSERT_LT(small.size(), 4194304u);
  ASSERT_GT(large.size(), 4194304u);

  const std::string smallKey = "build-box|claude|$HOME/t/small.jsonl";
  const ChatRawFollowerOptions gated{.deferLargeGapUntilFirstTail = true, .tailWindowBytes = kTailWindow};
  // This follower is not held in follower_, so the test has to dispose it itself at the end.
  auto smallFollower =
      ChatRawFollower::create(smallKey, "$HOME/t/small.jsonl", kHost,
                              HostConnectionLookup::of(real_->read(connectionManagerProvider)), store_, &sweeper_, gated);
  smallFollower->start();
  auto follower = startFollower(gated);
  // Both followers use the same host. Once the small file is followed, the link is known to work,
  // and the empty state of the large one means that it waits rather than that it could not
  // connect.
  ASSERT_TRUE(waitReal([&] { return smallFollower->following(); })) << "a gap under 4 MiB is synced at once";
  EXPECT_EQ(test::readWholeFile(store_.rawFile(smallKey)), small);
  EXPECT_TRUE(std::filesystem::exists(leftover)) << "a gap under 4 MiB does not sweep";
  EXPECT_EQ(state().endOffset, 0) << "the large gap waits over the same link";
  EXPECT_FALSE(follower->following());

  follower->allowLargeGapSync(handleOf(kHost));
  ASSERT_TRUE(waitReal([&] { return follower->following(); }));
  EXPECT_EQ(stored(), large);
  // Waited for separately, because following() can turn true before the sweep has removed the
  // file.
  EXPECT_TRUE(waitReal([&] { return !std::filesystem::exists(leftover); })) << "catching up 4 MiB sweeps the store";
  auto sweep = sweeper_.runIfDue(RawCacheSweeper::kShortInterval);
  EXPECT_TRUE(waitReal([&] { return sweep.isCompleted(); }));
  EXPECT_TRUE(std::filesystem::exists(store_.rawFile(kKey))) << "the followed entries are pinned";
  EXPECT_TRUE(std::filesystem::exists(store_.rawFile(smallKey)));
  smallFollower->dispose();
}

TEST_F(ChatRawFollowerTest, the_provider_follows_an_open_chat_until_no_chat_watches_it) {
  const std::string host = numberedLines(30);
  writeHost(host);
  const ChatSessionKey session{.agent = AgentKind::claude, .filePath = "$HOME/t/session.jsonl", .hostId = kHost};
  const std::string rawKey = chatCacheKey(session.agent, session.filePath, session.hostId);
  // Weak, so that the test does not keep the provider's store alive itself; the last check depends
  // on that. This store is a different object from store_.
  const std::weak_ptr<RawTranscriptStore> store = real_->read(rawTranscriptStoreProvider);

  std::vector<std::shared_ptr<ChatRawFollower>> seen;
  const auto collect = [&](const std::optional<std::shared_ptr<ChatRawFollower>>&,
                           const std::shared_ptr<ChatRawFollower>& follower) { seen.push_back(follower); };
  // The last argument delivers the current value during listen(), which is why two entries are
  // there before the loop has turned.
  auto first = real_->listen(chatRawFollowerProvider(session), collect, true);
  auto second = real_->listen(chatRawFollowerProvider(session), collect, true);
  ASSERT_EQ(seen.size(), 2u);
  ASSERT_EQ(seen[0], seen[1]) << "one follower per chat";
  std::shared_ptr<ChatRawFollower> follower = seen[0];
  // Drops the extra references, leaving `follower` as the only one held by the test. With copies
  // left in `seen`, the follower could not be freed at the end.
  seen.clear();
  EXPECT_EQ(follower->cacheKey(), rawKey);
  EXPECT_TRUE(store.lock()->pins().contains(rawKey));
  ASSERT_TRUE(waitReal([&] { return follower->following(); }));
  EXPECT_EQ(test::readWholeFile(store.lock()->rawFile(rawKey)), host);

  first.close();
  // Lets the container act on the closed subscription before the check, so that "still watched" is
  // not just a disposal that has yet to run.
  real_->flush();
  EXPECT_FALSE(follower->disposed()) << "still watched";
  second.close();
  real_->flush();
  EXPECT_TRUE(follower->disposed());
  EXPECT_FALSE(store.lock()->pins().contains(rawKey));

  // The follower holds what it uses: the store outlives the container for it.
  endRun();
  // The container is gone and the test holds only a weak reference, so it is the follower that
  // keeps the store alive.
  ASSERT_FALSE(store.expired());
  EXPECT_FALSE(run(follower->waitForChange(follower->revision())));
  std::weak_ptr<ChatRawFollower> gone = follower;
  follower.reset();
  EXPECT_TRUE(waitReal([&] { return gone.expired(); }));
  EXPECT_TRUE(store.expired()) << "and lets it go with itself";
}

// A follower on this computer whose connection has no link yet.
class ChatRawFollowerWithoutLinkTest : public test::LoopTest {
 protected:
  // The body runs before members and base are destroyed, so the loop is still usable. The follower
  // goes before the connection it uses, and the wait lets outside work finish before the store and
  // its directory disappear.
  ~ChatRawFollowerWithoutLinkTest() override {
    if (follower_) follower_->dispose();
    connection_->dispose();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // Before anything used the connection.
  void connectThrough(std::shared_ptr<SshConnector> connector) {
    connection_->dispose();
    connection_ = std::make_shared<HostConnection>(std::make_shared<ChannelNotifier>(ConnectionChannel::thisMac),
                                                   std::move(connector), nullptr, kHere, [](std::string, Json) {}, "");
  }
  // Both functions capture the connection held at the time of the call. A lookup taken before
  // connectThrough() would keep handing out the disposed connection.
  HostConnectionLookup lookup() const {
    return HostConnectionLookup{
        .get = [connection = connection_](const std::string&) {
          return Future<std::shared_ptr<HostConnection>>::fromValue(connection);
        },
        .peek = [connection = connection_](const std::string&) { return connection; }};
  }

  inline static const HostConfig kHere{.id = "here", .name = "Here", .transport = HostTransport::local};

  test::TempDir dir_;
  RawTranscriptStore store_{dir_ / "agent_raw"};
  std::shared_ptr<HostConnection> connection_ =
      std::make_shared<HostConnection>(std::make_shared<ChannelNotifier>(ConnectionChannel::thisMac),
                                       std::make_shared<LocalPtyConnector>(), nullptr, kHere,
                                       [](std::string, Json) {}, "");
  std::shared_ptr<ChatRawFollower> follower_;
};

TEST_F(ChatRawFollowerWithoutLinkTest, looks_for_a_link_again_every_2_seconds) {
  const auto file = dir_ / "session.jsonl";
  const std::string host = numberedLines(20);
  std::ofstream(file, std::ios::binary) << host;
  const std::string key = "here|claude|" + file.string();
  follower_ = ChatRawFollower::create(key, file.string(), "here", lookup(), store_, nullptr,
                                      {.tailWindowBytes = kTailWindow});
  const MonoTime startedAt = now();
  follower_->start();
  // Lets the follower look for a link once while the clock still reads startedAt, which puts its
  // next look exactly 2 s later.
  runUntilIdle();

  // A loop looking every second would find the link at 1 s already.
  advance(milliseconds(500));
  connection_->start();
  ASSERT_TRUE(runUntil([&] { return connection_->currentHandle() != nullptr; }, milliseconds(500)));
  // The wait for the link used up an unknown part of its 500 ms, so the step is worked out from
  // startedAt and ends at 1999 ms.
  advance(startedAt + seconds(2) - milliseconds(1) - now());
  EXPECT_FALSE(follower_->syncing()) << "the link came, the loop still sleeps";
  EXPECT_FALSE(run(store_.readCachedRawState(key)).hasManifest);

  advance(milliseconds(1));
  EXPECT_TRUE(follower_->syncing()) << "the loop looked again 2 s after it started";
  // From here on the sync depends on real processes, which stepping the virtual clock does not
  // hurry.
  EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return test::readWholeFile(store_.rawFile(key)) == host; }));
}

TEST_F(ChatRawFollowerWithoutLinkTest, a_sync_that_keeps_storing_nothing_is_tried_again_after_a_growing_pause) {
  const auto file = dir_ / "session.jsonl";
  std::ofstream(file, std::ios::binary) << numberedLines(20);
  // Rewritten in place after every fetch, before the probe that would confirm
  // it: no pass can store anything.
  auto link = std::make_shared<test::InterceptingHandle>(openLocalHandle());
  bool fetched = false;
  int rewrites = 0;
  std::vector<MonoTime> passes;
  // The two hooks split a pass into its parts. A size probe with no fetch before it opens a pass
  // and its time is noted; a range read sets `fetched`; the next size probe finds the flag, clears
  // it and rewrites the file before the probe runs.
  link->beforeOpen = [&](const std::string& command) {
    if (command.starts_with("tail -c +")) fetched = true;
  };
  link->beforeRun = [&](const std::string& command) {
    if (command.find("###SIZE") == std::string::npos) return;
    if (!std::exchange(fetched, false)) {
      passes.push_back(now());
      return;
    }
    // The size stays at 710 bytes and only the letter changes: b at the first rewrite, z at the
    // 25th, a at the 26th. Neighbouring rewrites always differ, so what was just fetched no longer
    // matches the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << numberedLines(20, static_cast<char>('a' + ++rewrites % 26));
  };
  // Has to come before lookup() and connection_->start(), as it replaces the connection that both
  // use.
  connectThrough(std::make_shared<test::OneLinkConnector>(link));
  const std::string key = "here|claude|" + file.string();
  follower_ = ChatRawFollower::create(key, file.string(), "here", lookup(), store_, nullptr,
                                      {.tailWindowBytes = kTailWindow});
  connection_->start();
  // With the link already there, the first pass starts at once instead of after a 2 s sleep, and
  // the gaps measured below are the pauses between failed passes.
  ASSERT_TRUE(runUntil([&] { return connection_->currentHandle() != nullptr; }));
  follower_->start();

  // Range reads wait on real processes, so the clock follows real time and
  // only the least each pause lasts is known.
  ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return passes.size() >= 3; }));
  EXPECT_GE(passes[1] - passes[0], seconds(1));
  EXPECT_GE(passes[2] - passes[1], seconds(2)) << "the pause grows";
  EXPECT_FALSE(run(store_.readCachedRawState(key)).hasManifest) << "nothing half old, half new was stored";
  EXPECT_FALSE(follower_->pollingFallback());
}

}  // namespace
}  // namespace vessa
