/*
 * Runs the data channel socket over a scripted channel and checks how it splits writes, waits on a
 * full buffer, reports failures and shuts down. OpenSocket ties together the channel, the socket
 * and a reader whose callbacks fill its fields. The fixture inherits one for single-run tests,
 * while tables that end the socket build a fresh one per case. Tests step the loop between
 * actions, so each result is checked at a chosen moment.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "services/routes/webrtc_data_channel_socket.h"
#include "support/loop_test.h"
#include "scripted_webrtc_stack.h"

namespace vessa {
namespace {

using test::ScriptedDataChannel;

// Starts 7, 138, 18 and repeats only every 251 bytes. A second piece of a split write, at offset
// 16384, starts with 10 instead of 7, so swapped or repeated pieces show up in a comparison.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
  return bytes;
}

// An open channel, its socket and a reader of the socket.
struct OpenSocket {
  OpenSocket() {
    channel->become(WebRtcDataChannelState::open);
    // Counts how often the socket closes its peer. The returned future is already complete, so
    // closing never waits on this step.
    socket = WebRtcDataChannelSSHSocket::create(std::make_shared<PlatformWebRtcDataChannel>(channel), [this] {
      ++peerCloses;
      return Future<void>::fromValue();
    });
    reading = socket->stream().listen([this](const std::string& bytes) { received += bytes; },
                                      [this](std::exception_ptr error) { readError = error; },
                                      [this] { readEnded = true; });
  }
  // The callbacks hold this, so a copy's socket would still report into the original's fields.
  OpenSocket(const OpenSocket&) = delete;

  // The initialiser makes the channel before the constructor body runs, which opens it and then
  // builds the socket on it.
  std::shared_ptr<ScriptedDataChannel> channel = std::make_shared<ScriptedDataChannel>();
  std::shared_ptr<WebRtcDataChannelSSHSocket> socket;
  StreamSubscription reading;
  std::string received;
  std::exception_ptr readError;
  bool readEnded = false;
  int peerCloses = 0;
};

// LoopTest comes first among the bases, so it is built before the socket and its reader and
// destroyed after them.
class WebRtcDataChannelSocketTest : public test::LoopTest, public OpenSocket {};

TEST_F(WebRtcDataChannelSocketTest, WritesLeaveInPiecesOfAtMostOneMessageAndRebuildTheWrite) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> pieces;
  };
  // 40000 less two full pieces of 16384 leaves 7232. An exact multiple gets no empty last piece,
  // and an empty write sends no message at all.
  const std::vector<Case> cases = {
      {40000, {16384, 16384, 7232}},
      {16384, {16384}},
      {16385, {16384, 1}},
      {1, {1}},
      {0, {}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.size);
    // One channel serves all the cases, so the previous case's messages must go first.
    channel->sent.clear();
    const auto bytes = patterned(testCase.size);
    await(socket->add(bytes));
    std::vector<std::size_t> sizes;
    for (const auto& message : channel->sent) sizes.push_back(message.size());
    EXPECT_EQ(sizes, testCase.pieces);
    EXPECT_EQ(channel->sentBytes(), bytes);
  }
  EXPECT_EQ(channel->threshold, kWebRtcLowWaterMark);
}

TEST_F(WebRtcDataChannelSocketTest, AWriteWaitsOnAFullChannelUntilItDrainsToTheLowMark) {
  // Set directly, before the write, so the socket finds the channel full and no drain event fires.
  channel->buffered = 2 * 1024 * 1024;
  auto writing = socket->add(patterned(1000));
  runUntilIdle();
  EXPECT_TRUE(channel->sent.empty());

  // Below the high mark but above the low one: still waiting.
  channel->drainTo(512 * 1024);
  // No low event fired for that drain, so the extra second shows the write does not slip through
  // on time alone.
  advance(seconds(1));
  EXPECT_TRUE(channel->sent.empty());
  EXPECT_FALSE(writing.isCompleted());

  // Exactly the threshold counts as drained, so this fires the event that releases the write.
  channel->drainTo(kWebRtcLowWaterMark);
  await(writing);
  EXPECT_EQ(channel->sentBytes(), patterned(1000));
  EXPECT_FALSE(socket->isClosing());
}

TEST_F(WebRtcDataChannelSocketTest, AChannelThatStaysFullFailsTheSocketWithATimeoutAfterTenSeconds) {
  channel->buffered = 2 * 1024 * 1024;
  auto writing = socket->add(patterned(10));
  // The two steps bracket the limit: still pending 100 ms before it, failed by 100 ms after it.
  advance(kWebRtcSocketOperationLimit - milliseconds(100));
  EXPECT_FALSE(writing.isCompleted());
  advance(milliseconds(200));
  const auto error = failureOf(writing);
  EXPECT_NE(errorAs<TimeoutError>(error), nullptr) << describeError(error);
  // Waits for the shutdown to finish before checking what the reader, the peer and the channel
  // were told.
  await(socket->done());
  EXPECT_NE(errorAs<TimeoutError>(readError), nullptr);
  EXPECT_TRUE(readEnded);
  EXPECT_EQ(peerCloses, 1);
  EXPECT_EQ(channel->closeCalls, 1);
  // flush carries the failure too.
  const auto flushed = failureOf(socket->flush());
  EXPECT_NE(errorAs<TimeoutError>(flushed), nullptr);
}

TEST_F(WebRtcDataChannelSocketTest, EndingsTellTheReaderAndLaterWritesAsTheyShould) {
  struct Case {
    const char* name;
    std::function<void(OpenSocket&)> end;
    // A failure the reader sees; none: the stream just ends.
    std::optional<std::string> readFailure;
  };
  const std::vector<Case> cases = {
      {"the other side closed the channel",
       [](OpenSocket& t) { t.channel->become(WebRtcDataChannelState::closed); }, std::nullopt},
      {"a text message", [](OpenSocket& t) { t.channel->receive("hello", true); },
       "WebRTC P3 accepts binary frames only."},
      {"the writer failed",
       [](OpenSocket& t) { t.socket->addError(std::make_exception_ptr(StateError("ssh broke"))); },
       "ssh broke"},
      {"the reader left", [](OpenSocket& t) { t.reading.cancel(); }, std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Each ending is final for its socket, so every case gets its own and leaves the fixture's
    // alone.
    OpenSocket t;
    t.channel->receive("before");
    // Delivers the first message before the ending; otherwise a cancelled reader might not have it
    // yet.
    runUntilIdle();
    testCase.end(t);
    await(t.socket->done());
    EXPECT_EQ(t.received, "before");
    if (testCase.readFailure) {
      EXPECT_EQ(errorMessage(t.readError), *testCase.readFailure);
    } else {
      EXPECT_EQ(t.readError, nullptr) << describeError(t.readError);
    }
    EXPECT_EQ(t.peerCloses, 1);
    // Holds even when the other side had already closed the channel: the socket still closes its
    // own end, once.
    EXPECT_EQ(t.channel->closeCalls, 1);
    // The refusal is thrown by the call itself, not carried by the returned future, hence the try
    // block.
    try {
      (void)t.socket->add("late");
      ADD_FAILURE() << "a write after the close was taken";
    } catch (const StateError& error) {
      EXPECT_EQ(error.message(), "WebRTC socket is closed.");
    }
  }
}

TEST_F(WebRtcDataChannelSocketTest, ASendQueuedWhenTheOtherSideClosesFailsWithTheChannelClosed) {
  channel->buffered = 2 * 1024 * 1024;
  auto waiting = socket->add("waits");
  runUntilIdle();
  channel->become(WebRtcDataChannelState::closed);
  EXPECT_EQ(errorMessage(failureOf(waiting)), "WebRTC socket closed.");
  // The queued write hears only that the socket closed, while failure() names the cause. The
  // reader gets a plain end in this case, as the table above checks.
  EXPECT_EQ(errorMessage(socket->failure()), "WebRTC data channel closed.");
  EXPECT_TRUE(readEnded);
}

TEST_F(WebRtcDataChannelSocketTest, AClosingSocketLetsTheChannelDrainBeforeItClosesIt) {
  struct Case {
    const char* name;
    // What the channel does meanwhile; it never drains without a step.
    std::optional<std::uint64_t> drainsTo;
    Duration waited;
  };
  // Only an empty channel ends the wait early. With 4096 bytes left the close takes the full
  // limit, just as if nothing had drained; the extra millisecond steps past it.
  const std::vector<Case> cases = {
      {"drains to nothing", 0, milliseconds(1)},
      {"keeps some bytes", 4096, kWebRtcSocketOperationLimit + milliseconds(1)},
      {"never drains", std::nullopt, kWebRtcSocketOperationLimit + milliseconds(1)},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    OpenSocket t;
    t.channel->holdSent = true;
    await(t.socket->add(patterned(50000)));
    // The write leaves as three pieces of 16384 and one of 848, and holdSent keeps all of them
    // counted.
    EXPECT_EQ(t.channel->buffered, 50000u);
    auto closing = t.socket->close();
    runUntilIdle();
    EXPECT_EQ(t.channel->closeCalls, 0) << "the channel closed with bytes still in it";
    EXPECT_EQ(t.peerCloses, 0);
    if (testCase.drainsTo) t.channel->drainTo(*testCase.drainsTo);
    advance(testCase.waited);
    await(closing);
    EXPECT_EQ(t.channel->closeCalls, 1);
    EXPECT_EQ(t.peerCloses, 1);
  }
}

TEST_F(WebRtcDataChannelSocketTest, ClosingTwiceClosesThePeerOnceAndIncomingBytesKeepTheirOrder) {
  // All fifty are queued before the loop runs. The commas keep neighbouring numbers apart, so any
  // reordering or loss changes the text.
  for (int i = 0; i < 50; ++i) channel->receive(std::to_string(i) + ",");
  runUntilIdle();
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += std::to_string(i) + ",";
  EXPECT_EQ(received, expected);

  auto first = socket->close();
  // Called before the loop runs again, so this close and the destroy below meet a close already
  // under way.
  auto second = socket->close();
  socket->destroy();
  await(first);
  await(second);
  // Both calls return the same future, not merely two that finish together.
  EXPECT_EQ(first, second);
  EXPECT_EQ(peerCloses, 1);
  EXPECT_EQ(channel->closeCalls, 1);
  EXPECT_TRUE(readEnded);
}

}  // namespace
}  // namespace vessa
