/*
 * Uploads byte vectors and streams through the service, then inspects the target folder with local
 * file calls for the stored bytes, the mode and anything left over. UploadTest runs on the routes
 * of transferRoutes(); the same call goes as a duplex stream over sshd and as base64 blocks
 * through the local handle, so some expectations branch on GetParam(). DuplexUploadTest casts to a
 * session handle and therefore runs on sshd alone, covering resumed, repeated and cancelled
 * uploads. What happens on the way is seen through the option callbacks, the counters of
 * CountingSessionHandle, and shims that replace or hide a tool of the host.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "core/io/sh_command.h"
#include "domain/files/file_write_scripts.h"
#include "services/files/counting_session_handle.h"
#include "services/files/file_transfer_service.h"
#include "services/files/transfer_host_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::TransferFailure;
using test::TransferRoute;
using test::transferFailureOf;

using Progress = std::vector<std::pair<std::size_t, std::size_t>>;

// Both temporary name formats used in these tests contain this part, so an empty result means that
// no upload file was left in the folder.
std::vector<std::string> leftovers(const fs::path& folder) {
  return test::entriesContaining(folder, "vessalink-upload");
}

// ---- both routes: duplex on sshd, base64 blocks through the local handle

class UploadTest : public test::TransferHostTest {};

TEST_P(UploadTest, stores_the_bytes_under_the_name_replacing_a_file_there) {
  // Neither level exists yet; the upload has to create both.
  const fs::path folder = home() / "deep/folder";
  const Bytes big = test::patternBytes(700'000);
  Progress progress;
  UploadOptions options;
  options.onProgress = [&](std::size_t sent, std::size_t total) { progress.emplace_back(sent, total); };
  EXPECT_EQ(run(FileTransferService::uploadBytesToHost(handle_, big, folder.string(), "blob.bin", options)),
            (folder / "blob.bin").string());
  EXPECT_TRUE(test::readBytes(folder / "blob.bin") == big);
  EXPECT_EQ(test::permissionBits(folder / "blob.bin"), umaskFileMode());
  ASSERT_FALSE(progress.empty());
  // The first report comes before any data and the last one carries the full size. Those in
  // between depend on the route, so they are not compared here.
  EXPECT_EQ(progress.front(), (std::pair<std::size_t, std::size_t>{0, 700'000}));
  EXPECT_EQ(progress.back(), (std::pair<std::size_t, std::size_t>{700'000, 700'000}));

  // Three bytes over a file of 700,000: a longer result would mean that the old file was written
  // into and not replaced.
  run(FileTransferService::uploadBytesToHost(handle_, Bytes{'t', 'w', 'o'}, folder.string(), "blob.bin"));
  EXPECT_EQ(test::readWholeFile(folder / "blob.bin"), "two");
  // Zero bytes make an empty file.
  run(FileTransferService::uploadBytesToHost(handle_, {}, folder.string(), "empty"));
  EXPECT_TRUE(fs::exists(folder / "empty"));
  EXPECT_EQ(fs::file_size(folder / "empty"), 0u);
  EXPECT_TRUE(leftovers(folder).empty());
}

TEST_P(UploadTest, in_the_apps_private_folder_a_new_folder_is_0700_and_the_file_0600) {
  const fs::path folder = home() / ".vessalink/pasted";
  run(FileTransferService::uploadBytesToHost(handle_, Bytes{'p', 'n', 'g'}, folder.string(), "img-1.png"));
  // Both levels were missing, and the one created on the way must be as private as the folder that
  // was asked for.
  EXPECT_EQ(test::permissionBits(home() / ".vessalink"), 0700u);
  EXPECT_EQ(test::permissionBits(folder), 0700u);
  EXPECT_EQ(test::permissionBits(folder / "img-1.png"), 0600u);
}

TEST_P(UploadTest, a_picked_file_over_a_taken_name_is_stored_under_the_next_free_one) {
  const fs::path folder = home() / "src";
  fs::create_directories(folder);
  // With a.txt and a-1.txt taken, the next free name is a-2.txt: the number goes before the
  // extension, and neither existing file is replaced.
  test::writeBytes(folder / "a.txt", {});
  test::writeBytes(folder / "a-1.txt", {});
  const Bytes bytes = test::patternBytes(40'005);
  // Pieces of any length, an empty one too: over sshd they go as they come,
  // through the local handle as blocks of 18,000 bytes.
  std::vector<Bytes> pieces = {Bytes(bytes.begin(), bytes.begin() + 10'000), Bytes(),
                               Bytes(bytes.begin() + 10'000, bytes.begin() + 40'000),
                               Bytes(bytes.begin() + 40'000, bytes.end())};
  Progress progress;
  StreamUploadOptions options;
  options.onProgress = [&](std::size_t sent, std::size_t total) { progress.emplace_back(sent, total); };
  const std::string path = run(FileTransferService::uploadStreamToHost(
      handle_, folder.string(), "a.txt", 40'005, Stream<Bytes>::fromValues(std::move(pieces)), options));
  EXPECT_EQ(path, (folder / "a-2.txt").string());
  EXPECT_TRUE(test::readBytes(folder / "a-2.txt") == bytes);
  // Over sshd the reports follow the pieces: 10,000, then 40,000, then 40,005, with none for the
  // empty piece. The local route regroups them into blocks: 18,000 + 18,000 + 4,005 = 40,005.
  const Progress expected = GetParam() == TransferRoute::sshd
                                ? Progress{{0, 40'005}, {10'000, 40'005}, {40'000, 40'005}, {40'005, 40'005}}
                                : Progress{{0, 40'005}, {18'000, 40'005}, {36'000, 40'005}, {40'005, 40'005}};
  EXPECT_EQ(progress, expected);
  EXPECT_TRUE(leftovers(folder).empty());
}

TEST_P(UploadTest, a_stream_that_brings_fewer_bytes_than_announced_stores_nothing) {
  const fs::path folder = home() / "short";
  fs::create_directories(folder);
  std::vector<Bytes> pieces(1, Bytes(100, 'x'));
  // Brings 100 bytes where 101 were announced. The shortfall shows only when the stream ends,
  // after data has been sent, so the temporary file has to be removed as well.
  const TransferFailure error = transferFailureOf(failureOf(FileTransferService::uploadStreamToHost(
      handle_, folder.string(), "f.bin", 101, Stream<Bytes>::fromValues(std::move(pieces)))));
  EXPECT_EQ(error.kind, FileTransferErrorKind::verify);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_P(UploadTest, a_cancelled_stream_upload_leaves_nothing_behind) {
  const fs::path folder = home() / "cancel";
  fs::create_directories(folder);
  bool cancelled = false;
  StreamUploadOptions options;
  options.isCancelled = [&] { return cancelled; };
  // The opening report has sent == 0 and leaves the flag off; the first one with bytes turns it
  // on, while a good part of the 600,000 is still to come.
  options.onProgress = [&](std::size_t sent, std::size_t) { cancelled = sent > 0; };
  // Cancelled once the first block (blocks) or slice (sshd) is in.
  std::vector<Bytes> pieces(2, test::patternBytes(300'000));
  const TransferFailure error = transferFailureOf(failureOf(FileTransferService::uploadStreamToHost(
      handle_, folder.string(), "f.bin", 600'000, Stream<Bytes>::fromValues(std::move(pieces)), options)));
  EXPECT_EQ(error.kind, FileTransferErrorKind::cancelled);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_P(UploadTest, each_byte_upload_reports_one_record_of_its_path_and_size) {
  std::vector<UploadTransferMetrics> records;
  UploadOptions options;
  // The caller's own count is carried into the record; an upload that succeeds at once adds
  // nothing to it, so 3 comes back.
  options.retryCount = 3;
  options.onTelemetry = [&](const UploadTransferMetrics& metrics) {
    records.push_back(metrics);
    // Thrown after the record is stored. The upload below must still succeed, so an exception from
    // the listener may not reach the caller.
    throw StateError("a failing listener changes nothing");
  };
  run(FileTransferService::uploadBytesToHost(handle_, Bytes(300'000, 'm'), home().string(), "m.bin", options));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].mode, GetParam() == TransferRoute::sshd ? UploadMode::duplex : UploadMode::fallback);
  // 300,000 lies between 262,144 (256 KiB) and 1,048,576 (1 MiB).
  EXPECT_EQ(records[0].sizeBucket, "256_kib_to_1_mib");
  EXPECT_EQ(records[0].retryCount, 3);
  EXPECT_GE(records[0].dataMs, 0);

  // A failed upload reports too.
  test::writeBytes(home() / "a-file", {});
  // "a-file" is a regular file, so no folder can be made beneath it and the upload fails on either
  // route.
  failureOf(FileTransferService::uploadBytesToHost(handle_, Bytes(1, 'm'), (home() / "a-file/sub").string(), "m",
                                                   options));
  EXPECT_EQ(records.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Routes, UploadTest, test::transferRoutes(), test::transferRouteName);

// ---- the duplex path of the SSH session handle

class DuplexUploadTest : public test::TransferHostTest {
 protected:
  // Takes the handle as an argument and needs a session handle behind it, as the cast gives null
  // for any other.
  std::shared_ptr<test::CountingSessionHandle> counted(std::shared_ptr<SshHandle> handle) {
    return std::make_shared<test::CountingSessionHandle>(std::dynamic_pointer_cast<SshSessionHandle>(handle));
  }

  // Until the file stops growing: a command the link left behind may still
  // be writing it.
  void waitUntilSettled(const fs::path& file) {
    // Returns after three equal sizes in a row, read 100 ms apart; a change in size starts the
    // count again.
    auto last = fs::file_size(file);
    for (int stable = 0; stable < 3;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const auto now = fs::file_size(file);
      stable = now == last ? stable + 1 : 0;
      last = now;
    }
  }
};

TEST_P(DuplexUploadTest, an_upload_cut_at_half_sends_only_the_rest_when_called_again_with_its_stamp) {
  const Bytes bytes = test::patternBytes(8 << 20, 11);
  const fs::path folder = home() / "resume";
  // The temporary name is built from the target's name and the stamp, so a second call with the
  // same stamp finds the same file.
  const fs::path temporary = folder / ".big.bin.vessalink-upload-raw-v1-r1.tmp";
  UploadOptions options;
  options.resumeStamp = "r1";
  options.onProgress = [&](std::size_t sent, std::size_t total) {
    // Closes the connection from inside the progress callback once 4 of the 8 MiB are reported, so
    // the call fails midway with its stamped file still on the host.
    if (sent >= total / 2) handle_->close();
  };
  failureOf(FileTransferService::uploadBytesToHost(handle_, bytes, folder.string(), "big.bin", options));
  ASSERT_TRUE(fs::exists(temporary));
  // The size read next is compared with the resume point, so it must be final. It can be below
  // what was reported as sent, since bytes still on the way are lost with the link.
  waitUntilSettled(temporary);
  const auto left = fs::file_size(temporary);
  ASSERT_GT(left, 0u);
  // A file already complete would leave nothing to resume, and the test would prove nothing.
  ASSERT_LT(left, bytes.size());
  EXPECT_FALSE(fs::exists(folder / "big.bin"));

  // The first connection is closed for good, so the second call needs a new one. The progress
  // callback is replaced too, as the old one would cut this upload again at half.
  handle_ = run(test::connectToSshd(*sshd_, keys_ / "again"));
  Progress progress;
  options.onProgress = [&](std::size_t sent, std::size_t total) { progress.emplace_back(sent, total); };
  run(FileTransferService::uploadBytesToHost(handle_, bytes, folder.string(), "big.bin", options));
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress[0].first, 0u);
  // The reports start at 0 and then jump straight to the size found on the host; a restart from
  // the beginning would show a smaller step.
  EXPECT_EQ(progress[1].first, left) << "the probe found what the first call left";
  EXPECT_EQ(progress.back().first, bytes.size());
  // Hashing the whole file on the host shows that the two parts join without a gap or an overlap.
  // The relative path starts at the home folder.
  const std::string host = run(handle_->run("openssl dgst -sha256 < resume/big.bin | awk '{print $NF}'"));
  EXPECT_EQ(host, run(FileTransferService::computeSha256(bytes)) + "\n");
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_P(DuplexUploadTest, a_stamped_temporary_file_longer_than_the_payload_is_deleted_and_refused) {
  const fs::path folder = home() / "long";
  fs::create_directories(folder);
  const fs::path temporary = folder / ".f.bin.vessalink-upload-raw-v1-s1.tmp";
  // 20 bytes cannot be the beginning of a payload of 10, so there is nothing to continue from. The
  // call fails with verify before it opens a duplex channel.
  test::writeBytes(temporary, Bytes(20, 'x'));
  test::writeBytes(folder / ".f.bin.vessalink-upload-s1.tmp", Bytes(5, 'y'));
  auto handle = counted(handle_);
  UploadOptions options;
  options.resumeStamp = "s1";
  const TransferFailure error = transferFailureOf(
      failureOf(FileTransferService::uploadBytesToHost(handle, Bytes(10, 'z'), folder.string(), "f.bin", options)));
  EXPECT_EQ(error.kind, FileTransferErrorKind::verify);
  EXPECT_EQ(handle->duplexOpens, 0);
  EXPECT_TRUE(fs::is_empty(folder)) << "the stamped file and the earlier format's are gone";
}

TEST_P(DuplexUploadTest, a_stamp_that_is_no_plain_word_is_refused_before_any_command) {
  auto handle = counted(handle_);
  int records = 0;
  // The stamp becomes part of a file name on the host, which is why separators, blanks, dots and
  // non-ASCII letters are not accepted.
  for (const std::string stamp : {"a/b", "", "x y", "..", "é"}) {
    SCOPED_TRACE(stamp);
    UploadOptions options;
    options.resumeStamp = stamp;
    options.onTelemetry = [&](const UploadTransferMetrics&) { ++records; };
    const auto error =
        failureOf(FileTransferService::uploadBytesToHost(handle, Bytes(1, 'x'), home().string(), "f", options));
    EXPECT_NE(errorAs<ArgumentError>(error), nullptr) << describeError(error);
  }
  EXPECT_TRUE(handle->commands.empty());
  EXPECT_EQ(handle->retains, 0);
  // A refused argument gives no telemetry record, unlike an upload that fails on the host, which
  // does report.
  EXPECT_EQ(records, 0);
}

// A host whose mv always fails confirms nothing: a stamped upload gets one
// more attempt after the first verify, an unstamped one has two anyway.
TEST_P(DuplexUploadTest, an_unconfirmed_upload_is_tried_exactly_once_more) {
  const fs::path log = scratch() / "mv.log";
  // The replacement mv writes its arguments as one line to the log and fails, so the number of
  // lines is the number of attempts to move the file into place.
  const std::map<std::string, std::string> failingMove = {{"mv", "echo \"$@\" >> '" + log.string() + "'; exit 1"}};
  auto shim = shimmedHandle(test::makeToolShim(scratch() / "shim", {}, failingMove));
  for (const auto& stamp : std::vector<std::optional<std::string>>{"v1", std::nullopt}) {
    SCOPED_TRACE(stamp.value_or("no stamp"));
    // Each pass counts its own lines, so the log of the previous one must go.
    fs::remove(log);
    std::vector<UploadTransferMetrics> records;
    UploadOptions options;
    options.resumeStamp = stamp;
    options.onTelemetry = [&](const UploadTransferMetrics& metrics) { records.push_back(metrics); };
    const TransferFailure error = transferFailureOf(failureOf(
        FileTransferService::uploadBytesToHost(shim, Bytes(1000, 'v'), home().string(), "v.bin", options)));
    EXPECT_EQ(error.kind, FileTransferErrorKind::verify);
    EXPECT_EQ(error.message, "Upload verification failed");
    std::ifstream lines(log);
    EXPECT_EQ(std::count(std::istreambuf_iterator<char>(lines), std::istreambuf_iterator<char>(), '\n'), 2);
    ASSERT_EQ(records.size(), 1u);
    // The options leave the count at its default and the one repeated attempt adds 1. Both
    // attempts together give a single record.
    EXPECT_EQ(records[0].retryCount, 1);
  }
}

TEST_P(DuplexUploadTest, cancelling_stops_the_feed_at_the_next_slice_and_closes_the_channel) {
  const fs::path folder = home() / "cancelled";
  auto handle = counted(handle_);
  bool cancelled = false;
  Progress progress;
  UploadOptions options;
  options.isCancelled = [&] { return cancelled; };
  options.onProgress = [&](std::size_t sent, std::size_t total) {
    progress.emplace_back(sent, total);
    // The opening report of 0 does not trigger this; the first full slice does. The next check of
    // isCancelled must then stop the feed.
    if (sent >= kTransferSliceBytes) cancelled = true;
  };
  const TransferFailure error = transferFailureOf(failureOf(
      FileTransferService::uploadBytesToHost(handle, test::patternBytes(4 << 20), folder.string(), "c.bin", options)));
  EXPECT_EQ(error.kind, FileTransferErrorKind::cancelled);
  EXPECT_EQ(progress.back().first, kTransferSliceBytes) << "a slice was fed after the cancel";
  EXPECT_EQ(handle->duplexCloses, 1);
  // The upload made this folder itself. It may stay, but the temporary file must be gone.
  EXPECT_TRUE(fs::is_empty(folder));
}

// Without openssl the host still serves reads (plain base64, wrapped) and
// raw uploads, of bytes and of picked files alike.
TEST_P(DuplexUploadTest, a_host_without_openssl_reads_and_takes_raw_uploads) {
  auto shim = shimmedHandle(test::makeToolShim(scratch() / "shim", {"openssl"}));
  const Bytes bytes = test::patternBytes(700'000, 5);
  test::writeBytes(home() / "read.bin", bytes);
  const std::string chunk = run(shim->run(shCommand(readFileChunkCommand(1000, 0, "~/read.bin"))));
  // 1,000 bytes become 1,336 base64 characters, which the plain base64 tool breaks into lines;
  // parseFileChunk has to accept those line breaks.
  EXPECT_NE(chunk.find('\n'), std::string::npos) << "the body is not wrapped base64";
  EXPECT_TRUE(parseFileChunk(chunk, "~/read.bin").bytes == Bytes(bytes.begin(), bytes.begin() + 1000));
  EXPECT_TRUE(run(FileTransferService::readRangeBytes(shim, "~/read.bin", 700'000, 700'000)) == bytes);
  EXPECT_TRUE(run(FileTransferService::downloadBytes(shim, 1 << 20, "~/read.bin")) == bytes);

  const fs::path folder = home() / "up";
  fs::create_directories(folder);
  std::vector<Bytes> pieces(1, bytes);
  run(FileTransferService::uploadStreamToHost(shim, folder.string(), "s.bin", 700'000,
                                              Stream<Bytes>::fromValues(std::move(pieces))));
  EXPECT_TRUE(test::readBytes(folder / "s.bin") == bytes);

  run(FileTransferService::uploadBytesToHost(shim, bytes, folder.string(), "d.bin"));
  EXPECT_TRUE(test::readBytes(folder / "d.bin") == bytes);

  // No hash to compare the host copy with: a write that expects one is refused.
  test::writeBytes(home() / "doc.txt", Bytes{'o', 'l', 'd'});
  // This is the right hash for the file, so the conflict below comes only from the host being
  // unable to compute its own. The write is refused rather than made without the comparison.
  const std::string expected = run(FileTransferService::computeSha256(Bytes{'o', 'l', 'd'}));
  const TransferFailure conflict = transferFailureOf(
      failureOf(FileTransferService::writeFileInPlace(shim, Bytes{'n', 'e', 'w'}, "~/doc.txt", expected)));
  EXPECT_EQ(conflict.kind, FileTransferErrorKind::conflict);
  EXPECT_EQ(test::readWholeFile(home() / "doc.txt"), "old");
}

INSTANTIATE_TEST_SUITE_P(Sshd, DuplexUploadTest, ::testing::Values(TransferRoute::sshd), test::transferRouteName);

}  // namespace
}  // namespace vessa
