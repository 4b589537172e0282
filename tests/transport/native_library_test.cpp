// The native transport library through its C entry points only: endpoints,
// tickets, the erasure code, a QUIC connection between two endpoints of
// this process on loopback, and argument buffers that are cut short or run
// long. The sanitized test tree runs this file against a sanitized build of
// the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "native_library_driver.h"

namespace vessa {
namespace {

using test::Arguments;
using test::Bytes;
using test::NativeLibrary;
using test::Reply;
using namespace iroh_native;

// The reply actions.
constexpr uint8_t kSuccess = 0;
// The tests get this action when an operation reads its arguments and then refuses them, as the
// encoder does with a parity of 99 percent.
constexpr uint8_t kError = 1;
constexpr uint8_t kStreamEnd = 2;
// The tests get this action for a made-up handle and for an operation number outside the known
// range.
constexpr uint8_t kPanic = 3;
// TransportState as the wire numbers it.
constexpr int32_t kDirectReady = 2;
constexpr int32_t kClosed = 3;
constexpr int32_t kFailed = 4;

NativeLibrary& library() { return NativeLibrary::shared(VESSA_TEST_IROH_NATIVE_LIBRARY); }

// Fills the buffer from a xorshift generator, keeping the low byte of each state. The same size
// and seed give the same bytes on every run, so a test can compare what arrives with what it sent.
Bytes patterned(std::size_t size, uint8_t seed) {
  Bytes bytes(size);
  // The seed changes the low eight bits at most, so the state cannot start at zero. Xorshift maps
  // zero to zero, and such a start would fill the buffer with zeros.
  uint32_t state = 2463534242u ^ seed;
  for (auto& byte : bytes) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    byte = static_cast<uint8_t>(state);
  }
  return bytes;
}

struct Handle {
  uint64_t address = 0;
};

// Reads a presence flag and, if it is set, the address and one more number. An absent handle takes
// up the flag alone, so the caller's next read starts at the right field in both cases.
std::optional<Handle> readHandle(Reply& reply) {
  if (!reply.present()) return std::nullopt;
  Handle handle{reply.u64()};
  // Read and dropped: a reply is read front to back, and the fields after the handle would be
  // misread if this one stayed unread.
  reply.i32();
  return handle;
}

// An endpoint of the library, with the app's one reference, given back at the end.
struct Endpoint {
  uint64_t address = 0;
  uint16_t port = 0;
  std::string nodeId;
  // The ticket as raw bytes, in the form in which a dialling endpoint passes it back to the
  // library.
  Bytes ticket;

  // Starts an endpoint, then asks for its identity in a second call. A missing handle or identity
  // throws, because an EXPECT would let the code run on with nothing to use.
  static Endpoint start() {
    Reply reply = library().ask(kStartEndpoint, Arguments().u32(2000).u16(0).data());
    EXPECT_EQ(reply.action(), kSuccess);
    Endpoint endpoint;
    const std::optional<Handle> handle = readHandle(reply);
    if (!handle) throw std::runtime_error("no endpoint");
    endpoint.address = handle->address;
    // The failure comes before the port in the reply, so it has to be read here even though the
    // handle was present.
    EXPECT_FALSE(test::readFailure(reply));
    endpoint.port = reply.u16();
    Reply identity = library().ask(kEndpointIdentity, Arguments().u64(endpoint.lent()).data());
    EXPECT_EQ(identity.action(), kSuccess);
    if (!identity.present()) throw std::runtime_error("no identity");
    endpoint.nodeId = identity.text();
    endpoint.ticket = identity.bytes();
    return endpoint;
  }
  // Calls are given the result of a new lend, not the stored address, so the reference behind
  // `address` stays in place until release().
  uint64_t lent() const { return library().lend(kRetainEndpointEntry, address); }
  // Leaves `address` as it is, so a second call would give the same reference back twice. Call it
  // once per started endpoint, after the last lent().
  void release() const { library().release(kReleaseEndpointEntry, address); }
};

// An address of zero means no connection was made; TearDown relies on that to know what to
// release.
struct Connection {
  uint64_t address = 0;
  uint64_t lent() const { return library().lend(kRetainConnectionEntry, address); }
  void release() const { library().release(kReleaseConnectionEntry, address); }
};

// Copies share one address and take no reference of their own, so release() belongs to just one of
// them.
struct Stream {
  uint64_t address = 0;
  uint64_t lent() const { return library().lend(kRetainBiStreamEntry, address); }
  void release() const { library().release(kReleaseBiStreamEntry, address); }
};

// A ConnectionResult: the handle, the remote node id and the failure.
struct Dialled {
  // Empty when the reply carries no handle; `failure` may then say why.
  std::optional<Connection> connection;
  std::string remoteNodeId;
  std::optional<test::Failure> failure;
};

// Reads the fields strictly in the order of the reply. The optional ones are read behind their
// presence flags, and those no test needs are read and dropped.
Dialled readConnectionResult(Reply& reply) {
  Dialled result;
  if (const std::optional<Handle> handle = readHandle(reply)) result.connection = Connection{handle->address};
  if (reply.present()) result.remoteNodeId = reply.text();
  reply.i32();
  result.failure = test::readFailure(reply);
  // The three trailing numbers are consumed and ignored, which leaves the reply read up to this
  // point.
  reply.u64(), reply.u64(), reply.u64();
  return result;
}

// Reads the failure before it checks the handle, so that the exception can carry the library's own
// message, or "?" if there is none.
Stream readStreamResult(Reply& reply) {
  EXPECT_EQ(reply.action(), kSuccess);
  const std::optional<Handle> handle = readHandle(reply);
  const std::optional<test::Failure> failure = test::readFailure(reply);
  if (!handle) throw std::runtime_error("no stream: " + (failure ? failure->message : std::string("?")));
  return Stream{handle->address};
}

// Turns the exception that next() throws into an empty result, so a loop can poll several ports in
// turn with short waits.
std::optional<Reply> tryNext(int64_t port, std::chrono::milliseconds bound) {
  try {
    return library().next(port, bound);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

TEST(NativeLibraryTest, endpoints_tickets_and_the_erasure_code_answer_through_the_entry_points) {
  EXPECT_EQ(library().interfaceHash(), kInterfaceHash);
  const Endpoint first = Endpoint::start();
  const Endpoint second = Endpoint::start();
  EXPECT_NE(first.port, 0);
  EXPECT_EQ(first.nodeId.size(), 64u);
  EXPECT_NE(first.nodeId, second.nodeId);
  const std::string ticket(first.ticket.begin(), first.ticket.end());
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(ticket.rfind("vlt1:" + first.nodeId + "@", 0), 0u) << ticket;

  // At 20 percent, 2000 bytes need two data shards of 1110 bytes and one parity shard, hence the
  // three shards expected below.
  const Bytes frame = patterned(2000, 1);
  Reply encoded = library().ask(kVideoFecEncode, Arguments().bytes(frame).u8(20).data());
  ASSERT_EQ(encoded.action(), kSuccess);
  // The reply starts with the shard count, followed by that many byte fields in index order.
  std::vector<Bytes> shards(encoded.u32());
  for (Bytes& shard : shards) shard = encoded.bytes();
  ASSERT_EQ(shards.size(), 3u);
  // The first data shard lost: the other two rebuild the frame.
  Arguments decode;
  // The buffer holds a count and the shards, a count and their indices, then the frame length and
  // the parity percent. The length is needed to cut the padding: two shards hold 2220 bytes, of
  // which the last 220 are not part of the frame.
  decode.u32(2).bytes(shards[1]).bytes(shards[2]).u32(2).u16(1).u16(2).u32(2000).u8(20);
  Reply decoded = library().ask(kVideoFecDecode, decode.data());
  ASSERT_EQ(decoded.action(), kSuccess);
  EXPECT_EQ(decoded.bytes(), frame);
  Reply refused = library().ask(kVideoFecEncode, Arguments().bytes(frame).u8(99).data());
  EXPECT_EQ(refused.action(), kError);

  // Closing an endpoint ends its accept stream.
  const int64_t accepts = library().newPort();
  // Two ports are in play: the reply to the call itself goes to a port that is not read, while the
  // accepted connections arrive on the sink port.
  library().call(kAcceptConnections, library().newPort(), Arguments().u64(first.lent()).sink(accepts).data());
  Reply closed = library().ask(kCloseEndpoint, Arguments().u64(first.lent()).data());
  EXPECT_EQ(closed.action(), kSuccess);
  EXPECT_FALSE(test::readFailure(closed));
  EXPECT_EQ(library().next(accepts).action(), kStreamEnd);
  first.release();
  second.release();
}

// Two endpoints of this process, one dialling the other, as a pair of peers.
class NativeLibraryConnectionTest : public ::testing::Test {
 protected:
  // Leaves both ends of one connection in `near` and `far`. A failed ASSERT returns from here at
  // once and the test body is skipped, but TearDown still runs, so it must cope with a half-built
  // pair.
  void SetUp() override {
    dialler = Endpoint::start();
    acceptor = Endpoint::start();
    accepts = library().newPort();
    // The acceptor listens before the dial goes out, so the incoming connection has a sink waiting
    // for it.
    library().call(kAcceptConnections, library().newPort(), Arguments().u64(acceptor.lent()).sink(accepts).data());
    const int64_t dialReply = library().newPort();
    library().call(kDial, dialReply, Arguments().u64(dialler.lent()).bytes(acceptor.ticket).u32(5000).data());
    Reply dialled = library().next(dialReply);
    ASSERT_EQ(dialled.action(), kSuccess);
    Dialled outgoing = readConnectionResult(dialled);
    ASSERT_TRUE(outgoing.connection) << (outgoing.failure ? outgoing.failure->message : "");
    EXPECT_EQ(outgoing.remoteNodeId, acceptor.nodeId);
    near = *outgoing.connection;
    // The same connection seen from the other side: the dialler's node id must appear as the
    // remote one here.
    Reply item = library().next(accepts);
    ASSERT_EQ(item.action(), kSuccess);
    Dialled incoming = readConnectionResult(item);
    ASSERT_TRUE(incoming.connection);
    EXPECT_EQ(incoming.remoteNodeId, dialler.nodeId);
    far = *incoming.connection;
  }

  void TearDown() override {
    // Either address is still zero if SetUp stopped before it got that far.
    if (near.address != 0) near.release();
    if (far.address != 0) far.release();
    // Closing needs a lent reference, so both endpoints are closed before their own references are
    // given back below.
    library().ask(kCloseEndpoint, Arguments().u64(dialler.lent()).data());
    library().ask(kCloseEndpoint, Arguments().u64(acceptor.lent()).data());
    // Closed after the acceptor, whose accept stream sends to this port until the endpoint closes.
    library().closePort(accepts);
    dialler.release();
    acceptor.release();
  }

  // Sends the bytes on the stream one write at a time, as the app does,
  // while the other side reads them with a grant after each chunk; returns
  // what the reader got before the end of its stream.
  Bytes pump(const Stream& writer, const Bytes& bytes, std::optional<Stream>* reader, Connection& readerConnection) {
    // For the 3 MiB and 17 bytes that the stream test sends, this makes 64 full writes and a last
    // one of 17 bytes.
    constexpr std::size_t kWriteSize = 48 * 1024;
    std::size_t sent = 0;
    // Each of these three holds a port while its operation is under way. One thread drives both
    // sides, so it polls them in turn; waiting on a write alone would keep the reader from
    // granting credit.
    std::optional<int64_t> writing;
    std::optional<int64_t> accepting;
    std::optional<int64_t> reading;
    bool finished = false;
    Bytes received;
    // Bounds the whole transfer, so a stalled stream ends in a failure with a byte count and not
    // in a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      if (!writing && sent < bytes.size()) {
        const std::size_t size = std::min(kWriteSize, bytes.size() - sent);
        writing = library().newPort();
        library().call(kWrite, *writing,
                       Arguments().u64(writer.lent()).bytes({bytes.data() + sent, size}).data());
        // Counts bytes handed over, not bytes confirmed. `writing` stays set until the reply
        // comes, which holds back both the next write and the finish.
        sent += size;
      } else if (!writing && !finished) {
        // Reached once the last write has been answered, so the end of the stream cannot overtake
        // data still being written.
        Reply done = library().ask(kFinish, Arguments().u64(writer.lent()).data());
        EXPECT_FALSE(test::readFailure(done));
        finished = true;
      }
      if (writing) {
        if (std::optional<Reply> written = tryNext(*writing, std::chrono::milliseconds(5))) {
          // The text is read only if the check fails, since gtest evaluates a streamed message
          // only then. On success the reply is still positioned at its failure field for the next
          // line.
          EXPECT_EQ(written->action(), kSuccess) << written->text();
          EXPECT_FALSE(test::readFailure(*written));
          writing.reset();
        }
      }
      // Runs at most once, and not at all if the caller passes a stream in. A QUIC peer learns of
      // a stream when something is sent on it, so the accept may stay pending and is polled like
      // the write.
      if (!reader->has_value() && !accepting) {
        accepting = library().newPort();
        library().call(kAcceptBi, *accepting, Arguments().u64(readerConnection.lent()).data());
      }
      if (accepting) {
        if (std::optional<Reply> accepted = tryNext(*accepting, std::chrono::milliseconds(5))) {
          *reader = readStreamResult(*accepted);
          accepting.reset();
        }
      }
      if (reader->has_value() && !reading) {
        reading = library().newPort();
        // The chunks come through the sink port; the reply to the call itself is left on a port of
        // its own.
        library().call(kReadBytes, library().newPort(), Arguments().u64((*reader)->lent()).sink(*reading).data());
      }
      if (reading) {
        // Takes all chunks already queued, then gives the writer its turn again once 1 ms passes
        // without one.
        while (std::optional<Reply> chunk = tryNext(*reading, std::chrono::milliseconds(1))) {
          // The only successful way out: the reader has seen the writer's finish.
          if (chunk->action() == kStreamEnd) return received;
          EXPECT_EQ(chunk->action(), kSuccess);
          const Bytes part = chunk->bytes();
          EXPECT_LE(part.size(), 64u * 1024u);
          received.insert(received.end(), part.begin(), part.end());
          // Grants are given one per chunk, after its bytes are stored, so the reader's pace
          // limits the sender.
          library().ask(kGrantRead, Arguments().u64((*reader)->lent()).data());
        }
      }
    }
    ADD_FAILURE() << "the stream did not end; " << received.size() << " of " << bytes.size() << " bytes read";
    return received;
  }

  Endpoint dialler;
  Endpoint acceptor;
  int64_t accepts = 0;
  // The dialler's side of the connection; `far` is the acceptor's side of the same one.
  Connection near;
  Connection far;
};

TEST_F(NativeLibraryConnectionTest, a_stream_carries_bytes_both_ways_with_read_credit) {
  Reply opened = library().ask(kOpenBi, Arguments().u64(near.lent()).data());
  const Stream nearStream = readStreamResult(opened);
  // Far more than a single read grant covers, and not a multiple of the write size, so that credit
  // and a short last write both come into play.
  const Bytes out = patterned(3 * 1024 * 1024 + 17, 2);
  std::optional<Stream> farStream;
  const Bytes got = pump(nearStream, out, &farStream, far);
  EXPECT_TRUE(got == out) << got.size() << " bytes of " << out.size();
  ASSERT_TRUE(farStream);

  // And back on the same stream.
  const Bytes back = patterned(200 * 1024, 3);
  std::optional<Stream> nearReader = nearStream;
  const int64_t reading = library().newPort();
  // The reader is in place before the first byte goes back. The stream was opened by this side, so
  // it needs no accept.
  library().call(kReadBytes, library().newPort(), Arguments().u64(nearStream.lent()).sink(reading).data());
  Bytes returned;
  std::size_t sent = 0;
  bool ended = false;
  while (!ended) {
    if (sent < back.size()) {
      // 200 KiB go out as six writes of 32 KiB and one of 8 KiB.
      const std::size_t size = std::min<std::size_t>(32 * 1024, back.size() - sent);
      Reply written = library().ask(kWrite, Arguments().u64(farStream->lent()).bytes({back.data() + sent, size}).data());
      EXPECT_FALSE(test::readFailure(written));
      sent += size;
      // The finish follows the last write directly; without it the reader would get no stream end
      // and the loop below would run into its time limit.
      if (sent == back.size()) library().ask(kFinish, Arguments().u64(farStream->lent()).data());
    }
    // While there is more to send, the wait is 1 ms so that writing goes on. After the last write
    // it is 5 s, to give the remaining chunks and the end time to arrive.
    while (std::optional<Reply> chunk = tryNext(reading, std::chrono::milliseconds(sent < back.size() ? 1 : 5000))) {
      if (chunk->action() == kStreamEnd) {
        ended = true;
        break;
      }
      const Bytes part = chunk->bytes();
      returned.insert(returned.end(), part.begin(), part.end());
      library().ask(kGrantRead, Arguments().u64(nearStream.lent()).data());
    }
    // Nothing came for 5 s after the last write, so the loop gives up and the check on `ended`
    // reports it.
    if (sent == back.size() && !ended) break;
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(returned == back) << returned.size() << " bytes of " << back.size();
  nearStream.release();
  farStream->release();
}

TEST_F(NativeLibraryConnectionTest, datagrams_arrive_and_one_too_large_fails_in_its_status) {
  // Both subscriptions start before anything is sent, so the first datagram and the later state
  // changes have a port to go to.
  const int64_t datagrams = library().newPort();
  library().call(kReadDatagrams, library().newPort(), Arguments().u64(far.lent()).sink(datagrams).data());
  const int64_t events = library().newPort();
  library().call(kConnectionEvents, library().newPort(), Arguments().u64(far.lent()).sink(events).data());
  std::vector<Bytes> sent;
  for (uint8_t i = 0; i < 8; ++i) {
    // Sizes 100 to 107, each with its own seed, so a lost, repeated or swapped datagram shows in
    // the comparison of the two lists.
    sent.push_back(patterned(100 + i, i));
    Reply status = library().ask(kSendDatagram, Arguments().u64(near.lent()).bytes(sent.back()).data());
    ASSERT_EQ(status.action(), kSuccess);
    EXPECT_GT(status.u32(), 0u);
    // Two fields that are not checked, read to reach the failure behind them.
    status.u32(), status.u64();
    EXPECT_FALSE(test::readFailure(status));
  }
  std::vector<Bytes> received;
  while (received.size() < sent.size()) {
    Reply item = library().next(datagrams, std::chrono::seconds(10));
    ASSERT_EQ(item.action(), kSuccess);
    received.push_back(item.bytes());
  }
  EXPECT_EQ(received, sent);

  // 65536 bytes exceed what a single UDP datagram can carry. The operation still answers with
  // success; the refusal is in the failure field of the status.
  Reply tooLarge = library().ask(kSendDatagram, Arguments().u64(near.lent()).bytes(patterned(64 * 1024, 9)).data());
  ASSERT_EQ(tooLarge.action(), kSuccess);
  tooLarge.u32(), tooLarge.u32(), tooLarge.u64();
  EXPECT_TRUE(test::readFailure(tooLarge));

  // The dialler closes: the acceptor's events end in closed.
  library().ask(kCloseConnection, Arguments().u64(near.lent()).data());
  // Matches no accepted state, so the check after the loop fails if no event arrives at all.
  int32_t last = -1;
  while (true) {
    Reply event = library().next(events, std::chrono::seconds(40));
    // Any other action, such as the end of the stream, also stops the loop; `last` then holds the
    // final state that was reported.
    if (event.action() != kSuccess) break;
    last = event.i32();
    if (last == kClosed || last == kFailed) break;
    EXPECT_EQ(last, kDirectReady);
  }
  EXPECT_TRUE(last == kClosed || last == kFailed) << last;
  library().closePort(datagrams);
  library().closePort(events);
}

// A plausible argument buffer of each operation, its handles made up, so
// none reaches a live object.
Bytes argumentsOf(int32_t function) {
  // One invented address stands in for every kind of handle, so a complete buffer has the right
  // layout but names nothing.
  constexpr uint64_t madeUp = 0x5eed;
  Arguments in;
  // Operations are grouped by argument layout. A new operation needs a case here, or its buffer
  // stays empty and the prefix test has nothing to cut.
  switch (function) {
    case kAcceptBi: case kCloseConnection: case kCloseEndpoint: case kCloseStream: case kDatagramStatus:
    case kDestroyStream: case kEndpointIdentity: case kFinish: case kGrantRead: case kOpenBi:
      return in.u64(madeUp).data();
    case kAcceptConnections: case kConnectionEvents: case kReadBytes: case kReadDatagrams:
      return in.u64(madeUp).sink(7).data();
    case kAllowRelayFallback:
      return in.u64(madeUp).boolean(true).data();
    case kDial:
      return in.u64(madeUp).text("vlt1:00@127.0.0.1:1").u32(100).data();
    case kSendDatagram: case kWrite:
      return in.u64(madeUp).bytes(patterned(20, 4)).data();
    case kStartEndpoint:
      return in.u32(100).u16(0).data();
    case kVideoFecDecode:
      // One full shard with index 0 for a frame of 100 bytes, which needs just one data shard, so
      // the buffer is complete and consistent.
      return in.u32(1).bytes(patterned(1110, 5)).u32(1).u16(0).u32(100).u8(20).data();
    case kVideoFecEncode:
      return in.bytes(patterned(100, 6)).u8(20).data();
    default:
      return in.data();
  }
}

TEST(NativeLibraryArgumentsTest, a_call_cut_short_run_long_or_unknown_is_refused_with_one_reply) {
  // Walks all numbers from the first operation to the last, so an operation numbered outside this
  // range would go untested.
  for (int32_t function = kAcceptBi; function <= kWrite; ++function) {
    SCOPED_TRACE("operation " + std::to_string(function));
    const Bytes whole = argumentsOf(function);
    std::vector<Bytes> broken;
    // A buffer of n bytes gives n cut versions, from empty to one byte short, so the cut falls
    // inside every field as well as between fields.
    for (std::size_t size = 0; size < whole.size(); ++size) broken.emplace_back(whole.begin(), whole.begin() + size);
    Bytes longer = whole;
    // Surplus bytes after a complete set of arguments must be refused too, not ignored.
    longer.insert(longer.end(), {1, 2, 3});
    broken.push_back(longer);
    for (const Bytes& arguments : broken) {
      Reply reply = library().ask(function, arguments);
      EXPECT_TRUE(reply.action() == kPanic || reply.action() == kError)
          << "action " << int(reply.action()) << " for " << arguments.size() << " bytes";
    }
    // The made-up handles reach no object.
    if (function != kStartEndpoint && function != kVideoFecDecode && function != kVideoFecEncode) {
      EXPECT_EQ(library().ask(function, whole).action(), kPanic);
    }
  }
  // Numbers below, just above and far above the range. The arguments are valid for starting an
  // endpoint, which leaves the number as the only fault.
  for (int32_t function : {0, -1, kWrite + 1, 1 << 30}) {
    EXPECT_EQ(library().ask(function, argumentsOf(kStartEndpoint)).action(), kPanic) << function;
  }
}

}  // namespace
}  // namespace vessa
