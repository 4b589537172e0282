#include "services/connection/byte_socket_bridge.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "services/reachable/app_auth_socket.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

constexpr std::size_t kWriteChunk = 64 * 1024;

// Byte `offset` of a stream whose every 4-byte word differs from its
// neighbours', so a lost, doubled or reordered piece shows at its offset.
char patternByte(std::uint64_t offset) {
  const auto word = static_cast<std::uint32_t>(offset >> 2) * 2654435761u;
  return static_cast<char>(word >> (8 * (offset & 3)));
}

std::string patternChunk(std::uint64_t offset, std::size_t size) {
  std::string chunk(size, '\0');
  for (std::size_t i = 0; i < size; ++i) chunk[i] = patternByte(offset + i);
  return chunk;
}

// What one direction delivered: how much, and the first offset that did not
// match the pattern.
struct Received {
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> firstMismatch;
  void take(const std::string& chunk) {
    for (std::size_t i = 0; i < chunk.size() && !firstMismatch; ++i) {
      if (chunk[i] != patternByte(bytes + i)) firstMismatch = bytes + i;
    }
    bytes += chunk.size();
  }
};

// The most the bridge held in user space at any step of a transfer.
struct BufferWatch {
  std::shared_ptr<ByteSocketBridge> bridge;
  std::size_t most = 0;
  void sample() { most = std::max(most, bridge->bufferedBytes()); }
};

Task<void> writePatternIntoBridge(std::shared_ptr<ByteSocketBridge> bridge, std::uint64_t total,
                                  std::shared_ptr<BufferWatch> watch) {
  for (std::uint64_t sent = 0; sent < total; sent += kWriteChunk) {
    auto writing = bridge->write(patternChunk(sent, std::min<std::uint64_t>(kWriteChunk, total - sent)));
    watch->sample();
    co_await std::move(writing);
  }
  bridge->closeWrite();
}

// Takes what the bridge has, then lets the loop run a while before asking
// again, as a route whose far side is slow.
Task<void> readBridgeSlowly(std::shared_ptr<ByteSocketBridge> bridge, std::shared_ptr<Received> received,
                            std::shared_ptr<BufferWatch> watch) {
  while (true) {
    auto reading = bridge->read();
    watch->sample();
    auto chunk = co_await std::move(reading);
    if (!chunk) co_return;
    received->take(*chunk);
    auto pause = sleep(milliseconds(1));
    co_await std::move(pause);
  }
}

Task<void> writePatternIntoSocket(std::shared_ptr<AppAuthSocket> socket, std::uint64_t total,
                                  std::shared_ptr<BufferWatch> watch) {
  for (std::uint64_t sent = 0; sent < total; sent += kWriteChunk) {
    auto writing = socket->writeAll(patternChunk(sent, std::min<std::uint64_t>(kWriteChunk, total - sent)));
    co_await std::move(writing);
    watch->sample();
  }
  socket->shutdownWrite();
}

// Reads a small piece at a time with a pause after each, as an SSH side
// that falls behind.
Task<void> readSocketSlowly(std::shared_ptr<AppAuthSocket> socket, std::shared_ptr<Received> received,
                            std::shared_ptr<BufferWatch> watch) {
  while (true) {
    auto reading = socket->read(16 * 1024);
    auto chunk = co_await std::move(reading);
    watch->sample();
    if (chunk.empty()) co_return;
    received->take(chunk);
    auto pause = sleep(milliseconds(1));
    co_await std::move(pause);
  }
}

// A write that stays pending because the SSH side reads nothing, and how
// much went in before it.
struct PendingWrite {
  Future<void> write;
  std::uint64_t before = 0;
};

class ByteSocketBridgeTest : public test::LoopTest {
 protected:
  void SetUp() override {
    bridge_ = ByteSocketBridge::open();
    sshEnd_ = AppAuthSocket::adopt(bridge_->takeSshEnd());
  }

  PendingWrite writeUntilPending(std::uint64_t limit) {
    PendingWrite pending;
    while (pending.before < limit) {
      pending.write = bridge_->write(std::string(kWriteChunk, 'w')).start();
      runUntilIdle();
      if (!pending.write.isCompleted()) return pending;
      pending.write.value();
      pending.before += kWriteChunk;
    }
    return pending;
  }

  // Everything the SSH side can read now, up to the end of the stream.
  std::string drainSshEnd() {
    std::string all;
    while (true) {
      auto chunk = run(sshEnd_->read(kWriteChunk));
      if (chunk.empty()) return all;
      all += chunk;
    }
  }

  std::shared_ptr<ByteSocketBridge> bridge_;
  std::shared_ptr<AppAuthSocket> sshEnd_;
};

TEST_F(ByteSocketBridgeTest, carries_200_MiB_each_way_intact_past_slow_readers_holding_at_most_a_chunk_each_way) {
  constexpr std::uint64_t total = 200ull * 1024 * 1024;
  auto watch = std::make_shared<BufferWatch>(BufferWatch{bridge_});
  auto toSsh = std::make_shared<Received>();
  auto toRoute = std::make_shared<Received>();
  auto routeWrites = writePatternIntoBridge(bridge_, total, watch).start();
  auto sshReads = readSocketSlowly(sshEnd_, toSsh, watch).start();
  auto sshWrites = writePatternIntoSocket(sshEnd_, total, watch).start();
  auto routeReads = readBridgeSlowly(bridge_, toRoute, watch).start();

  ASSERT_TRUE(runUntil([&] {
    return routeWrites.isCompleted() && sshReads.isCompleted() && sshWrites.isCompleted() &&
           routeReads.isCompleted();
  }));
  routeWrites.value();
  sshReads.value();
  sshWrites.value();
  routeReads.value();
  EXPECT_EQ(toSsh->bytes, total);
  EXPECT_EQ(toSsh->firstMismatch, std::nullopt);
  EXPECT_EQ(toRoute->bytes, total);
  EXPECT_EQ(toRoute->firstMismatch, std::nullopt);
  // The chunk being written plus one read's buffer, however far behind a reader falls.
  EXPECT_GT(watch->most, 0u);
  EXPECT_LE(watch->most, kWriteChunk + ByteSocketBridge::kReadLimit);
}

TEST_F(ByteSocketBridgeTest, write_waits_while_the_ssh_side_reads_nothing) {
  auto pending = writeUntilPending(64ull * 1024 * 1024);
  ASSERT_FALSE(pending.write.isCompleted()) << "64 MiB went in with nobody reading";
  EXPECT_EQ(bridge_->bufferedBytes(), kWriteChunk);

  // Reading on the SSH side makes room; the write then ends, with nothing lost.
  std::uint64_t read = 0;
  while (!pending.write.isCompleted()) read += run(sshEnd_->read(kWriteChunk)).size();
  pending.write.value();
  EXPECT_EQ(bridge_->bufferedBytes(), 0u);
  bridge_->closeWrite();
  EXPECT_EQ(read + drainSshEnd().size(), pending.before + kWriteChunk);
}

TEST_F(ByteSocketBridgeTest, bytes_stay_in_the_socket_until_the_route_reads) {
  // The SSH side fills the pair; a bridge that read unasked while the loop
  // runs would make room again.
  const std::string piece(4096, 's');
  std::uint64_t sent = 0;
  while (::send(sshEnd_->fd(), piece.data(), piece.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) sent += piece.size();
  ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
  runUntilIdle();
  EXPECT_EQ(::send(sshEnd_->fd(), piece.data(), 1, MSG_NOSIGNAL | MSG_DONTWAIT), -1);
  EXPECT_EQ(bridge_->bufferedBytes(), 0u);

  sshEnd_->shutdownWrite();
  std::uint64_t received = 0;
  while (auto chunk = run(bridge_->read())) {
    EXPECT_LE(chunk->size(), ByteSocketBridge::kReadLimit);
    EXPECT_EQ(chunk->find_first_not_of('s'), std::string::npos);
    received += chunk->size();
  }
  EXPECT_EQ(received, sent);
}

TEST_F(ByteSocketBridgeTest, close_write_ends_the_ssh_sides_stream_and_keeps_the_other_way_open) {
  run(bridge_->write("last words"));
  bridge_->closeWrite();
  EXPECT_EQ(drainSshEnd(), "last words");

  run(sshEnd_->writeAll("a reply"));
  EXPECT_EQ(run(bridge_->read()), std::optional<std::string>("a reply"));
  try {
    run(bridge_->write("more"));
    FAIL() << "wrote after closeWrite";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.code(), "EPIPE");
    EXPECT_EQ(error.message(), "The byte bridge was closed for writing");
  }
  bridge_->close();
  EXPECT_TRUE(drainSshEnd().empty());
}

enum class Operation { read, write };
enum class Closer { bridge, sshSide };
enum class When { pending, afterwards };

struct CloseCase {
  const char* name;
  Operation operation;
  Closer closer;
  When when;
  // For a write: the code of its error. A read ends with none every time.
  const char* writeError;
};

class ByteSocketBridgeCloseTest : public ByteSocketBridgeTest, public ::testing::WithParamInterface<CloseCase> {
 protected:
  void closeFrom(Closer closer) {
    if (closer == Closer::bridge) {
      bridge_->close();
      bridge_->close();
      EXPECT_TRUE(bridge_->isClosed());
    } else {
      sshEnd_->close();
    }
  }
};

TEST_P(ByteSocketBridgeCloseTest, ends_reads_with_none_and_writes_with_an_error) {
  const auto& c = GetParam();
  if (c.when == When::afterwards) closeFrom(c.closer);

  std::optional<Future<std::optional<std::string>>> read;
  std::optional<Future<void>> write;
  if (c.operation == Operation::read) {
    read = bridge_->read().start();
  } else if (c.when == When::pending) {
    write = writeUntilPending(64ull * 1024 * 1024).write;
  } else {
    write = bridge_->write("after the end").start();
  }
  if (c.when == When::pending) {
    runUntilIdle();
    ASSERT_FALSE(read ? read->isCompleted() : write->isCompleted()) << "nothing was pending";
    closeFrom(c.closer);
  }

  if (read) {
    EXPECT_EQ(await(*read), std::nullopt);
  } else {
    auto error = failureOf(*write);
    const auto* platform = errorAs<PlatformError>(error);
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->code(), c.writeError) << platform->message();
  }
  EXPECT_EQ(bridge_->bufferedBytes(), 0u);
  // The bridge closes once, whatever ended the stream first.
  bridge_->close();
  bridge_->close();
  EXPECT_EQ(run(bridge_->read()), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    ByteSocketBridge, ByteSocketBridgeCloseTest,
    ::testing::Values(CloseCase{"pending_read_bridge_closes", Operation::read, Closer::bridge, When::pending, ""},
                      CloseCase{"pending_read_ssh_side_closes", Operation::read, Closer::sshSide, When::pending, ""},
                      CloseCase{"read_after_bridge_closed", Operation::read, Closer::bridge, When::afterwards, ""},
                      CloseCase{"read_after_ssh_side_closed", Operation::read, Closer::sshSide, When::afterwards, ""},
                      CloseCase{"pending_write_bridge_closes", Operation::write, Closer::bridge, When::pending,
                                "ECONNABORTED"},
                      CloseCase{"pending_write_ssh_side_closes", Operation::write, Closer::sshSide, When::pending,
                                "EPIPE"},
                      CloseCase{"write_after_bridge_closed", Operation::write, Closer::bridge, When::afterwards,
                                "ECONNABORTED"},
                      CloseCase{"write_after_ssh_side_closed", Operation::write, Closer::sshSide, When::afterwards,
                                "EPIPE"}),
    [](const auto& info) { return std::string(info.param.name); });

// Moves bytes between the bridge and a TCP connection, both ways, as a
// relay route would; each direction ends the other side's stream at its end.
Task<void> pumpIntoBridge(std::shared_ptr<AppAuthSocket> tcp, std::shared_ptr<ByteSocketBridge> bridge) {
  while (true) {
    auto reading = tcp->read(kWriteChunk);
    auto chunk = co_await std::move(reading);
    if (chunk.empty()) break;
    auto writing = bridge->write(std::move(chunk));
    co_await std::move(writing);
  }
  bridge->closeWrite();
}

Task<void> pumpOutOfBridge(std::shared_ptr<ByteSocketBridge> bridge, std::shared_ptr<AppAuthSocket> tcp) {
  while (true) {
    auto reading = bridge->read();
    auto chunk = co_await std::move(reading);
    if (!chunk) break;
    auto writing = tcp->writeAll(std::move(*chunk));
    co_await std::move(writing);
  }
  tcp->shutdownWrite();
}

TEST_F(ByteSocketBridgeTest, ssh_logs_in_and_runs_a_command_over_the_handed_out_end) {
  if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
  test::SshdFixture sshd;
  test::TempDir dir;
  auto bridge = ByteSocketBridge::open();
  auto tcp = run(AppAuthSocket::connectLoopback(sshd.port(), seconds(10)));
  auto inbound = pumpIntoBridge(tcp, bridge).start();
  auto outbound = pumpOutOfBridge(bridge, tcp).start();

  const int sshEnd = bridge->takeSshEnd();
  ASSERT_GE(sshEnd, 0);
  EXPECT_EQ(bridge->takeSshEnd(), -1);
  EXPECT_EQ(::fcntl(sshEnd, F_GETFL) & O_NONBLOCK, 0) << "libssh logs in on a blocking socket";
  SshSessionConnector connector(HostKeyFiles{dir.path() / "known_hosts", dir.path() / "trusted_hosts"});
  auto handle = run(connector.connectOverSocket(sshEnd, sshd.hostConfig(), sshd.privateKey()));
  EXPECT_EQ(run(handle->run("echo over the byte bridge")), "over the byte bridge\n");

  // The session's end closing ends the route's reads; the pump then ends
  // the TCP stream, and the server's end of it ends the other pump.
  handle->close();
  ASSERT_TRUE(test::runUntilReal(loop(), [&] {
    return handle->done().isCompleted() && outbound.isCompleted() && inbound.isCompleted();
  }));
  outbound.value();
  inbound.value();
  EXPECT_NE(sshd.log().find("Accepted publickey"), std::string::npos);
}

}  // namespace
}  // namespace vessa
