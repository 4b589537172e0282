/*
 * Checks a store that keeps a window of a transcript's bytes in a raw file, with a manifest that
 * records the window's offsets, the verified part, and a fingerprint of the tail. Writers read the
 * state first and hand back what they saw; the write lands only if identity, generation, epoch and
 * offsets still match. The seed() and appendMatching() helpers build such requests from a state.
 * Some tests change the files behind the store's back to see how a mismatch is noticed, and others
 * check file names, access times and the order of operations on one key.
 */
#include "data/chat/raw_transcript_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "domain/chat/chat_models.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::LoopTest;

const std::string kKey = chatCacheKey(AgentKind::claude, "/home/ada/.claude/projects/p/s.jsonl", "host-1");

// A file that is missing or cannot be opened reads as empty text, so an equality check against
// non-empty text also proves that the file exists.
std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Goes around the store: the manifest is not updated, which is how the tests make the two
// disagree.
void writeFileText(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// A line is ten bytes with its newline, so lines(4, 'a') is 40 bytes. The offsets in the tests are
// counted from this.
std::string lines(int count, char fill) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(9, fill) + "\n";
  return text;
}

class RawTranscriptStoreTest : public LoopTest {
 protected:
  // True when the task's failure is an E; a failure of another type gives false.
  template <class E>
  bool failsWith(Task<std::string> task) {
    auto error = failureOf(std::move(task));
    return errorAs<E>(error) != nullptr;
  }

  // Reading the state counts as a use of the entry and may rewrite the access time in its
  // manifest.
  RawCacheState state(const std::string& key = kKey) { return run(store_.readCachedRawState(key)); }

  // A verified window [start, start + bytes) with identity "1:2", made by a replace.
  void seed(const std::string& bytes, std::int64_t start = 0, const std::string& key = kKey) {
    // Expectations come from a fresh read, so seeding also works over an existing or damaged
    // entry. The recorded size lies 100 bytes past the window: 20 bytes at offset 10 give the
    // window [10, 30) and a size of 130.
    auto before = state(key);
    ASSERT_TRUE(run(store_.replaceCachedRawVersionedIf(
        key, {.bytes = bytes,
              .expectedEndOffset = before.endOffset,
              .expectedEpoch = before.epoch,
              .expectedGeneration = before.manifest.generation,
              .expectedIdentity = before.manifest.identity,
              .expectedStartOffset = before.startOffset,
              .newIdentity = "1:2",
              .newSize = start + static_cast<std::int64_t>(bytes.size()) + 100,
              .startOffset = start})));
  }

  // The expectations come from the state passed in, not from a new read. Passing an old state
  // therefore builds a request that has to be refused.
  RawAppendRequest appendMatching(const RawCacheState& seen, std::string bytes) {
    return {.bytes = std::move(bytes),
            .expectedEndOffset = seen.endOffset,
            .expectedEpoch = seen.epoch,
            .expectedGeneration = seen.manifest.generation,
            .expectedIdentity = seen.manifest.identity,
            .expectedStartOffset = seen.startOffset,
            .newIdentity = "1:2",
            .newSize = seen.endOffset + 1000};
  }

  test::TempDir dir_;
  // The parent directory does not exist at first, so the first write has to create the whole path.
  RawTranscriptStore store_{dir_ / "support" / "agent_raw"};
};

TEST_F(RawTranscriptStoreTest, a_new_entry_is_written_byte_exact_in_private_files_with_its_manifest) {
  // Left open by an older run.
  std::filesystem::create_directories(store_.directory());
  // A directory that is already there with wider permissions must be narrowed, not accepted as it
  // stands.
  ASSERT_EQ(::chmod(store_.directory().c_str(), 0755), 0);
  // Bytes that are not valid UTF-8 show that nothing is decoded or converted on the way to disk.
  std::string bytes = "{\"a\":1}\n\xff\xfe binary\n";
  seed(bytes, 40);

  EXPECT_EQ(fileText(store_.rawFile(kKey)), bytes);
  struct stat info {};
  ASSERT_EQ(::stat(store_.directory().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const auto& file : {store_.rawFile(kKey), store_.manifestFile(kKey)}) {
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
  // The temporary file must be gone once the write has returned.
  EXPECT_FALSE(std::filesystem::exists(store_.rawFile(kKey).string() + ".next"));

  auto seen = state();
  EXPECT_TRUE(seen.storageValid);
  EXPECT_TRUE(seen.hasManifest);
  EXPECT_EQ(seen.epoch, 0);  // nothing existed before, so nothing was overwritten
  EXPECT_EQ(seen.manifest.generation, 0);
  EXPECT_EQ(seen.startOffset, 40);
  EXPECT_EQ(seen.endOffset, 40 + static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(seen.manifest.verifiedStartOffset, 40);
  EXPECT_EQ(seen.manifest.verifiedEndOffset, seen.endOffset);
  // The fingerprint covers at most the last 64 bytes. These 18 fall short of that, so it starts
  // where the window does.
  EXPECT_EQ(seen.fingerprintOffset, 40);
  EXPECT_EQ(seen.fingerprint, rawFingerprintHex(bytes));
  EXPECT_EQ(fileText(store_.manifestFile(kKey)), encodeRawCacheManifest(seen.manifest));
  // Offsets count from the start of the transcript, not of the file: with a window starting at 40,
  // the range [41, 45) is bytes 1 to 4 on disk.
  EXPECT_EQ(run(store_.readCachedRawRangeBytes(kKey, 41, 45)), bytes.substr(1, 4));
}

TEST_F(RawTranscriptStoreTest, appends_extend_the_window_and_refingerprint_from_disk) {
  seed(lines(4, 'a'));
  auto seen = state();
  ASSERT_TRUE(run(store_.appendCachedRawVersionedIf(kKey, appendMatching(seen, lines(5, 'b')))));
  auto grown = state();
  std::string expected = lines(4, 'a') + lines(5, 'b');
  EXPECT_EQ(fileText(store_.rawFile(kKey)), expected);
  EXPECT_TRUE(grown.storageValid);
  EXPECT_EQ(grown.endOffset, 90);
  // With no verifiedLength in the request, the appended bytes count as verified too.
  EXPECT_EQ(grown.manifest.verifiedEndOffset, 90);
  // The size is the one in the request, the old end of 40 plus 1000, and not the length on disk.
  EXPECT_EQ(grown.manifest.size, 1040);
  EXPECT_EQ(grown.fingerprintOffset, 26);  // the last 64 of 90 bytes
  EXPECT_EQ(grown.fingerprint, rawFingerprintHex(expected.substr(26)));
  EXPECT_EQ(grown.epoch, seen.epoch);

  auto request = appendMatching(grown, "c\n");
  // Bytes past 60 are stored but not vouched for, so the window ends at 92 while its verified part
  // ends at 60.
  request.verifiedLength = 60;
  ASSERT_TRUE(run(store_.appendCachedRawVersionedIf(kKey, request)));
  EXPECT_EQ(state().manifest.verifiedEndOffset, 60);
  EXPECT_EQ(state().endOffset, 92);
}

// The first seed finds nothing and leaves both counters at 0. The second overwrites an entry and
// moves both to 1, which makes any state read before it stale.
TEST_F(RawTranscriptStoreTest, a_replace_over_an_entry_moves_generation_and_epoch) {
  seed(lines(3, 'a'));
  seed(lines(1, 'z'), 500);
  auto seen = state();
  EXPECT_EQ(fileText(store_.rawFile(kKey)), lines(1, 'z'));
  EXPECT_EQ(seen.manifest.generation, 1);
  EXPECT_EQ(seen.epoch, 1);
  EXPECT_EQ(seen.startOffset, 500);
  EXPECT_TRUE(seen.storageValid);

  // A raw file with no manifest still counts as an entry that existed.
  const std::string orphan = "orphan";
  // Bytes that no manifest describes could still have been read by someone, so replacing them
  // moves the counters as well.
  writeFileText(store_.rawFile(orphan), "left over");
  seed("fresh", 0, orphan);
  EXPECT_EQ(state(orphan).manifest.generation, 1);
  EXPECT_EQ(state(orphan).epoch, 1);
}

TEST_F(RawTranscriptStoreTest, a_prepend_puts_older_bytes_in_front_of_a_fully_verified_window) {
  std::string tail = lines(8, 't');
  // Eighty bytes at offset 30 make the window [30, 110). The 30 bytes of head fill [0, 30)
  // exactly, leaving no gap and no overlap.
  seed(tail, 30);
  auto seen = state();
  std::string head = lines(3, 'h');
  ASSERT_TRUE(run(store_.prependCachedRawVersionedIf(kKey, {.bytes = head,
                                                            .expectedEpoch = seen.epoch,
                                                            .expectedGeneration = 0,
                                                            .expectedIdentity = "1:2",
                                                            .expectedStartOffset = 30,
                                                            .newStartOffset = 0,
                                                            .startIsLineBoundary = true})));
  auto after = state();
  EXPECT_EQ(fileText(store_.rawFile(kKey)), head + tail);
  EXPECT_EQ(after.startOffset, 0);
  EXPECT_EQ(after.endOffset, 110);
  EXPECT_TRUE(after.storageValid);
  // Unlike a replace, a prepend keeps the bytes already stored at their offsets, so the epoch
  // stays.
  EXPECT_EQ(after.epoch, seen.epoch);
  // The range crosses the seam at 30, taking five bytes from the head and five from the old
  // window.
  EXPECT_EQ(run(store_.readCachedRawRangeBytes(kKey, 25, 35)), (head + tail).substr(25, 10));
}

TEST_F(RawTranscriptStoreTest, a_prepend_over_a_partly_verified_window_changes_nothing) {
  seed(lines(2, 'a'), 20);
  auto seen = state();
  auto request = appendMatching(seen, "more\n");
  // The append takes the window to [20, 45), and verification stops at 30. The prepend below fits
  // by offset and matches the state, so the unverified rest is what refuses it.
  request.verifiedLength = 30;
  ASSERT_TRUE(run(store_.appendCachedRawVersionedIf(kKey, request)));
  auto partly = state();
  auto before = fileText(store_.rawFile(kKey));
  EXPECT_FALSE(run(store_.prependCachedRawVersionedIf(kKey, {.bytes = lines(2, 'h'),
                                                             .expectedEpoch = partly.epoch,
                                                             .expectedGeneration = 0,
                                                             .expectedIdentity = "1:2",
                                                             .expectedStartOffset = 20,
                                                             .newStartOffset = 0})));
  EXPECT_EQ(fileText(store_.rawFile(kKey)), before);
}

// Each case spoils one expectation of a caller that read the entry; the write
// must answer false and leave the files as they were.
TEST_F(RawTranscriptStoreTest, every_stale_expectation_fails_the_conditional_write_and_changes_nothing) {
  seed(lines(4, 'a'), 10);
  auto seen = state();
  auto rawBefore = fileText(store_.rawFile(kKey));
  auto manifestBefore = fileText(store_.manifestFile(kKey));

  struct Case {
    // A field left at its default matches the stored entry, so a refusal can be traced to the one
    // field that a case names.
    const char* name;
    std::int64_t endShift = 0, epochShift = 0, generationShift = 0, startShift = 0;
    std::string identity = "1:2";
    std::string fingerprint;
  };
  std::vector<Case> cases = {{.name = "end", .endShift = 1},         {.name = "epoch", .epochShift = 1},
                             {.name = "generation", .generationShift = 1}, {.name = "start", .startShift = -1},
                             {.name = "identity", .identity = "1:3"},  {.name = "fingerprint", .fingerprint = "00"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto end = seen.endOffset + c.endShift;
    auto epoch = seen.epoch + c.epochShift;
    auto generation = seen.manifest.generation + c.generationShift;
    auto start = seen.startOffset + c.startShift;
    auto fingerprint = c.fingerprint.empty() ? seen.fingerprint : c.fingerprint;
    // Of the four requests only the verify carries a fingerprint, so the other writes would match
    // in that case and are left out.
    if (c.fingerprint.empty()) {
      EXPECT_FALSE(run(store_.appendCachedRawVersionedIf(
          kKey, {.bytes = "x\n", .expectedEndOffset = end, .expectedEpoch = epoch, .expectedGeneration = generation,
                 .expectedIdentity = c.identity, .expectedStartOffset = start, .newIdentity = "9:9", .newSize = 999})));
      EXPECT_FALSE(run(store_.replaceCachedRawVersionedIf(
          kKey, {.bytes = "y\n", .expectedEndOffset = end, .expectedEpoch = epoch, .expectedGeneration = generation,
                 .expectedIdentity = c.identity, .expectedStartOffset = start, .newIdentity = "9:9", .newSize = 999})));
    }
    // A prepend names no expected end, so the "end" case would not be stale for it.
    if (c.endShift == 0 && c.fingerprint.empty()) {
      // The ten bytes run from start - 10 up to start, so they do join the window and a gap is not
      // the cause of the refusal.
      EXPECT_FALSE(run(store_.prependCachedRawVersionedIf(
          kKey, {.bytes = lines(1, 'h'), .expectedEpoch = epoch, .expectedGeneration = generation,
                 .expectedIdentity = c.identity, .expectedStartOffset = start, .newStartOffset = start - 10})));
    }
    // The new identity and size differ from the stored ones, so a verify that slipped through
    // would show up in the manifest text.
    EXPECT_FALSE(run(store_.verifyCachedRawIf(
        kKey, {.expectedEndOffset = end, .expectedEpoch = epoch, .expectedFingerprint = fingerprint,
               .expectedGeneration = generation, .expectedIdentity = c.identity, .expectedStartOffset = start,
               .newIdentity = "9:9", .newSize = 999})));
    EXPECT_EQ(fileText(store_.rawFile(kKey)), rawBefore);
    EXPECT_EQ(fileText(store_.manifestFile(kKey)), manifestBefore);
  }
  // A prepend whose bytes do not end where the window starts.
  EXPECT_FALSE(run(store_.prependCachedRawVersionedIf(
      kKey, {.bytes = "abc", .expectedEpoch = seen.epoch, .expectedGeneration = 0, .expectedIdentity = "1:2",
             .expectedStartOffset = 10, .newStartOffset = 0})));
  // Three bytes at offset 0 end at 3 and the window starts at 10. Accepting them would leave a
  // hole that the file has no way to show.
  EXPECT_EQ(fileText(store_.rawFile(kKey)), rawBefore);

  // The same kind of request with correct expectations succeeds, which shows that the refusals
  // above came from the spoiled values.
  EXPECT_TRUE(run(store_.verifyCachedRawIf(
      kKey, {.expectedEndOffset = seen.endOffset, .expectedEpoch = seen.epoch, .expectedFingerprint = seen.fingerprint,
             .expectedGeneration = 0, .expectedIdentity = "1:2", .expectedStartOffset = 10, .newIdentity = "1:2",
             .newSize = 4000})));
  EXPECT_EQ(state().manifest.size, 4000);
}

TEST_F(RawTranscriptStoreTest, bytes_changed_behind_the_manifest_make_the_entry_invalid_until_replaced) {
  seed(lines(10, 'a'));
  auto seen = state();
  auto damaged = fileText(store_.rawFile(kKey));
  // For 100 bytes the fingerprint covers [36, 100), so index 95 lies within it. As the length is
  // unchanged, the fingerprint is what gives the damage away.
  damaged[95] = 'X';  // inside the fingerprinted tail, same length
  writeFileText(store_.rawFile(kKey), damaged);

  auto now = state();
  EXPECT_FALSE(now.storageValid);
  EXPECT_NE(now.fingerprint, seen.fingerprint);
  // The range [0, 10) lies outside the damaged part and is refused all the same: a mismatch puts
  // the whole entry in doubt.
  EXPECT_TRUE(failsWith<RawCacheCoverageMiss>(store_.readCachedRawRangeBytes(kKey, 0, 10)));
  // The request is built from the state just read, so nothing in it is stale. The append is
  // refused because the stored bytes do not match their manifest.
  EXPECT_FALSE(run(store_.appendCachedRawVersionedIf(kKey, appendMatching(now, "x\n"))));
  // The damaged entry can still be replaced by a caller that read it.
  seed("clean\n");
  EXPECT_TRUE(state().storageValid);
}

TEST_F(RawTranscriptStoreTest, an_unusable_manifest_counts_as_absent) {
  // Text that is not JSON, JSON that is no object, and fields of the wrong type are all treated
  // alike.
  for (const char* text : {"not json", "[1,2]", R"({"schemaVersion":2,"size":"12"})",
                           R"({"schemaVersion":2,"identity":5})"}) {
    SCOPED_TRACE(text);
    seed(lines(2, 'a'));
    writeFileText(store_.manifestFile(kKey), text);
    auto seen = state();
    EXPECT_FALSE(seen.hasManifest);
    EXPECT_TRUE(seen.storageValid);  // an empty window [0, 0) until touched
    EXPECT_EQ(seen.endOffset, 0);
    EXPECT_TRUE(failsWith<RawCacheCoverageMiss>(store_.readCachedRawRangeBytes(kKey, 0, 1)));
    // The range read stored the default manifest, which the 20 bytes on disk contradict.
    EXPECT_FALSE(state().storageValid);
    // Both files go, so the next round seeds an entry that has neither old bytes nor the default
    // manifest.
    std::filesystem::remove(store_.rawFile(kKey));
    std::filesystem::remove(store_.manifestFile(kKey));
  }
}

TEST_F(RawTranscriptStoreTest, a_schema_one_manifest_reads_as_a_window_from_zero_over_the_stored_bytes) {
  seed(std::string(80, 'q'));
  // The old format's claims are cut to fit the disk: a verified length of 100 becomes 80, and the
  // start offset of 7 is ignored. The fingerprint still has to match, here over the last 64 of 80
  // bytes, from offset 16.
  writeFileText(store_.manifestFile(kKey), R"({"schemaVersion":1,"verifiedLength":100,"size":200,"startOffset":7,)"
                                           R"("fingerprintOffset":16,"fingerprint":")" +
                                               rawFingerprintHex(std::string(64, 'q')) + R"(","lastAccessMs":0})");
  auto seen = state();
  EXPECT_EQ(seen.startOffset, 0);
  EXPECT_EQ(seen.endOffset, 80);
  EXPECT_EQ(seen.manifest.verifiedStartOffset, 0);
  EXPECT_EQ(seen.manifest.verifiedEndOffset, 80);
  EXPECT_TRUE(seen.storageValid);
}

TEST_F(RawTranscriptStoreTest, a_key_too_long_for_a_file_name_gets_a_hashed_one) {
  std::string longKey = chatCacheKey(AgentKind::codex, "/" + std::string(300, 'p') + "/rollé.jsonl", "h|1");
  seed(lines(3, 'a'), 0, longKey);
  // The five extra characters are for ".next", since the temporary name must also stay within the
  // 255 bytes common file systems allow.
  EXPECT_LE(store_.manifestFile(longKey).filename().string().size() + 5, 255u);
  EXPECT_EQ(run(store_.readCachedRawRangeBytes(longKey, 0, 30)), lines(3, 'a'));
  EXPECT_EQ(state(kKey).diskLength, 0);  // a different key is untouched

  auto shortName = store_.rawFile(kKey).filename().string();
  // The first character outside the URL-safe base64 set must be the dot of ".jsonl", so a slash or
  // bar in a key cannot reach the file name.
  EXPECT_EQ(shortName.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_="),
            shortName.size() - std::string(".jsonl").size());
}

TEST_F(RawTranscriptStoreTest, the_plain_write_stores_an_unverified_window_for_the_tail_reader) {
  run(store_.writeCachedRawAtomic("sessions-v5|host-1", "first\nsecond\n"));
  auto seen = state("sessions-v5|host-1");
  // A plain write moves the epoch even for a new key, where a conditional replace leaves it at 0.
  EXPECT_EQ(seen.epoch, 1);
  EXPECT_EQ(seen.endOffset, 13);
  // Nothing is verified, since no caller vouched for these bytes, but the window still covers all
  // 13 of them.
  EXPECT_EQ(seen.manifest.verifiedEndOffset, 0);
  EXPECT_TRUE(seen.storageValid);
  // The limit is in bytes, and 7 happens to be the length of the last line. A limit beyond the
  // stored length gives everything.
  EXPECT_EQ(run(store_.readCachedRawTail("sessions-v5|host-1", 7)), "second\n");
  EXPECT_EQ(run(store_.readCachedRawTail("sessions-v5|host-1", 1000)), "first\nsecond\n");
  EXPECT_EQ(run(store_.readCachedRawTail("sessions-v5|host-1", 0)), "");
  EXPECT_EQ(run(store_.readCachedRawTail("missing", 0)), "");
  // Reading the tail of an unknown key must not create an entry, unlike a range read, which stores
  // a default manifest.
  EXPECT_FALSE(std::filesystem::exists(store_.manifestFile("missing")));
  EXPECT_EQ(run(store_.cachedRawLength("sessions-v5|host-1")), 13);
  EXPECT_EQ(run(store_.cachedRawLength("missing")), 0);
}

TEST_F(RawTranscriptStoreTest, reads_touch_the_manifest_at_most_once_a_minute) {
  seed(lines(2, 'a'));
  auto first = state().manifest.lastAccessMs;
  clock().shiftWallClock(seconds(30));
  EXPECT_EQ(state().manifest.lastAccessMs, first);
  clock().shiftWallClock(seconds(31));
  // The second read comes 61 seconds after the stored time and so updates it. The read at 30
  // seconds left that time alone, so the minute counts from the last update, not the last read.
  EXPECT_EQ(state().manifest.lastAccessMs, first + 61000);
}

TEST_F(RawTranscriptStoreTest, range_reads_check_their_bounds) {
  seed(lines(2, 'a'), 10);
  // A negative or reversed range is the caller's mistake and gives an ArgumentError. A proper
  // range that reaches outside the window [10, 30) is a coverage miss, even by one byte, as with 9
  // and 31 below.
  EXPECT_TRUE(failsWith<ArgumentError>(store_.readCachedRawRangeBytes(kKey, -1, 5)));
  EXPECT_TRUE(failsWith<ArgumentError>(store_.readCachedRawRangeBytes(kKey, 12, 11)));
  EXPECT_EQ(run(store_.readCachedRawRangeBytes(kKey, 15, 15)), "");
  EXPECT_TRUE(failsWith<RawCacheCoverageMiss>(store_.readCachedRawRangeBytes(kKey, 9, 12)));
  EXPECT_TRUE(failsWith<RawCacheCoverageMiss>(store_.readCachedRawRangeBytes(kKey, 25, 31)));
  EXPECT_EQ(run(store_.readCachedRawRangeBytes(kKey, 10, 30)), lines(2, 'a'));
}

TEST_F(RawTranscriptStoreTest, operations_on_one_key_run_in_call_order) {
  // An empty entry gives the window [0, 0), so both appends expect an end of 0. The first moves
  // the end to 4 and thereby makes the second stale.
  seed("");
  auto seen = state();
  // Both appends were read against the same state: only the first may land.
  auto first = store_.appendCachedRawVersionedIf(kKey, appendMatching(seen, "one\n")).start();
  auto second = store_.appendCachedRawVersionedIf(kKey, appendMatching(seen, "two\n")).start();
  // Started before either append has been awaited, the read still sees the first one's bytes,
  // because operations on a key queue in the order they were started.
  auto read = store_.readCachedRawRangeBytes(kKey, 0, 4).start();
  EXPECT_TRUE(await(first));
  EXPECT_FALSE(await(second));
  EXPECT_EQ(await(read), "one\n");
}

}  // namespace
}  // namespace vessa
