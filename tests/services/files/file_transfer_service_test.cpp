/*
 * Places files under home() with local file calls, reaches the same files through handle_ as
 * "~/..." paths, and compares what the transfer calls return, report or leave behind. Suites
 * instantiated with transferRoutes() run on its routes; StreamedReadTest and StreamLeaseTest run
 * on sshd alone, because they cast handle_ to SshSessionHandle. Traffic is watched by wrapping the
 * handle: InterceptingHandle runs a hook before a command, to count it or to alter the host
 * between two commands, and CountingSessionHandle records commands and lease calls. failureOf
 * turns a failing call into an exception_ptr, which chunkKindOf or transferFailureOf reduces to
 * values that can be compared.
 */
#include "services/files/file_transfer_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <utility>

#include "core/io/sh_command.h"
#include "domain/files/file_write_scripts.h"
#include "services/files/counting_session_handle.h"
#include "services/files/transfer_host_fixture.h"
#include "support/intercepting_link.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::TransferFailure;
using test::TransferRoute;
using test::transferFailureOf;

using Progress = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Records a test failure when the error is of another type, then returns malformed instead of
// dereferencing null. No test here expects malformed, so that fallback cannot pass for a right
// answer.
FileChunkErrorKind chunkKindOf(const std::exception_ptr& error) {
  const auto* chunk = errorAs<FileChunkException>(error);
  EXPECT_NE(chunk, nullptr) << describeError(error);
  return chunk ? chunk->chunkKind() : FileChunkErrorKind::malformed;
}

// ---- reads

class FileReadTest : public test::TransferHostTest {
 protected:
  // The route's handle with a count of the commands sent through it.
  std::shared_ptr<test::InterceptingHandle> countingLink() {
    // The hook captures the fixture and only adds to its counter. Through this wrapper the reads
    // go chunk by chunk, with a command for each chunk, unlike the single streamed command that
    // StreamedReadTest expects.
    auto link = std::make_shared<test::InterceptingHandle>(handle_);
    link->beforeRun = [this](const std::string&) { ++commands_; };
    return link;
  }

  // Runs on across calls, so a test that checks several calls takes the count with
  // std::exchange(commands_, 0), which also resets it for the next one.
  int commands_ = 0;
};

// The first answer already says that the size is 0, so the probe and both downloads stop after
// that one command. A range read is given the size by its caller; with 0 bytes wanted it has
// nothing to ask the host.
TEST_P(FileReadTest, a_zero_byte_file_takes_one_command_and_a_range_of_none_takes_none) {
  test::writeBytes(home() / "empty", {});
  auto link = countingLink();
  EXPECT_EQ(run(FileTransferService::probeSize(link, "~/empty")), 0);
  EXPECT_EQ(std::exchange(commands_, 0), 1);

  EXPECT_TRUE(run(FileTransferService::downloadBytes(link, 10, "~/empty")).empty());
  EXPECT_EQ(std::exchange(commands_, 0), 1);

  Progress progress;
  int chunks = 0;
  run(FileTransferService::downloadFile(
      link, "~/empty", [&](Bytes) { ++chunks; },
      [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); }));
  // An empty file still gives one progress report, 0 of 0, although the chunk callback never runs.
  // A listener therefore hears of the end in this case too.
  EXPECT_EQ(progress, (Progress{{0, 0}}));
  EXPECT_EQ(chunks, 0);
  EXPECT_EQ(std::exchange(commands_, 0), 1);

  EXPECT_TRUE(run(FileTransferService::readRangeBytes(link, "~/empty", 0, 0)).empty());
  EXPECT_EQ(commands_, 0);
}

TEST_P(FileReadTest, reads_a_file_of_several_chunks_byte_for_byte) {
  const Bytes bytes = test::patternBytes(1'300'000);
  fs::create_directories(home() / "data");
  test::writeBytes(home() / "data/blob", bytes);
  const std::string path = "~/data/blob";

  EXPECT_EQ(run(FileTransferService::probeSize(handle_, path)), 1'300'000);
  // No size can be -1, so the later check on 1,300,000 also proves that the callback ran.
  std::int64_t reported = -1;
  EXPECT_TRUE(run(FileTransferService::downloadBytes(handle_, 2'000'000, path,
                                                     [&](std::int64_t size) { reported = size; })) == bytes);
  EXPECT_EQ(reported, 1'300'000);

  Bytes received;
  std::vector<std::size_t> chunkSizes;
  Progress progress;
  run(FileTransferService::downloadFile(
      handle_, path,
      [&](Bytes chunk) {
        chunkSizes.push_back(chunk.size());
        received.insert(received.end(), chunk.begin(), chunk.end());
      },
      [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); }));
  EXPECT_TRUE(received == bytes);
  // A chunk carries at most 524,288 bytes: 1,300,000 less two full chunks (1,048,576) leaves
  // 251,424 for the last. The progress totals below are the running sums of these three sizes.
  EXPECT_EQ(chunkSizes, (std::vector<std::size_t>{524288, 524288, 251424}));
  EXPECT_EQ(progress, (Progress{{524288, 1'300'000}, {1'048'576, 1'300'000}, {1'300'000, 1'300'000}}));

  std::vector<std::int64_t> readSoFar;
  // The third argument is the size the caller believes the file has and the fourth is how many
  // bytes to read from its start. The callback gets running totals, not chunk sizes: 524,288
  // first, then 600,000 after a second chunk of 75,712 bytes.
  const Bytes head = run(FileTransferService::readRangeBytes(handle_, (home() / "data/blob").string(), 1'300'000,
                                                             600'000, {},
                                                             [&](std::int64_t read) { readSoFar.push_back(read); }));
  EXPECT_TRUE(head == Bytes(bytes.begin(), bytes.begin() + 600'000));
  EXPECT_EQ(readSoFar, (std::vector<std::int64_t>{524288, 600'000}));
}

TEST_P(FileReadTest, a_file_of_exactly_one_chunk_is_read_with_one_chunk_command) {
  const Bytes bytes = test::patternBytes(524288, 7);
  test::writeBytes(home() / "one", bytes);
  auto link = countingLink();
  std::vector<std::size_t> chunkSizes;
  // A chunk's answer carries the file's size as well, so downloadFile needs no probe and knows
  // after 524,288 of 524,288 bytes that it is done. An extra empty chunk at the boundary would
  // show up in both checks below.
  run(FileTransferService::downloadFile(link, "~/one", [&](Bytes chunk) { chunkSizes.push_back(chunk.size()); }));
  EXPECT_EQ(chunkSizes, (std::vector<std::size_t>{524288}));
  EXPECT_EQ(std::exchange(commands_, 0), 1);
  // The size first, then the one chunk.
  EXPECT_TRUE(run(FileTransferService::downloadBytes(link, 524288, "~/one")) == bytes);
  EXPECT_EQ(commands_, 2);
}

// The host measures the size again with every chunk: a file appended to
// after the first chunk fails every whole-file read the same way.
TEST_P(FileReadTest, a_file_appended_to_between_chunks_fails_as_changed) {
  // This makes 1,571,864 bytes, which is three chunks. After the first one the read still has work
  // left, so the growth must be noticed by the second.
  const std::size_t size = 3 * 524288 - 1000;
  struct Case {
    const char* name;
    // The command before which the host file grows: the one after the
    // first chunk of data.
    int growBefore;
    // Starts the read under test with the given handle and path. The results are dropped, since
    // only the failure matters.
    std::function<Task<void>(std::shared_ptr<SshHandle>, std::string)> read;
  };
  // downloadBytes sends a size probe, then chunk one, then chunk two, so its growth comes before
  // command 3; the other two begin with chunk one, so theirs comes before command 2. The readers
  // are coroutine lambdas, and a capture such as size lives in the closure rather than in the
  // coroutine, so this vector has to outlive the tasks made from it.
  const std::vector<Case> cases = {
      {"downloadBytes", 3,
       [](std::shared_ptr<SshHandle> link, std::string path) -> Task<void> {
         co_await FileTransferService::downloadBytes(std::move(link), 1 << 24, std::move(path));
       }},
      {"downloadFile", 2,
       [](std::shared_ptr<SshHandle> link, std::string path) -> Task<void> {
         co_await FileTransferService::downloadFile(std::move(link), std::move(path), [](Bytes) {});
       }},
      {"readRangeBytes", 2,
       [size](std::shared_ptr<SshHandle> link, std::string path) -> Task<void> {
         co_await FileTransferService::readRangeBytes(std::move(link), std::move(path), size, size);
       }},
  };
  const fs::path file = home() / "growing.log";
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // The previous case appended a line, so the file is written anew to bring it back to the size
    // that readRangeBytes is told.
    test::writeBytes(file, test::patternBytes(size));
    auto link = std::make_shared<test::InterceptingHandle>(handle_);
    int sent = 0;
    link->beforeRun = [&](const std::string&) {
      // The temporary ofstream closes at the end of this statement, so the added line is in the
      // file before the intercepted command goes out.
      if (++sent == each.growBefore) std::ofstream(file, std::ios::app | std::ios::binary) << "one more line\n";
    };
    const auto error = failureOf(each.read(link, "~/growing.log"));
    EXPECT_EQ(chunkKindOf(error), FileChunkErrorKind::changed);
    // The command that met the grown file must also be the last one sent.
    EXPECT_EQ(sent, each.growBefore) << "the read went on after the change";
  }
}

TEST_P(FileReadTest, an_offset_past_the_end_gives_an_empty_chunk_with_the_size) {
  test::writeBytes(home() / "five", Bytes{'1', '2', '3', '4', '5'});
  // Asks for up to 10 bytes from offset 100 of a 5-byte file. That is no error: the answer holds
  // no bytes, length 0 and the true size 5, from which a reader can tell that it is past the end.
  const std::string output = run(handle_->run(shCommand(readFileChunkCommand(10, 100, "~/five"))));
  EXPECT_EQ(parseFileChunk(output, "~/five"), (FileChunk{.bytes = {}, .size = 5, .length = 0}));
  // From offset 3 only '4' and '5' remain, so length is the 2 bytes delivered and not the 10
  // requested.
  const std::string tail = run(handle_->run(shCommand(readFileChunkCommand(10, 3, "~/five"))));
  EXPECT_EQ(parseFileChunk(tail, "~/five"), (FileChunk{.bytes = {'4', '5'}, .size = 5, .length = 2}));
}

TEST_P(FileReadTest, the_host_refuses_a_missing_path_and_a_folder_by_kind) {
  fs::create_directories(home() / "folder");
  for (const auto& [path, kind] : std::vector<std::pair<std::string, FileChunkErrorKind>>{
           {"~/missing", FileChunkErrorKind::notFound}, {"~/folder", FileChunkErrorKind::notFile}}) {
    SCOPED_TRACE(path);
    auto error = failureOf(FileTransferService::probeSize(handle_, path));
    EXPECT_EQ(chunkKindOf(error), kind);
    // The exception carries the path as the caller passed it, with "~" unexpanded.
    EXPECT_EQ(errorAs<FileChunkException>(error)->path(), path);
    // The whole-file read must fail with the same kind as the bare probe, not with a transfer
    // error of its own.
    error = failureOf(FileTransferService::downloadBytes(handle_, 100, path));
    EXPECT_EQ(chunkKindOf(error), kind);
  }
}

TEST_P(FileReadTest, a_file_over_the_maximum_is_refused_once_its_size_is_known) {
  test::writeBytes(home() / "eleven", test::patternBytes(11));
  std::int64_t reported = -1;
  // The file has 11 bytes and the maximum is 10. The size callback runs before the refusal, so the
  // caller learns the real size even though no bytes come back.
  const auto error = failureOf(
      FileTransferService::downloadBytes(handle_, 10, "~/eleven", [&](std::int64_t size) { reported = size; }));
  const TransferFailure tooLarge = transferFailureOf(error);
  // This refusal has no kind of its own, so only the message, which names the maximum, tells it
  // apart from other unknown failures.
  EXPECT_EQ(tooLarge.kind, FileTransferErrorKind::unknown);
  EXPECT_EQ(tooLarge.message, "File is too large to edit (maximum 10 bytes)");
  EXPECT_EQ(reported, 11);
  // The maximum is inclusive: 11 bytes pass a limit of 11.
  EXPECT_EQ(run(FileTransferService::downloadBytes(handle_, 11, "~/eleven")).size(), 11u);
}

TEST_P(FileReadTest, a_range_outside_the_file_and_a_cancelled_read_end_before_a_chunk) {
  test::writeBytes(home() / "f", test::patternBytes(100));
  auto link = countingLink();
  // For a size of 100 the valid lengths are 0 to 100, so these two lie just outside either end.
  for (const std::int64_t length : {-1, 101}) {
    const TransferFailure error =
        transferFailureOf(failureOf(FileTransferService::readRangeBytes(link, "~/f", 100, length)));
    EXPECT_EQ(error.message, "range out of bounds");
  }
  // A length of 50 is within range, so only the cancel callback, which answers true from the first
  // call, can end this read.
  const TransferFailure cancelled =
      transferFailureOf(failureOf(FileTransferService::readRangeBytes(link, "~/f", 100, 50, [] { return true; })));
  EXPECT_EQ(cancelled.kind, FileTransferErrorKind::cancelled);
  // Neither the two bad ranges nor the cancelled read may have sent anything; the counter was not
  // reset in between, so this covers all three.
  EXPECT_EQ(commands_, 0);
}

INSTANTIATE_TEST_SUITE_P(Routes, FileReadTest, test::transferRoutes(), test::transferRouteName);

// ---- whole files over one stream of the SSH session handle

class StreamedReadTest : public test::TransferHostTest {
 protected:
  std::shared_ptr<test::CountingSessionHandle> counted() {
    // The cast gives null for a handle that is not a session handle, which is why this suite is
    // instantiated for sshd alone.
    return std::make_shared<test::CountingSessionHandle>(std::dynamic_pointer_cast<SshSessionHandle>(handle_));
  }
};

TEST_P(StreamedReadTest, a_whole_file_comes_over_one_command_in_chunks) {
  // Three full chunks and 5 bytes more, so that the stream's end does not fall on a chunk
  // boundary.
  const Bytes bytes = test::patternBytes(3 * 524288 + 5, 9);
  test::writeBytes(home() / "whole.bin", bytes);
  auto handle = counted();
  EXPECT_TRUE(run(FileTransferService::downloadBytes(handle, 1 << 24, "~/whole.bin")) == bytes);
  // Size and data come out of the same command here, where the chunked path needs a probe and then
  // one command per chunk.
  EXPECT_EQ(handle->commands.size(), 1u);
  std::vector<std::size_t> chunkSizes;
  run(FileTransferService::downloadFile(handle, "~/whole.bin",
                                        [&](Bytes chunk) { chunkSizes.push_back(chunk.size()); }));
  EXPECT_EQ(chunkSizes, (std::vector<std::size_t>{524288, 524288, 524288, 5}));
  // The list of commands is not cleared between the calls: 2 means that downloadFile added just
  // one.
  EXPECT_EQ(handle->commands.size(), 2u);
}

// The host measures the size again once the bytes are out: a file that
// grew or shrank after the first answer fails as changed.
TEST_P(StreamedReadTest, a_file_that_changes_size_during_the_read_fails_as_changed) {
  const fs::path file = home() / "moving.log";
  // Both directions matter: a grown file has more than the announced bytes, a shrunk one can no
  // longer deliver them.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"grown", [&] { std::ofstream(file, std::ios::app | std::ios::binary) << "one more line\n"; }},
      {"shrunk", [&] { fs::resize_file(file, 1000); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // The change has to land before the host's second measurement. At 16 MiB, or 32 chunks, the
    // transfer is long enough for a callback to get in first.
    test::writeBytes(file, test::patternBytes(16 << 20, 4));
    // Here the change happens as soon as the size is reported; in the downloadFile half below it
    // happens with the first chunk.
    auto error = failureOf(FileTransferService::downloadBytes(handle_, 1 << 25, "~/moving.log",
                                                              [&](std::int64_t) { change(); }));
    EXPECT_EQ(chunkKindOf(error), FileChunkErrorKind::changed);
    test::writeBytes(file, test::patternBytes(16 << 20, 4));
    bool changed = false;
    error = failureOf(FileTransferService::downloadFile(handle_, "~/moving.log", [&](Bytes) {
      // Makes the change once only; without the flag the grown case would append a line for every
      // chunk received.
      if (!std::exchange(changed, true)) change();
    }));
    EXPECT_EQ(chunkKindOf(error), FileChunkErrorKind::changed);
  }
}

TEST_P(StreamedReadTest, a_cancelled_download_stops_at_the_next_chunk) {
  test::writeBytes(home() / "big.bin", test::patternBytes(8 << 20, 6));
  int chunks = 0;
  // The cancel callback turns true once the first chunk has been delivered. The file has 16
  // chunks, so a read that ignored it would count well past 1.
  const auto failure = transferFailureOf(failureOf(FileTransferService::downloadFile(
      handle_, "~/big.bin", [&](Bytes) { ++chunks; }, {}, [&] { return chunks > 0; })));
  EXPECT_EQ(failure.kind, FileTransferErrorKind::cancelled);
  EXPECT_EQ(chunks, 1);
  // The handle is still good for the next transfer.
  EXPECT_EQ(run(FileTransferService::downloadBytes(handle_, 1 << 24, "~/big.bin")).size(), std::size_t{8} << 20);
}

INSTANTIATE_TEST_SUITE_P(Sshd, StreamedReadTest, ::testing::Values(TransferRoute::sshd), test::transferRouteName);

// ---- in-place writes

// Makes a folder that not even root can create files in, and undoes it.
class SealedFolder {
 public:
  // The order counts: an immutable folder refuses a change of its mode, so the permission bits are
  // set first and the flag last.
  explicit SealedFolder(fs::path folder) : folder_(std::move(folder)) {
    fs::create_directories(folder_);
    fs::permissions(folder_, fs::perms(0555));
    setImmutable(true);
  }
  ~SealedFolder() {
    // Undoes the constructor in reverse. With the flag still on, the mode could not be restored
    // and the folder could not be removed.
    setImmutable(false);
    fs::permissions(folder_, fs::perms(0755));
  }
  // A copy would unseal the folder in its own destructor while the first object still relies on
  // the seal.
  SealedFolder(const SealedFolder&) = delete;
  SealedFolder& operator=(const SealedFolder&) = delete;

 private:
  // Root passes permission bits; the immutable flag holds it too where the
  // file system has one (without root the bits alone do).
  void setImmutable(bool on) {
    // The flags are reached through an open descriptor. Reading is enough for that, and mode 0555
    // still allows it when the destructor comes back.
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    // Fails where the file system keeps no such flags; the folder is then left with its permission
    // bits alone.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // Only the immutable bit is changed in the flags just read, so the folder's other flags are
      // written back as they were.
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }

  fs::path folder_;
};

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

class WriteFileInPlaceTest : public test::TransferHostTest {
 protected:
  std::string hashOf(const Bytes& bytes) { return run(FileTransferService::computeSha256(bytes)); }

  // Moves only the modification time back. That is enough to make a lock look abandoned, because
  // its age is judged by that time.
  void setAge(const fs::path& path, std::chrono::minutes age) {
    const auto when = fs::file_time_type::clock::now() - age;
    fs::last_write_time(path, when);
  }
};

// What lies at the target, and the hash the caller's copy came from,
// decide whether the new bytes replace it; either way neither the
// temporary file nor this writer's lock is left beside it.
TEST_P(WriteFileInPlaceTest, replaces_the_file_only_while_it_is_what_the_caller_read) {
  const Bytes old = bytesOf("what the editor opened\n");
  const Bytes next = bytesOf("what the editor saves\n");
  struct Case {
    const char* name;
    std::function<void(const fs::path& target, const fs::path& outside)> prepare;
    // True passes the hash of old, whatever actually lies at the target; false passes none, and
    // the write then replaces a regular file without comparing its content.
    bool withExpectedHash;
    // None when the write succeeds.
    std::optional<std::string> refusal;
    // Whether a lock must still be there afterwards. That holds only for a lock another writer is
    // still using; one of this writer's own, or an old one it took over, has to be gone.
    bool otherWritersLock = false;
  };
  const auto oldFile = [old](const fs::path& target, const fs::path&) { test::writeBytes(target, old); };
  const std::vector<Case> cases = {
      {"the file as it was read", oldFile, true, std::nullopt},
      {"a file changed on the host since",
       [](const fs::path& target, const fs::path&) { test::writeBytes(target, bytesOf("changed on the host\n")); },
       true, "File changed on the host since it was opened"},
      {"while another writer holds the lock",
       [old](const fs::path& target, const fs::path&) {
         test::writeBytes(target, old);
         // The lock is a folder beside the target. This one is fresh, so the write is refused
         // although the hash would match, and the lock stays because it belongs to someone else.
         fs::create_directory(compareAndSwapLockPath(target.string()));
       },
       true, "Another device is writing this file right now", true},
      {"with a lock left three minutes ago",
       [this, old](const fs::path& target, const fs::path&) {
         test::writeBytes(target, old);
         const fs::path lock = compareAndSwapLockPath(target.string());
         fs::create_directory(lock);
         // Has to follow the creation, which stamps the folder with the current time. At three
         // minutes the lock counts as abandoned: the write goes through and the lock is removed.
         setAge(lock, std::chrono::minutes(3));
       },
       true, std::nullopt},
      {"to a symbolic link",
       [](const fs::path& target, const fs::path& outside) { fs::create_symlink(outside, target); }, false,
       "Refusing to replace a symbolic link"},
      {"with an expected hash to a path not there yet", [](const fs::path&, const fs::path&) {}, true,
       "File changed on the host since it was opened"},
      {"without an expected hash to a path not there yet", [](const fs::path&, const fs::path&) {}, false,
       std::nullopt},
      {"without an expected hash over a changed file",
       [](const fs::path& target, const fs::path&) { test::writeBytes(target, bytesOf("changed on the host\n")); },
       false, std::nullopt},
  };
  const std::string expected = hashOf(old);
  int index = 0;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // Each case gets a folder of its own, so a temporary file or a lock found there later can only
    // come from that case.
    const fs::path folder = home() / ("case" + std::to_string(index++));
    const fs::path target = folder / "notes.md";
    const fs::path outside = scratch() / (folder.filename().string() + "-outside");
    fs::create_directories(folder);
    // Written before prepare runs, since one case links the target to it. It is checked after
    // every case, to show that no write went through the link.
    test::writeBytes(outside, bytesOf("untouched"));
    each.prepare(target, outside);
    const std::string before = test::readWholeFile(target);
    // symlink_status looks at the link itself and does not follow it, so a link that was replaced
    // or removed would not go unnoticed.
    const bool existed = fs::exists(fs::symlink_status(target));

    auto write = FileTransferService::writeFileInPlace(handle_, next, target.string(),
                                                       each.withExpectedHash ? std::optional(expected) : std::nullopt);
    if (!each.refusal) {
      run(std::move(write));
      EXPECT_TRUE(test::readBytes(target) == next);
    } else {
      const TransferFailure refused = transferFailureOf(failureOf(std::move(write)));
      EXPECT_EQ(refused.kind, FileTransferErrorKind::conflict);
      EXPECT_EQ(refused.message, *each.refusal);
      // A refusal must change nothing: the content is as before, and a path that did not exist has
      // not been created.
      EXPECT_EQ(test::readWholeFile(target), before);
      EXPECT_EQ(fs::exists(fs::symlink_status(target)), existed);
    }
    EXPECT_EQ(test::readWholeFile(outside), "untouched");
    EXPECT_TRUE(test::entriesContaining(folder, ".vessalink.tmp.").empty()) << "a temporary file was left";
    EXPECT_EQ(fs::exists(compareAndSwapLockPath(target.string())), each.otherWritersLock);
  }
}

TEST_P(WriteFileInPlaceTest, a_folder_that_takes_no_new_file_fails_before_any_byte_moves) {
  const fs::path folder = home() / "sealed";
  SealedFolder sealed(folder);
  const TransferFailure error = transferFailureOf(
      failureOf(FileTransferService::writeFileInPlace(handle_, bytesOf("x"), (folder / "f.txt").string())));
  EXPECT_EQ(error.kind, FileTransferErrorKind::notWritable);
  // Neither a temporary file nor a lock may have been made, and the failure has to be notWritable,
  // not a conflict with another writer.
  EXPECT_TRUE(fs::is_empty(folder));
}

// A rename alone would leave every replaced file with the temporary file's
// mode: an edited .env readable by others, a script no longer executable.
TEST_P(WriteFileInPlaceTest, a_replaced_file_keeps_its_mode) {
  struct Case {
    const char* name;
    std::string path;
    // None means that the target does not exist before the write.
    std::optional<mode_t> before;
    mode_t after;
  };
  fs::create_directories(home() / ".vessalink");
  fs::permissions(home() / ".vessalink", fs::perms(0700));
  // A replaced file keeps its bits, and a new one gets what the umask leaves. In the private
  // folder 0600 wins over both, so a file that had 0644 comes out as 0600.
  const std::vector<Case> cases = {
      {"a private file", "~/.env", 0600, 0600},
      {"a script", "~/build.sh", 0755, 0755},
      {"a shared file", "~/shared.txt", 0664, 0664},
      {"a new file", "~/new.txt", std::nullopt, umaskFileMode()},
      {"a file in the app's private folder", "~/.vessalink/agent_profiles.json", 0644, 0600},
      {"a new file in the app's private folder", "~/.vessalink/new.json", std::nullopt, 0600},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // Drops the leading "~/", so that "~/.env" becomes ".env" below home().
    const fs::path target = home() / each.path.substr(2);
    if (each.before) {
      test::writeBytes(target, bytesOf("before"));
      // Set explicitly after writing, because the mode a file is created with depends on the
      // umask.
      fs::permissions(target, fs::perms(*each.before));
    }
    run(FileTransferService::writeFileInPlace(handle_, bytesOf("after"), each.path));
    EXPECT_EQ(test::readWholeFile(target), "after");
    EXPECT_EQ(test::permissionBits(target), each.after);
  }
}

TEST_P(WriteFileInPlaceTest, a_link_planted_at_the_temporary_name_fails_the_preflight) {
  const fs::path outside = scratch() / "victim";
  test::writeBytes(outside, bytesOf("untouched"));
  test::writeBytes(home() / "target.txt", bytesOf("old"));
  auto link = std::make_shared<test::InterceptingHandle>(handle_);
  std::string planted;
  // Reads the temporary name out of the preflight script and plants a link there just before that
  // script runs. The name is not known earlier, so this is the only moment at which it can be
  // taken.
  link->beforeRun = [&](const std::string& command) {
    const std::string script = test::scriptOf(command);
    if (!planted.empty() || script.find("VCUP_OK") == std::string::npos) return;
    // The search starts at the ": > " redirection that creates the temporary file, so an earlier
    // mention of the name in the script is not picked up. The name then runs to the closing single
    // quote of the path.
    const auto start = script.find(".vessalink.tmp.", script.find(": > "));
    planted = script.substr(start, script.find('\'', start) - start);
    // If the script followed this link, its redirection would empty the file outside; that file's
    // content is checked below.
    fs::create_symlink(outside, home() / planted);
  };
  const TransferFailure error = transferFailureOf(
      failureOf(FileTransferService::writeFileInPlace(link, bytesOf("through the link"), "~/target.txt")));
  // Without this check, a script whose marker or redirection had changed would leave the link
  // unplanted, and the results below would say nothing about links.
  ASSERT_FALSE(planted.empty()) << "no preflight seen";
  EXPECT_EQ(error.kind, FileTransferErrorKind::notWritable);
  EXPECT_EQ(test::readWholeFile(outside), "untouched");
  EXPECT_EQ(test::readWholeFile(home() / "target.txt"), "old");
}

TEST_P(WriteFileInPlaceTest, writes_several_slices_and_shell_words_as_they_are) {
  Bytes bytes = test::patternBytes(700'000, 3);
  // Quotes, a variable and two forms of command substitution. If a shell ever evaluated them, a
  // file named injected would appear in home().
  const std::string words = "\n'$(touch ~/injected)' \"$HOME\" `touch ~/injected`\n";
  bytes.insert(bytes.end(), words.begin(), words.end());
  test::writeBytes(home() / "data.bin", bytesOf("old"));
  run(FileTransferService::writeFileInPlace(handle_, bytes, "~/data.bin", hashOf(bytesOf("old"))));
  EXPECT_TRUE(test::readBytes(home() / "data.bin") == bytes);
  EXPECT_FALSE(fs::exists(home() / "injected"));
  // An empty payload has to leave an empty file. The expected hash is that of the bytes just
  // written, so the host's own hash confirms the first write as well.
  run(FileTransferService::writeFileInPlace(handle_, {}, "~/data.bin", hashOf(bytes)));
  EXPECT_EQ(fs::file_size(home() / "data.bin"), 0u);
}

TEST_P(WriteFileInPlaceTest, the_hash_is_the_one_the_host_computes_on_the_loop_and_on_a_worker) {
  // Sizes up to and including the limit, and one far above it, cover both ways of hashing; the
  // result must not depend on which was used.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, FileTransferService::kHashOnLoopLimit,
                                 FileTransferService::kHashOnLoopLimit * 3 + 17}) {
    SCOPED_TRACE(size);
    const Bytes bytes = test::patternBytes(size, static_cast<unsigned>(size));
    test::writeBytes(home() / "hashed", bytes);
    // openssl prints a label before the digest; awk keeps the last field and ends it with a
    // newline, hence the "\n" in the comparison.
    const std::string host = run(handle_->run("openssl dgst -sha256 < \"$HOME/hashed\" | awk '{print $NF}'"));
    EXPECT_EQ(hashOf(bytes) + "\n", host);
  }
  // The length of 64 is right but the letters are upper case, while the digests compared here are
  // lower case. That is refused as a bad argument, not reported as a changed file.
  auto error = failureOf(FileTransferService::writeFileInPlace(handle_, {}, "~/hashed", std::string(64, 'A')));
  EXPECT_NE(errorAs<ArgumentError>(error), nullptr) << describeError(error);
}

INSTANTIATE_TEST_SUITE_P(Routes, WriteFileInPlaceTest, test::transferRoutes(), test::transferRouteName);

// ---- the stream lease

class StreamLeaseTest : public test::TransferHostTest {
 protected:
  std::shared_ptr<test::CountingSessionHandle> counted() {
    return std::make_shared<test::CountingSessionHandle>(std::dynamic_pointer_cast<SshSessionHandle>(handle_));
  }
};

// Every call that moves data holds one lease from its first command to its
// end and gives it back exactly once, whether it succeeds or fails; a size
// probe moves nothing and takes none.
TEST_P(StreamLeaseTest, each_transfer_holds_one_lease_and_gives_it_back_once) {
  test::writeBytes(home() / "file", test::patternBytes(600'000));
  fs::create_symlink(home() / "file", home() / "link");
  const fs::path sealed = home() / "sealed";
  SealedFolder seal(sealed);
  using Transfer = std::function<Task<void>(std::shared_ptr<SshHandle>)>;
  struct Case {
    const char* name;
    Transfer transfer;
    bool succeeds;
  };
  const std::string sealedFolder = sealed.string();
  // Calls that succeed are set beside calls that fail on the host, since the lease has to come
  // back on both ways out. The captured folder name lives in the closures, so they must stay alive
  // while their tasks run.
  const std::vector<Case> cases = {
      {"readRangeBytes",
       [](auto link) -> Task<void> { co_await FileTransferService::readRangeBytes(link, "~/file", 600'000, 600'000); },
       true},
      {"readRangeBytes of a missing file",
       [](auto link) -> Task<void> { co_await FileTransferService::readRangeBytes(link, "~/missing", 10, 5); }, false},
      {"downloadBytes",
       [](auto link) -> Task<void> { co_await FileTransferService::downloadBytes(link, 1 << 20, "~/file"); }, true},
      {"downloadBytes over the maximum",
       [](auto link) -> Task<void> { co_await FileTransferService::downloadBytes(link, 10, "~/file"); }, false},
      {"downloadFile",
       [](auto link) -> Task<void> { co_await FileTransferService::downloadFile(link, "~/file", [](Bytes) {}); },
       true},
      {"downloadFile of a missing file",
       [](auto link) -> Task<void> { co_await FileTransferService::downloadFile(link, "~/missing", [](Bytes) {}); },
       false},
      {"writeFileInPlace",
       [](auto link) -> Task<void> {
         co_await FileTransferService::writeFileInPlace(link, Bytes(300'000, 'w'), "~/written");
       },
       true},
      {"writeFileInPlace to a link",
       [](auto link) -> Task<void> { co_await FileTransferService::writeFileInPlace(link, Bytes(1, 'x'), "~/link"); },
       false},
      {"uploadBytesToHost",
       [](auto link) -> Task<void> {
         co_await FileTransferService::uploadBytesToHost(link, Bytes(300'000, 'u'), "up", "a.bin");
       },
       true},
      {"uploadBytesToHost into a sealed folder",
       [sealedFolder](auto link) -> Task<void> {
         co_await FileTransferService::uploadBytesToHost(link, Bytes(1, 'u'), sealedFolder, "a.bin");
       },
       false},
      {"uploadStreamToHost",
       [](auto link) -> Task<void> {
         std::vector<Bytes> one(1, Bytes(1, 's'));
         StreamUploadOptions options;
         // uploadBytesToHost makes a missing folder by itself; a stream upload is told to here, so
         // this case does not depend on an earlier one having made "up".
         options.ensureDir = true;
         co_await FileTransferService::uploadStreamToHost(link, "up", "b.bin", 1, Stream<Bytes>::fromValues(one),
                                                          options);
       },
       true},
      {"uploadStreamToHost into a sealed folder",
       [sealedFolder](auto link) -> Task<void> {
         std::vector<Bytes> one(1, Bytes(1, 's'));
         co_await FileTransferService::uploadStreamToHost(link, sealedFolder, "b.bin", 1,
                                                          Stream<Bytes>::fromValues(one));
       },
       false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // A new wrapper for each case starts the counts at zero.
    auto handle = counted();
    auto transfer = each.transfer(handle).start();
    if (each.succeeds) {
      await(transfer);
    } else {
      // Which error comes back is of no interest here; it is taken so that the lease can be
      // checked after a failure.
      failureOf(transfer);
    }
    EXPECT_EQ(handle->retains, 1);
    EXPECT_EQ(handle->releaseCalls, 1);
    EXPECT_EQ(handle->activeStreams(), 0);
    // Stops the case if nothing was sent, because the loop below would otherwise pass without
    // checking anything.
    ASSERT_FALSE(handle->commands.empty());
    // One active stream at every command shows that the lease was taken before the first command
    // and not given back before the last.
    for (const auto& sent : handle->commands) EXPECT_EQ(sent.activeStreams, 1) << test::scriptOf(sent.command);
  }
  auto probing = counted();
  run(FileTransferService::probeSize(probing, "~/file"));
  EXPECT_EQ(probing->retains, 0);
}

INSTANTIATE_TEST_SUITE_P(Sshd, StreamLeaseTest, ::testing::Values(TransferRoute::sshd), test::transferRouteName);

}  // namespace
}  // namespace vessa
