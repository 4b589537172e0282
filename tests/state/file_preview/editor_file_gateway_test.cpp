/*
 * Exercises the gateway's reads, hashes, modification times and writes against files on a host
 * reached over ssh. Each gateway is given a resolver that hands out the handle, and through it the
 * tests see which calls asked for a liveness check and can change a file between two steps of one
 * call. The counting handle keeps the commands that were sent, so a test can tell whether the host
 * was asked for a hash.
 */
#include "state/file_preview/editor_file_gateway.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "domain/files/file_transfer_errors.h"
#include "../../services/files/counting_session_handle.h"
#include "../../services/files/transfer_host_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::TransferRoute;

class EditorFileGatewayTest : public test::TransferHostTest {
 protected:
  void SetUp() override {
    test::TransferHostTest::SetUp();
    // Without a handle the base has no host to offer, and there is nothing to wrap.
    if (!handle_) return;
    counting_ = std::make_shared<test::CountingSessionHandle>(std::dynamic_pointer_cast<SshSessionHandle>(handle_));
  }

  // A gateway over this test's host whose resolver notes each liveness
  // flag it is asked with and runs `beforeResolve` first.
  EditorFileGateway gatewayOver(std::shared_ptr<SshHandle> handle) {
    return EditorFileGateway([this, handle](std::string, bool verify) -> Task<std::shared_ptr<SshHandle>> {
      livenessAsked_.push_back(verify);
      // The flag is noted first, so the hook is given 1 on the first resolve, 2 on the second and
      // so on.
      if (beforeResolve_) beforeResolve_(livenessAsked_.size());
      co_return handle;
    });
  }

  int hashCommands() const {
    int count = 0;
    for (const auto& record : counting_->commands) {
      // The sent command is turned back into its script before the search. The count covers all
      // commands since the test began.
      if (test::scriptOf(record.command).find("openssl dgst -sha256") != std::string::npos) ++count;
    }
    return count;
  }

  std::shared_ptr<test::CountingSessionHandle> counting_;
  std::vector<bool> livenessAsked_;
  std::function<void(std::size_t resolves)> beforeResolve_;
};

TEST_P(EditorFileGatewayTest, a_file_of_more_than_one_chunk_is_checked_against_the_hosts_hash) {
  auto gateway = gatewayOver(counting_);
  const Bytes oneChunk = test::patternBytes(524'288, 1);
  // One byte more than the 524'288 of a chunk, the smallest file that takes a second chunk and so
  // a hash.
  const Bytes twoChunks = test::patternBytes(524'289, 2);
  test::writeBytes(home() / "one.bin", oneChunk);
  test::writeBytes(home() / "two.bin", twoChunks);

  EXPECT_TRUE(run(gateway.readBytes("h", 1 << 22, "~/one.bin")) == oneChunk);
  EXPECT_EQ(hashCommands(), 0) << "a file read in one chunk is not hashed";
  // A home path is hashed as the home's file: a literal "~" would find none
  // and the check would never run.
  EXPECT_TRUE(run(gateway.readBytes("h", 1 << 22, "~/two.bin")) == twoChunks);
  EXPECT_EQ(hashCommands(), 1);
  EXPECT_EQ(run(gateway.sha256("h", "~/two.bin")), run(FileTransferService::computeSha256(twoChunks)));

  // The file changes after its bytes came and before the host hashes it.
  const std::size_t downloadResolve = livenessAsked_.size() + 1;
  beforeResolve_ = [&, downloadResolve](std::size_t resolves) {
    // The new content has the same length, so the size cannot give the change away and only the
    // hash can.
    if (resolves == downloadResolve + 1) test::writeBytes(home() / "two.bin", test::patternBytes(524'289, 3));
  };
  const auto changed = failureOf(gateway.readBytes("h", 1 << 22, "~/two.bin"));
  ASSERT_NE(errorAs<FileChunkException>(changed), nullptr) << describeError(changed);
  EXPECT_EQ(errorAs<FileChunkException>(changed)->chunkKind(), FileChunkErrorKind::changed);
}

TEST_P(EditorFileGatewayTest, a_host_without_openssl_gives_no_hash_and_its_reads_are_taken_as_they_are) {
  auto shim = shimmedHandle(test::makeToolShim(scratch() / "shim", {"openssl"}));
  auto gateway = gatewayOver(shim);
  // Larger than one chunk, so this read would be checked if the host could give a hash.
  const Bytes bytes = test::patternBytes(700'000, 4);
  test::writeBytes(home() / "big.bin", bytes);
  EXPECT_EQ(run(gateway.sha256("h", "~/big.bin")), std::nullopt);
  EXPECT_TRUE(run(gateway.readBytes("h", 1 << 22, "~/big.bin")) == bytes);
}

TEST_P(EditorFileGatewayTest, the_modification_time_is_whole_seconds_or_none) {
  auto gateway = gatewayOver(counting_);
  test::writeBytes(home() / "dated.txt", Bytes{'d'});
  // The first value is the access time and the second the modification time. They differ so that a
  // mix-up shows, and the half second must be dropped.
  const timeval times[2] = {{1'700'000'000, 0}, {1'700'000'123, 500'000}};
  ASSERT_EQ(::utimes((home() / "dated.txt").c_str(), times), 0);
  EXPECT_EQ(run(gateway.statMtimeEpoch("h", "~/dated.txt")), 1'700'000'123);
  EXPECT_EQ(run(gateway.statMtimeEpoch("h", "~/missing.txt")), std::nullopt);

  auto failing = EditorFileGateway([](std::string, bool) -> Task<std::shared_ptr<SshHandle>> {
    throw FileTransferException(FileTransferErrorKind::notConnected, "Host connection unavailable (phase: failed)");
    co_return nullptr;
  });
  // The resolver's exception does not pass through these two calls: a host that cannot be reached
  // gives no time and no hash.
  EXPECT_EQ(run(failing.statMtimeEpoch("h", "~/dated.txt")), std::nullopt);
  EXPECT_EQ(run(failing.sha256("h", "~/dated.txt")), std::nullopt);
}

TEST_P(EditorFileGatewayTest, a_write_checks_the_link_first_unless_a_write_succeeded_within_30_s) {
  auto gateway = gatewayOver(counting_);
  test::writeBytes(home() / "doc.txt", Bytes{'a'});
  const auto write = [&](char c, std::optional<std::string> expected = std::nullopt) {
    return gateway.writeBytes(Bytes{static_cast<std::uint8_t>(c)}, std::move(expected), "h", "~/doc.txt");
  };
  run(write('b'));
  run(write('c'));
  advance(std::chrono::seconds(29));
  run(write('d'));
  advance(std::chrono::seconds(30));
  run(write('e'));
  // A write refused by the host marks it: the next one checks the link.
  const auto refused = failureOf(write('f', std::string(64, '0')));
  ASSERT_NE(errorAs<FileTransferException>(refused), nullptr) << describeError(refused);
  EXPECT_EQ(errorAs<FileTransferException>(refused)->transferKind(), FileTransferErrorKind::conflict);
  run(write('g'));
  run(write('h'));
  // One flag for each write from b to h. The write of d, at 29 s, needs no check and starts a new
  // 30 s; e comes exactly 30 s after it and is checked, so the limit itself is outside. The
  // refused f went unchecked, g checks because of the refusal, and its success spares h.
  EXPECT_EQ(livenessAsked_, (std::vector<bool>{true, false, false, true, false, true, false}));
  EXPECT_EQ(test::readWholeFile(home() / "doc.txt"), "h");
}

INSTANTIATE_TEST_SUITE_P(Sshd, EditorFileGatewayTest, ::testing::Values(TransferRoute::sshd),
                         test::transferRouteName);

}  // namespace
}  // namespace vessa
