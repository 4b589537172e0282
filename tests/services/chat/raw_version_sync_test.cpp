/*
 * Tests how a locally stored copy of a transcript is kept in step with the file on its host. The
 * first test checks the bare decision between verified, append and replace on states made by hand.
 * The others run whole passes over a private sshd: they change the host file, sync, and compare
 * the stored bytes, the window's offsets and the manifest's generation. The generation tells an
 * append, which keeps it, from a replace, which raises it by one.
 */
#include "services/chat/raw_version_sync.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "data/chat/raw_transcript_store.h"
#include "domain/discovery/transcript_commands.h"
#include "support/file_helpers.h"
#include "support/intercepting_link.h"
#include "support/real_time_run.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

// Only names the entry in the store. The file to read is passed separately, as hostFile().
const std::string kKey = "build-box|claude|/t/session.jsonl";
constexpr std::int64_t kTailWindow = 4194304;

// A line is 35 bytes while its number has one digit and 36 with two, so 10 lines are 350 bytes and
// 20 are 710. Another `fill` gives the same length with other content, and `from` lets a later
// piece continue the numbering.
std::string numberedLines(int count, char fill = 'x', int from = 0) {
  std::string text;
  for (int i = from; i < from + count; ++i)
    text += "{\"n\":" + std::to_string(i) + ",\"f\":\"" + std::string(20, fill) + "\"}\n";
  return text;
}

// A stored window as the store reports it: [start, end) with a manifest
// fully verified over it and its fingerprint at the usual place.
RawCacheState storedWindow(std::int64_t start, std::string_view bytes, std::string identity = "8:100") {
  const auto end = start + static_cast<std::int64_t>(bytes.size());
  RawCacheState state{.diskLength = static_cast<std::int64_t>(bytes.size()),
                      .hasManifest = true,
                      .startOffset = start,
                      .endOffset = end};
  // Negative when the window has no place for a fingerprint, in which case the fingerprint stays
  // empty.
  state.fingerprintOffset = fingerprintOffsetFor(start, end);
  // The fingerprint offset counts from the start of the host file, but `bytes` begins at `start`:
  // in a window from 100, file offset 176 would be index 76. The fingerprint covers everything
  // from there to the window's end.
  state.fingerprint =
      state.fingerprintOffset < 0 ? "" : rawFingerprintHex(bytes.substr(state.fingerprintOffset - start));
  // Repeats the values found on disk, so the state agrees with itself and a test can spoil one
  // field at a time.
  state.manifest = RawCacheManifest{.identity = std::move(identity),
                                    .size = end,
                                    .verifiedLength = state.diskLength,
                                    .startOffset = start,
                                    .endOffset = end,
                                    .verifiedStartOffset = start,
                                    .verifiedEndOffset = end,
                                    .fingerprintOffset = state.fingerprintOffset,
                                    .fingerprint = state.fingerprint};
  return state;
}

TEST(CanReadWindowFromCache, tells_a_true_copy_from_one_that_cannot_be_trusted) {
  const std::string bytes = numberedLines(4);  // more than 64 bytes
  // Starts at 100 and not at 0, so that mixing up file offsets and offsets in the stored bytes
  // would show.
  const RawCacheState stored = storedWindow(100, bytes);
  // What the host reports for an unchanged file: the window's end is the file's end, with the same
  // inode and fingerprint.
  const SessionVersion same{.size = stored.endOffset,
                            .identity = "8:100",
                            .fingerprintOffset = stored.fingerprintOffset,
                            .fingerprint = stored.fingerprint};
  struct Case {
    std::string name;
    RawCacheState state;
    SessionVersion version;
    RawCacheVerdict verdict;
  };
  auto invalid = stored;
  invalid.storageValid = false;
  // The manifest has an identity but no bytes, while the host file in its case has one byte.
  auto emptiedRaw = storedWindow(0, "");
  // The host still agrees with the bytes on disk here. Only the manifest disagrees, and that alone
  // forces a replace.
  auto damagedManifest = stored;
  damagedManifest.manifest.fingerprint = "00";
  auto grown = same;
  grown.size += 10;
  auto shrunk = same;
  shrunk.size -= 1;
  auto otherInode = same;
  otherInode.identity = "8:101";
  // Built from the grown version. An empty identity means unknown, not different, so size and
  // fingerprint decide and an append is still allowed.
  auto noIdentity = grown;
  noIdentity.identity = "";
  auto rewritten = same;
  // Swaps the last hex digit for one that is sure to differ.
  rewritten.fingerprint.back() = rewritten.fingerprint.back() == '0' ? '1' : '0';
  const std::vector<Case> cases = {
      {"same size and bytes", stored, same, RawCacheVerdict::verified},
      {"grown with the same bytes", stored, grown, RawCacheVerdict::needsAppend},
      {"identity unknown on one side", stored, noIdentity, RawCacheVerdict::needsAppend},
      {"storage invalid", invalid, same, RawCacheVerdict::needsReplace},
      {"host shorter than the window", stored, shrunk, RawCacheVerdict::needsReplace},
      {"new inode", stored, otherInode, RawCacheVerdict::needsReplace},
      {"same-size rewrite", stored, rewritten, RawCacheVerdict::needsReplace},
      {"manifest over an empty raw file", emptiedRaw, SessionVersion{.size = 1}, RawCacheVerdict::needsReplace},
      {"manifest fingerprint not the one on disk", damagedManifest, same, RawCacheVerdict::needsReplace},
      {"empty window of an empty file", storedWindow(0, "", ""), SessionVersion{.size = 0}, RawCacheVerdict::verified},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canReadWindowFromCache(c.state, c.version), c.verdict) << c.name;
  }
}

// One transcript on a private sshd, stored in a store of its own.
class RawVersionSyncTest : public test::SshdSessionTest {
 protected:
  std::filesystem::path hostFile() const { return sshd_->home() / "t" / "session.jsonl"; }
  // Truncates and rewrites in place, so the inode stays the same. A rewrite of equal size can then
  // be told only by its content.
  void writeHost(const std::string& bytes) {
    std::filesystem::create_directories(hostFile().parent_path());
    std::ofstream(hostFile(), std::ios::binary | std::ios::trunc) << bytes;
  }
  void appendHost(const std::string& bytes) { std::ofstream(hostFile(), std::ios::binary | std::ios::app) << bytes; }
  // Written beside and renamed over: a new inode.
  void replaceHost(const std::string& bytes) {
    const auto next = hostFile().string() + ".new";
    std::ofstream(next, std::ios::binary) << bytes;
    std::filesystem::rename(next, hostFile());
  }

  // Without a tail window the pass runs in full mode, from offset zero. `maxBytes` limits what one
  // pass fetches when it extends the window or reads in full mode.
  RawSyncResult sync(std::optional<std::int64_t> tailWindow = kTailWindow, RawSyncOptions options = {},
                     std::int64_t maxBytes = 524288) {
    return runReal(syncCachedRawVersionOnce(store_, kKey, hostFile().string(), handle_, maxBytes, handle_, tailWindow,
                                            rawSyncTimeoutFor, std::move(options)));
  }
  // Range reads wait on the server's stream data with their own time limits.
  template <class T>
  T runReal(Task<T> task) {
    auto future = std::move(task).start();
    EXPECT_TRUE(test::runUntilRealTime(
        loop(), clock(), [&] { return future.isCompleted(); }, std::chrono::seconds(60)));
    return future.value();
  }
  // Reads the raw file directly, so the bytes are checked without relying on the store's own
  // reading.
  std::string stored() { return test::readWholeFile(store_.rawFile(kKey)); }
  RawCacheState state() { return run(store_.readCachedRawState(kKey)); }
  // Stores a file of 40 lines, then lets it grow on the host by at least
  // `gapBytes`; the host file afterwards.
  std::string storeThenGrowBy(std::size_t gapBytes) {
    const std::string head = numberedLines(40);
    writeHost(head);
    sync(kTailWindow);
    // Adds blocks of 1000 lines until the gap is large enough, so it can overshoot by most of a
    // block. Tests work out the real gap from the returned text.
    std::string gap;
    while (gap.size() < gapBytes) gap += numberedLines(1000, 'g', static_cast<int>(gap.size()));
    appendHost(gap);
    return head + gap;
  }

  // Lives in the test's own directory, so every test begins without a stored copy.
  RawTranscriptStore store_{dir_.path() / "agent_raw"};
};

TEST_F(RawVersionSyncTest, a_first_pass_stores_the_file_and_later_passes_append_only_what_grew) {
  const std::string first = numberedLines(30);
  writeHost(first);
  EXPECT_EQ(sync(), (RawSyncResult{.appended = true,
                                   .bytesReceived = static_cast<std::int64_t>(first.size()),
                                   .size = static_cast<std::int64_t>(first.size())}));
  EXPECT_EQ(stored(), first);

  const std::string more = numberedLines(3, 'y', 30);
  appendHost(more);
  const RawSyncResult appended = sync();
  EXPECT_TRUE(appended.appended);
  EXPECT_EQ(appended.bytesReceived, static_cast<std::int64_t>(more.size())) << "only the new range is fetched";
  EXPECT_EQ(stored(), first + more);
  EXPECT_EQ(state().manifest.generation, 0) << "an append is not a replace";
  EXPECT_EQ(state().manifest.size, static_cast<std::int64_t>(first.size() + more.size()));

  // `appended` is true although nothing was received: it says that the stored copy is up to date,
  // not that it grew.
  EXPECT_EQ(sync(),
            (RawSyncResult{
                .appended = true, .bytesReceived = 0, .size = static_cast<std::int64_t>(first.size() + more.size())}))
      << "an unchanged file is only verified";
}

TEST_F(RawVersionSyncTest, truncation_a_new_inode_and_a_same_size_rewrite_each_replace_the_copy) {
  const std::string original = numberedLines(20);
  struct Case {
    std::string name;
    std::function<std::string()> change;  // returns the host file afterwards
  };
  // Each case leaves one sign to go by: a shorter file, a new inode in front of the same first 710
  // bytes, or other content at the same size and inode.
  const std::vector<Case> cases = {
      {"truncated",
       [&] {
         writeHost(original.substr(0, 100));
         return original.substr(0, 100);
       }},
      {"new inode, grown",
       [&] {
         replaceHost(original + numberedLines(2, 'n'));
         return original + numberedLines(2, 'n');
       }},
      {"same size rewritten in place",
       [&] {
         writeHost(numberedLines(20, 'r'));
         return numberedLines(20, 'r');
       }},
  };
  for (const auto& c : cases) {
    // The store carries over from case to case, so the original is put back and synced first.
    writeHost(original);
    sync();
    ASSERT_EQ(stored(), original) << c.name;
    // Read after that preparing sync, which may itself have replaced the copy and raised the
    // number.
    const std::int64_t generation = state().manifest.generation;
    const std::string now = c.change();
    const RawSyncResult result = sync();
    EXPECT_TRUE(result.appended) << c.name;
    EXPECT_EQ(stored(), now) << c.name;
    EXPECT_EQ(state().manifest.generation, generation + 1) << c.name << ": replaced, not appended";
    EXPECT_TRUE(state().storageValid) << c.name;
  }
}

TEST_F(RawVersionSyncTest, a_short_stored_window_grows_by_append) {
  writeHost("0123456789");
  sync();
  // The file grows from 10 to 115 bytes, so its fingerprint now covers bytes that the stored copy
  // does not have yet.
  appendHost(numberedLines(3));
  const RawSyncResult result = sync();
  EXPECT_TRUE(result.appended);
  EXPECT_EQ(stored(), "0123456789" + numberedLines(3));
  EXPECT_EQ(state().manifest.generation, 0) << "the 10 stored bytes begin the host's 64-byte fingerprint";
}

TEST_F(RawVersionSyncTest, a_replaced_file_keeps_a_tail_window_that_records_whether_it_starts_a_line) {
  const std::string lines = numberedLines(10);
  const auto line = static_cast<std::int64_t>(lines.find('\n') + 1);
  for (const std::int64_t window : {line * 3, line * 3 - 5}) {
    // The older file followed by a rename forces a replace, which is what cuts the copy down to
    // the tail window.
    writeHost("an older file\n");
    sync(window);
    replaceHost(lines);
    ASSERT_TRUE(sync(window).appended) << window;
    EXPECT_EQ(stored(), lines.substr(lines.size() - window)) << window;
    EXPECT_EQ(state().startOffset, static_cast<std::int64_t>(lines.size()) - window);
    EXPECT_EQ(state().startIsLineBoundary, window == line * 3) << window;
  }
}

TEST_F(RawVersionSyncTest, a_gap_over_eight_mebibytes_fetches_only_the_tail_window) {
  // At least 9437184 bytes are missing, above the 8388608 up to which a gap is appended.
  const std::string host = storeThenGrowBy(9u << 20);
  const RawSyncResult result = sync(kTailWindow);
  EXPECT_TRUE(result.appended);
  // Leaves room for one byte besides the window. The byte before it is enough to tell whether the
  // window starts a line.
  EXPECT_LE(result.bytesReceived, kTailWindow + 1) << "the gap itself is not fetched";
  EXPECT_EQ(state().startOffset, static_cast<std::int64_t>(host.size()) - kTailWindow);
  EXPECT_EQ(stored(), host.substr(host.size() - kTailWindow));
}

TEST_F(RawVersionSyncTest, a_tail_mode_gap_under_eight_mebibytes_is_appended_max_bytes_a_pass) {
  const std::string host = storeThenGrowBy(6u << 20);
  const auto stored40Lines = static_cast<std::int64_t>(numberedLines(40).size());
  const auto gap = static_cast<std::int64_t>(host.size()) - stored40Lines;
  // Passed as `maxBytes`. The gap is at least 6291456 bytes, so the first pass takes 4194304 and
  // the second the remaining 2 MiB or so.
  constexpr std::int64_t kStep = 4194304;

  const RawSyncResult first = sync(kTailWindow, {}, kStep);
  EXPECT_TRUE(first.appended);
  EXPECT_EQ(first.bytesReceived, kStep);
  EXPECT_EQ(state().startOffset, 0) << "the window is extended, not replaced by the tail";
  EXPECT_EQ(state().endOffset, stored40Lines + kStep);
  const RawSyncResult second = sync(kTailWindow, {}, kStep);
  EXPECT_EQ(second.bytesReceived, gap - kStep);
  // Both pieces together must give the host file exactly, with no byte lost or doubled where they
  // meet.
  EXPECT_EQ(stored(), host);
  EXPECT_EQ(state().manifest.generation, 0);
}

TEST_F(RawVersionSyncTest, full_mode_replaces_a_window_not_starting_at_zero_even_when_it_matches) {
  const std::string lines = numberedLines(200);
  // The 200 lines are 7290 bytes, so a window of 3194 starts at offset 4096.
  const auto window = static_cast<std::int64_t>(lines.size()) - 4096;
  // A tail window comes of a replace.
  writeHost("an older file\n");
  sync(window);
  replaceHost(lines);
  sync(window);
  ASSERT_EQ(state().startOffset, 4096);
  ASSERT_EQ(sync(window).bytesReceived, 0) << "the window matches the host";
  const std::int64_t generation = state().manifest.generation;

  // The limit is larger than the file, so one pass can fetch all of it.
  const RawSyncResult result = sync(std::nullopt, {}, 1048576);
  EXPECT_TRUE(result.appended);
  // The whole file is fetched again: the matching tail already stored is not reused.
  EXPECT_EQ(result.bytesReceived, static_cast<std::int64_t>(lines.size()));
  EXPECT_EQ(stored(), lines);
  EXPECT_EQ(state().startOffset, 0);
  EXPECT_EQ(state().manifest.generation, generation + 1);
}

TEST_F(RawVersionSyncTest, a_file_changing_while_it_is_fetched_is_fetched_again_never_stored_half_changed) {
  const std::string original = numberedLines(20);
  struct Case {
    std::string name;
    std::function<void()> change;  // before the pass
    int changesAfterFetches;       // rewrites in place, each just before a fetch is confirmed
    bool stored;
    // Counts the streams opened. A changed append costs one fetch and goes over to a replace,
    // which gets two tries, so the most is 3.
    int fetches;
  };
  const std::vector<Case> cases = {
      {"an append whose range changed turns into a replace", [&] { appendHost(numberedLines(3, 'y', 20)); }, 1, true,
       2},
      {"a replace whose file changed is tried once more", [&] { replaceHost(numberedLines(25, 'n')); }, 1, true, 2},
      {"a file that changes after every fetch is not stored", [&] { appendHost(numberedLines(3, 'y', 20)); }, 100,
       false, 3},
  };
  for (const auto& c : cases) {
    writeHost(original);
    sync();
    ASSERT_EQ(stored(), original) << c.name;
    const std::int64_t generation = state().manifest.generation;
    c.change();

    // Wraps the real link: `beforeOpen` is called before a stream is opened, `beforeRun` before a
    // command is run.
    auto changing = std::make_shared<test::InterceptingHandle>(handle_);
    int fetches = 0;
    int changesLeft = c.changesAfterFetches;
    // Set by a fetch and cleared by the next command, so the file changes only between a fetch and
    // its confirmation. The first probe of the pass comes before any fetch and changes nothing.
    bool fetched = false;
    std::string latest;
    changing->beforeOpen = [&](const std::string&) {
      ++fetches;
      fetched = true;
    };
    changing->beforeRun = [&](const std::string&) {
      if (!std::exchange(fetched, false) || changesLeft == 0) return;
      // The letter follows the countdown, 100 giving 'w', 99 'v' and 98 'u', so rewrites in a row
      // have equal size but different content.
      latest = numberedLines(24, static_cast<char>('a' + changesLeft-- % 26));
      writeHost(latest);
    };
    // The wrapper takes both handle positions, so commands and range reads both pass through the
    // hooks.
    const RawSyncResult result = runReal(syncCachedRawVersionOnce(
        store_, kKey, hostFile().string(), changing, 524288, changing, kTailWindow, rawSyncTimeoutFor));
    EXPECT_EQ(result.appended, c.stored) << c.name;
    EXPECT_EQ(fetches, c.fetches) << c.name;
    // When no fetch could be confirmed, the earlier copy and its generation stay as they were.
    EXPECT_EQ(stored(), c.stored ? latest : original) << c.name;
    EXPECT_EQ(state().manifest.generation, generation + (c.stored ? 1 : 0)) << c.name;
    EXPECT_TRUE(state().storageValid) << c.name;
  }
}

TEST_F(RawVersionSyncTest, full_mode_keeps_the_file_from_offset_zero_capped_at_max_bytes) {
  const std::string lines = numberedLines(10);
  writeHost(lines);
  // The limit of 100 cuts into the third 35-byte line: full mode stores bytes up to the limit, not
  // whole lines.
  EXPECT_TRUE(sync(std::nullopt, {}, 100).appended);
  EXPECT_EQ(stored(), lines.substr(0, 100));
  EXPECT_EQ(state().startOffset, 0);
  EXPECT_TRUE(sync(std::nullopt, {}, 100).appended);
  EXPECT_EQ(stored(), lines.substr(0, 200)) << "the next pass appends the next 100 bytes";
}

TEST_F(RawVersionSyncTest, a_missing_file_is_an_empty_window_only_when_asked) {
  writeHost(numberedLines(5));
  sync();
  std::filesystem::remove(hostFile());
  // A default result has `appended` false, and the copy from before the removal stays.
  EXPECT_EQ(sync(), RawSyncResult{}) << "without the option nothing is stored";
  EXPECT_EQ(stored(), numberedLines(5));

  int progress = 0;
  // With the option set, the missing file replaces the copy with an empty window from 0 to 0, and
  // progress is reported once.
  const RawSyncResult result = sync(kTailWindow, {.missingFileIsEmpty = true, .onProgress = [&] { ++progress; }});
  EXPECT_EQ(result, (RawSyncResult{.appended = true, .bytesReceived = 0, .size = 0}));
  EXPECT_EQ(stored(), "");
  EXPECT_EQ(state().startOffset, 0);
  EXPECT_EQ(state().endOffset, 0);
  EXPECT_EQ(state().manifest.size, 0);
  EXPECT_EQ(progress, 1);
  EXPECT_TRUE(sync(kTailWindow, {.missingFileIsEmpty = true}).appended) << "the empty window is verified again";
}

TEST_F(RawVersionSyncTest, an_inactive_pass_stores_nothing) {
  writeHost(numberedLines(5));
  int asked = 0;
  // Active for the state read only: the probe's answer comes too late.
  const RawSyncResult result = sync(kTailWindow, {.isActive = [&] { return asked++ < 1; }});
  EXPECT_FALSE(result.appended);
  // Without a manifest there is no stored copy at all, not even a partial one.
  EXPECT_FALSE(state().hasManifest);
}

TEST_F(RawVersionSyncTest, range_reads_hand_out_their_stream_and_a_zero_length_runs_nothing) {
  writeHost("0123456789");
  std::vector<bool> seen;
  const auto observe = [&](std::shared_ptr<ExecStream> stream) { seen.push_back(stream != nullptr); };
  // The length comes first and the offset second: 4 bytes from offset 3 are "3456".
  EXPECT_EQ(runReal(readRawRangeBytes(hostFile().string(), 4, 3, handle_, seconds(15), {}, observe)), "3456");
  // The observer is called twice: with the open stream, then with null once there is no stream to
  // hold any longer.
  EXPECT_EQ(seen, (std::vector<bool>{true, false}));

  // Closed before the read, so the empty result shows that a length of zero returns without using
  // the link.
  handle_->close();
  EXPECT_EQ(runReal(readRawRangeBytes(hostFile().string(), 0, 3, handle_, seconds(15))), "")
      << "a closed link would fail any command";
}

}  // namespace
}  // namespace vessa
