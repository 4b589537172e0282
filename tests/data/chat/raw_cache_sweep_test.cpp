/*
 * Checks how the raw cache is brought back under its byte limit and when such sweeps run. Entries
 * are written with the test clock moved between them, so their order of last use is known. Several
 * tests write through one store and sweep through a second one on the same directory, whose limit
 * is worked out from the bytes found there. The later tests drive RawCacheSweeper, which shares a
 * running sweep among callers and spaces sweeps out in time; they await the returned futures
 * before the store goes away.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "data/chat/raw_cache_sweeper.h"
#include "data/chat/raw_transcript_store.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::LoopTest;

class RawCacheSweepTest : public LoopTest {
 protected:
  // A fully verified entry of `bytes` made at the current wall time.
  void store(RawTranscriptStore& target, const std::string& key, const std::string& bytes) {
    // The replace lands only if its expectations match what is stored, so the current state is
    // read first. That also lets the helper write over an existing entry.
    auto before = run(target.readCachedRawState(key));
    ASSERT_TRUE(run(target.replaceCachedRawVersionedIf(
        key, {.bytes = bytes, .expectedEndOffset = before.endOffset, .expectedEpoch = before.epoch,
              .expectedGeneration = before.manifest.generation, .expectedIdentity = before.manifest.identity,
              .expectedStartOffset = before.startOffset, .newIdentity = "1:1",
              .newSize = static_cast<std::int64_t>(bytes.size())})));
  }

  std::int64_t storeBytes() { return storeBytes(dir_ / "agent_raw"); }
  // Adds up raw files and manifests alike, since both count towards the limit. The directory must
  // exist, as directory_iterator throws otherwise.
  static std::int64_t storeBytes(const std::filesystem::path& directory) {
    std::int64_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) total += entry.file_size();
    return total;
  }
  // A file that is absent adds nothing, which lets half-stored entries be measured. It has to be
  // called before a sweep, because afterwards an evicted entry measures zero.
  static std::int64_t entryBytes(const RawTranscriptStore& target, const std::string& key) {
    std::int64_t total = 0;
    for (const auto& file : {target.rawFile(key), target.manifestFile(key)}) {
      if (std::filesystem::exists(file)) total += std::filesystem::file_size(file);
    }
    return total;
  }

  // Ages are taken from the test clock, not the system's, because the tests shift that clock. Call
  // it after the file is written, since writing sets the modification time again.
  void setModified(const std::filesystem::path& file, std::int64_t secondsBeforeNow) {
    auto now = clock().wallMicrosSinceEpoch() / 1000000;
    struct timeval times[2] = {{now - secondsBeforeNow, 0}, {now - secondsBeforeNow, 0}};
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
  }

  test::TempDir dir_;
};

// From oldest to newest the entries are a-pinned, b-partly-verified, c-protected, the long 'p',
// 'q' and 'd' keys, and e-newest. The first five are exempt for one reason or another, so the 'd'
// key is the oldest that may go.
TEST_F(RawCacheSweepTest, evicts_least_recently_used_entries_but_never_pinned_or_partly_verified_ones) {
  RawTranscriptStore sizing(dir_ / "agent_raw");
  std::string bytes(100, 'x');
  store(sizing, "a-pinned", bytes);
  clock().shiftWallClock(minutes(2));
  store(sizing, "b-partly-verified", bytes);
  auto seen = run(sizing.readCachedRawState("b-partly-verified"));
  // The window grows to 105 bytes, of which 50 are marked verified. That gap is what exempts the
  // entry from eviction.
  ASSERT_TRUE(run(sizing.appendCachedRawVersionedIf(
      "b-partly-verified", {.bytes = "more\n", .expectedEndOffset = seen.endOffset, .expectedEpoch = seen.epoch,
                            .expectedGeneration = seen.manifest.generation, .expectedIdentity = "1:1",
                            .expectedStartOffset = 0, .newIdentity = "1:1", .newSize = 105, .verifiedLength = 50})));
  clock().shiftWallClock(minutes(2));
  store(sizing, "c-protected", bytes);
  // Hashed names: the sweep meets them by name, never by key.
  const std::string pinnedLong(300, 'p');
  const std::string protectedLong(300, 'q');
  const std::string evictableLong(300, 'd');
  for (const auto& key : {pinnedLong, protectedLong, evictableLong}) {
    clock().shiftWallClock(minutes(2));
    store(sizing, key, bytes);
  }
  clock().shiftWallClock(minutes(2));
  store(sizing, "e-newest", bytes);

  // Just over the limit: one eviction is enough.
  RawTranscriptStore store(dir_ / "agent_raw", storeBytes() - 1);
  // Pins belong to this store object, so they are set on the store that sweeps and not on the one
  // that wrote the entries.
  store.pins().pin("a-pinned");
  store.pins().pin(pinnedLong);
  // Keys passed to the sweep are exempt for this one call and are reported together with the
  // pinned ones.
  auto report = run(store.sweepCachedRaw({"c-protected", protectedLong}));
  EXPECT_EQ(report.skippedPinned, (std::vector<std::string>{"a-pinned", "c-protected", rawCacheBaseName(pinnedLong),
                                                            rawCacheBaseName(protectedLong)}));
  EXPECT_TRUE(std::filesystem::exists(store.rawFile(pinnedLong)));
  EXPECT_TRUE(std::filesystem::exists(store.rawFile(protectedLong)));
  EXPECT_EQ(report.skippedUnverified, std::vector<std::string>{"b-partly-verified"});
  ASSERT_EQ(report.evicted.size(), 1u);
  EXPECT_EQ(report.evicted[0], rawCacheBaseName(evictableLong));
  EXPECT_FALSE(std::filesystem::exists(store.rawFile(evictableLong)));
  EXPECT_FALSE(std::filesystem::exists(store.manifestFile(evictableLong)));
  // Eviction moves the epoch, so a conditional write based on a read from before it no longer
  // matches.
  EXPECT_EQ(store.cachedRawEpoch(evictableLong), 1);
  EXPECT_TRUE(std::filesystem::exists(store.rawFile("e-newest")));

  // Within the limit nothing more goes, and an unpinned key is evictable again.
  store.pins().unpin("a-pinned");
  // The earlier eviction freed more than the single byte needed, so a-pinned stays even though it
  // is now the oldest entry without protection.
  EXPECT_TRUE(run(store.sweepCachedRaw({})).evicted.empty());
}

TEST_F(RawCacheSweepTest, half_stored_entries_go_by_what_they_hold_while_late_pins_and_a_store_at_its_limit_keep_all) {
  const std::string bytes(100, 'x');
  const std::string lateLong(300, 'l');
  struct Case {
    std::string name;
    // Entries are made oldest first, two minutes apart.
    std::function<void(RawTranscriptStore&)> arrange;
    // The limit is the measured size less this number. With 1 a single eviction is enough, even
    // one that frees just a manifest; with 0 the store stands exactly at its limit and nothing may
    // go.
    std::int64_t bytesOverLimit = 1;
    // Pinned between the start of the sweep and its end, when not empty.
    std::string pinnedOnceStarted;
    std::vector<std::string> evicted;
    std::vector<std::string> skippedPinned;
  };
  const std::vector<Case> cases = {
      {.name = "a manifest without its raw file frees the manifest",
       .arrange =
           [&](RawTranscriptStore& target) {
             // Removing the raw file leaves a manifest that still carries the older time of use,
             // so this entry goes before b-whole.
             store(target, "a-no-raw", bytes);
             std::filesystem::remove(target.rawFile("a-no-raw"));
             clock().shiftWallClock(minutes(2));
             store(target, "b-whole", bytes);
           },
       .evicted = {"a-no-raw"}},
      {.name = "a raw file without a manifest counts as never used",
       .arrange =
           [&](RawTranscriptStore& target) {
             store(target, "a-whole", bytes);
             clock().shiftWallClock(minutes(2));
             // Written last and yet evicted first: without a manifest there is no recorded use to
             // set against a-whole.
             std::ofstream(target.rawFile("z-bare"), std::ios::binary) << bytes;
           },
       .evicted = {"z-bare"}},
      {.name = "a key pinned once the sweep started",
       .arrange =
           [&](RawTranscriptStore& target) {
             // The oldest entry would go first, but the late pin exempts it and the eviction falls
             // on b-newer instead.
             store(target, lateLong, bytes);
             clock().shiftWallClock(minutes(2));
             store(target, "b-newer", bytes);
           },
       .pinnedOnceStarted = lateLong,
       .evicted = {"b-newer"},
       .skippedPinned = {rawCacheBaseName(lateLong)}},
      {.name = "a store of exactly its limit",
       .arrange =
           [&](RawTranscriptStore& target) {
             store(target, "a-old", bytes);
             clock().shiftWallClock(minutes(2));
             store(target, "b-new", bytes);
           },
       .bytesOverLimit = 0},
  };
  int index = 0;
  for (const auto& c : cases) {
    // A directory of its own keeps one case's files out of the next case's byte totals.
    const auto directory = dir_ / ("case-" + std::to_string(index++));
    RawTranscriptStore sizing(directory);
    c.arrange(sizing);
    const std::int64_t before = storeBytes(directory);
    std::int64_t freed = 0;
    for (const auto& key : c.evicted) freed += entryBytes(sizing, key);

    RawTranscriptStore target(directory, before - c.bytesOverLimit);
    // start() sets the sweep going without waiting for it, so the pin on the next line arrives
    // while it is under way. Pins must therefore be looked up during the sweep and not just copied
    // when it is called.
    auto sweep = target.sweepCachedRaw({}).start();
    if (!c.pinnedOnceStarted.empty()) target.pins().pin(c.pinnedOnceStarted);
    const RawCacheSweepReport report = await(sweep);
    EXPECT_EQ(report.evicted, c.evicted) << c.name;
    EXPECT_EQ(report.skippedPinned, c.skippedPinned) << c.name;
    // Equal totals show that the skipped entries kept both of their files.
    EXPECT_EQ(storeBytes(directory), before - freed) << c.name << ": only the evicted entries' files went";
  }
}

TEST_F(RawCacheSweepTest, callers_during_a_sweep_share_it) {
  RawTranscriptStore store(dir_ / "agent_raw");
  // The local variable hides the fixture's helper of the same name, hence the explicit this.
  this->store(store, "key", "bytes\n");
  RawCacheSweeper sweeper(store);
  const Future<void> first = sweeper.afterLargeGap();
  // The sharing below means something only while the first sweep is still running.
  ASSERT_FALSE(first.isCompleted());
  EXPECT_TRUE(sweeper.afterLargeGap() == first);
  EXPECT_TRUE(sweeper.runIfDue(hours(10)) == first) << "whatever interval it asks for";
  await(first);
}

TEST_F(RawCacheSweepTest, a_sweep_holds_its_store_until_it_ends_though_the_sweeper_went_first) {
  auto owned = std::make_shared<RawTranscriptStore>(dir_ / "agent_raw");
  store(*owned, "key", "bytes\n");
  const std::weak_ptr<RawTranscriptStore> held = owned;
  // Moving the pointer leaves the test with a weak reference alone, so held expires as soon as the
  // sweeper and its sweep have both let go.
  auto sweeper = std::make_unique<RawCacheSweeper>(std::move(owned));
  const Future<void> sweep = sweeper->afterLargeGap();
  sweeper.reset();
  ASSERT_FALSE(sweep.isCompleted());
  EXPECT_FALSE(held.expired());
  await(sweep);
  // The last reference may be dropped a little after the future completes, so the loop is run
  // until it is gone.
  EXPECT_TRUE(runUntil([&] { return held.expired(); })) << "and lets it go then";
}

TEST_F(RawCacheSweepTest, removes_temporary_files_left_over_an_hour_ago_only) {
  RawTranscriptStore store(dir_ / "agent_raw");
  this->store(store, "key", "bytes\n");
  auto oldNext = store.rawFile("key").string() + ".next";
  auto freshNext = store.manifestFile("key").string() + ".next";
  // This name is not a valid encoded key, so the file has to be recognised by its ending and age
  // alone.
  auto strayNext = (dir_ / "agent_raw" / "not base64!.next").string();
  for (const auto& file : {oldNext, freshNext, strayNext}) std::ofstream(file) << "partial";
  // One second past the hour is old enough; the manifest's temporary file, a minute old, may still
  // belong to a write in progress.
  setModified(oldNext, 3601);
  setModified(strayNext, 7200);
  setModified(freshNext, 60);

  auto report = run(store.sweepCachedRaw({}));
  EXPECT_FALSE(std::filesystem::exists(oldNext));
  EXPECT_FALSE(std::filesystem::exists(strayNext));
  EXPECT_TRUE(std::filesystem::exists(freshNext));
  EXPECT_TRUE(report.evicted.empty());
  EXPECT_TRUE(std::filesystem::exists(store.rawFile("key")));
}

// Counted from schedule(), sweeps run at 30, 630 and 7230 seconds. The first and last come from
// the timer and the middle one from a large gap.
TEST_F(RawCacheSweepTest, sweeps_run_after_30_seconds_then_hourly_and_after_large_gaps_at_most_every_10_minutes) {
  RawTranscriptStore store(dir_ / "agent_raw");
  this->store(store, "key", "bytes\n");
  RawCacheSweeper sweeper(store);
  auto leftover = store.rawFile("key").string() + ".next";
  // Sweeps are seen by the stale temporary file they delete.
  auto leaveStale = [&] {
    std::ofstream(leftover) << "partial";
    setModified(leftover, 7200);
  };
  auto swept = [&] { return !std::filesystem::exists(leftover); };
  // The sweep started by a timer runs on a worker: wait for all of it, not just
  // the file it deletes, so nothing of it outlives the store.
  auto finishSweep = [&] { await(sweeper.runIfDue(hours(10))); };

  leaveStale();
  sweeper.schedule();
  // The repeated call must leave the timings checked below as they are.
  sweeper.schedule();
  advance(seconds(29));
  EXPECT_FALSE(swept());
  advance(seconds(1));
  finishSweep();
  EXPECT_TRUE(swept());

  leaveStale();
  await(sweeper.afterLargeGap());
  EXPECT_FALSE(swept()) << "within 10 minutes of the last sweep";
  // Moves from 30 to 630 seconds: exactly ten minutes after the last sweep counts as due.
  advance(seconds(600));
  await(sweeper.afterLargeGap());
  EXPECT_TRUE(swept());

  // The tick an hour after the first sweep finds the gap's sweep too recent;
  // the next one runs.
  leaveStale();
  // Awaiting a run due only after ten hours waits for any sweep in progress.
  advance(seconds(3630 - 630));
  await(sweeper.runIfDue(hours(10)));
  EXPECT_FALSE(swept());
  // The skipped tick came at 3630, so the next one is due at 7230. This stops at 7229, though by
  // then the last sweep is well over an hour old: a skipped tick is not made up early.
  advance(seconds(3599));
  await(sweeper.runIfDue(hours(10)));
  EXPECT_FALSE(swept());
  advance(seconds(1));
  finishSweep();
  EXPECT_TRUE(swept());
}

}  // namespace
}  // namespace vessa
