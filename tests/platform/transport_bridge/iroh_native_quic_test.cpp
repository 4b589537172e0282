// QUIC in the real native transport library, loaded through the
// application's own bridge: two endpoints of this process dial each other
// on loopback, then use streams, read credits, datagrams, closes and the
// connection and stream limits.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../../transport/iroh_native_interface.h"
#include "../../../transport/quic_limits.h"
#include "core/base/errors.h"
#include "platform/transport_bridge/native_iroh_bridge.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace limits = transport::quic_limits;
using Bytes = std::vector<uint8_t>;

// Begins the text of an error that the library puts on a byte stream. The stream-end and close
// tests expect it at position 0, with the failure kind and a colon behind it, as in
// "vessalink-iroh-stream-v1:transportClosed:".
constexpr const char* kStreamErrorMarker = "vessalink-iroh-stream-v1:";
// The unit in which these tests write: 65536 bytes. The 4 MiB and 8 MiB payloads are whole
// multiples of it, 64 and 128 blocks, so block arithmetic on them never runs past the end.
constexpr std::size_t kBlock = 64 * 1024;

std::string libraryPath() { return test::programDirectoryPath() + "/lib/" + iroh_native::kLibraryFileName; }

// Fills the buffer from a xorshift generator, so the same size and seed give the same bytes in
// each run. The seed changes just the low eight bits of the start value, which therefore can't
// become zero; a zero state would yield nothing but zeros.
Bytes patterned(std::size_t size, uint8_t seed) {
  Bytes bytes(size);
  uint32_t state = 2463534242u ^ seed;
  for (auto& byte : bytes) {
    state ^= state << 13, state ^= state >> 17, state ^= state << 5;
    byte = static_cast<uint8_t>(state);
  }
  return bytes;
}

std::string sha256(const Bytes& bytes) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), size);
}

// An AppError gives its bare message, with nothing put in front, which the checks for the marker
// at position 0 depend on. Any other exception goes through describeError.
std::string textOf(const std::exception_ptr& error) {
  const auto* failure = errorAs<AppError>(error);
  return failure ? failure->message() : describeError(error);
}

// What one stream of the library delivered; the subscription goes with it,
// so nothing is posted to a test that has ended.
template <class T>
struct Collected {
  std::vector<T> items;
  // Holds the text of the stream's error and stays empty after a clean end. A stream that fails
  // sets this and done as well, so done alone doesn't mean success.
  std::optional<std::string> error;
  bool done = false;
  // Keeps the listening alive: letting go of the last pointer to a Collected ends the
  // subscription. Callers must therefore hold the result of collect for as long as they want
  // items.
  std::optional<StreamSubscription> subscription;
};

// Listens at once and records what arrives. The optional callback runs after the item is stored,
// so a callback that asks for more can't get ahead of the record.
template <class T>
std::shared_ptr<Collected<T>> collect(const Stream<T>& stream, std::function<void(const T&)> also = nullptr) {
  auto collected = std::make_shared<Collected<T>>();
  // The callbacks belong to the subscription, which belongs to the Collected. A strong pointer in
  // them would close a cycle and neither would be freed, so they hold a weak one and lock it for
  // each event.
  std::weak_ptr<Collected<T>> weak = collected;
  collected->subscription = stream.listen(
      [weak, also](const T& item) {
        if (const auto alive = weak.lock()) alive->items.push_back(item);
        if (also) also(item);
      },
      [weak](std::exception_ptr error) {
        if (const auto alive = weak.lock()) alive->error = textOf(error);
      },
      [weak] {
        if (const auto alive = weak.lock()) alive->done = true;
      });
  return collected;
}

// One endpoint with the two facts a peer needs to dial it: the node id and the port that was
// actually bound.
struct Node {
  EndpointHandle endpoint;
  std::string nodeId;
  uint16_t port = 0;
};

// Two connected ends: the dialler's result and the acceptor's item.
struct Link {
  Node dialler;
  Node acceptor;
  ConnectionResult dialled;
  ConnectionResult accepted;
  // Holds the accept subscription open for the life of the Link. Its items also keep a copy of the
  // accepted handle, so dropping the acceptor's last handle means clearing both this list and the
  // accepted field.
  std::shared_ptr<Collected<ConnectionResult>> accepts;
};

class NativeQuicTest : public test::LoopTest {
 protected:
  void SetUp() override {
    // Gives the bridge a single candidate path, so the library under test is the one beside the
    // test program. Initialization has to complete before a test reaches api().
    bridge = std::make_unique<NativeIrohBridge>(std::vector<std::string>{libraryPath()});
    await(bridge->initialize());
  }
  NativeIrohBridgeApi& api() { return bridge->api(); }

 public:
  // The library answers from its own thread, in real time.
  bool waitFor(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    // Runs the loop until the condition holds or the real-time limit passes, and returns false on
    // the limit instead of throwing. Tests use it both ways: for what must happen, and with a
    // short limit for what must not.
    return test::runUntilRealTime(loop(), clock(), condition, limit);
  }
  template <class T>
  T settle(Future<T> future) {
    // Callbacks of other streams keep running while this waits, so a test blocked on its own write
    // still has its readers served. Without a reply inside the default 20 seconds it throws, which
    // ends the test as failed. It takes the Future by value; copies share one pending reply.
    if (!waitFor([&] { return future.isCompleted(); })) throw StateError("the library did not reply");
    return future.value();
  }

 protected:
  Node startNode() {
    // The port peers will dial is read from the reply's boundPort, so any number of nodes can live
    // in one process without agreeing on ports. Failures throw because gtest's ASSERT macros can't
    // be used in a function that returns a value.
    const EndpointResult started = settle(api().startEndpoint(3000, 0));
    if (!started.endpoint) throw StateError("no endpoint: " + (started.failure ? started.failure->message : ""));
    const IdentityResult identity = settle(api().endpointIdentity(*started.endpoint));
    if (!identity.identity) throw StateError("no identity");
    return Node{*started.endpoint, identity.identity->nodeId, started.boundPort};
  }

  static std::string ticketOf(const std::string& nodeId, const std::string& host, uint16_t port) {
    return "vlt1:" + nodeId + "@" + host + ":" + std::to_string(port);
  }

  Link connect(const std::string& host = "127.0.0.1") {
    Link link{startNode(), startNode(), {}, {}, nullptr};
    // Accepting starts before the dial, so that the acceptor is already taking connections when
    // the dialler's first packet arrives.
    link.accepts = collect(api().acceptConnections(link.acceptor.endpoint));
    const std::string ticket = ticketOf(link.acceptor.nodeId, host, link.acceptor.port);
    // The ticket string stays in scope until settle returns, so the view passed to dial is valid
    // for the whole attempt.
    link.dialled = settle(api().dial(link.dialler.endpoint, std::string_view(ticket), 5000));
    if (!link.dialled.connection) {
      throw StateError("the dial failed: " + (link.dialled.failure ? link.dialled.failure->message : ""));
    }
    // The dial result and the accepted item arrive separately, and the dialler may be answered
    // first, so the acceptor's side needs a wait of its own.
    if (!waitFor([&] { return !link.accepts->items.empty(); })) throw StateError("nothing was accepted");
    link.accepted = link.accepts->items.front();
    return link;
  }

  // Writes block by block and waits for each answer before the next, so it has at most one write
  // outstanding and can't fill the queue of waiting writes. 150000 bytes go out as 65536, 65536
  // and 18928. It returns the first failure and stops there, or nothing on success; empty input
  // writes nothing and succeeds.
  std::optional<TransportFailure> writeAll(const BiStreamHandle& stream, const Bytes& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
      const Bytes block(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + kBlock, bytes.size())));
      const OperationResult written = settle(api().write(stream, block));
      if (written.failure) return written.failure;
    }
    return std::nullopt;
  }

  // A reader that grants one more chunk as each arrives, as the app does.
  std::shared_ptr<Collected<Bytes>> readGranting(const BiStreamHandle& stream) {
    // The callback captures its own copy of the stream handle. As long as the returned Collected
    // lives, that handle lives too, which matters where a test drops handles to end a stream.
    auto grant = [this, stream](const Bytes&) { api().grantRead(stream); };
    // The element type is spelled out because it can't be deduced from a lambda passed where a
    // std::function is expected.
    return collect<Bytes>(api().readBytes(stream), grant);
  }

  // Chunk borders need not match the writer's blocks, so contents are compared only after the
  // chunks are put together in order of arrival.
  static Bytes joined(const Collected<Bytes>& read) {
    Bytes all;
    for (const Bytes& chunk : read.items) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
  }

  // A fixture member outlives the locals of the test body, so handles and subscriptions held there
  // are released while the bridge still exists. It is in turn destroyed before the loop of the
  // base fixture.
  std::unique_ptr<NativeIrohBridge> bridge;
};

// ---- dialling ----

struct DialCase {
  const char* name;
  // The ticket's addresses for the acceptor's port; none: the acceptor's
  // own ticket as it gives it.
  std::function<std::string(const std::string& port)> addresses;
};
void PrintTo(const DialCase& c, std::ostream* os) { *os << c.name; }

class QuicDialTest : public NativeQuicTest, public ::testing::WithParamInterface<DialCase> {};

TEST_P(QuicDialTest, each_side_learns_the_other_sides_node_id_and_the_path_is_direct) {
  const Node dialler = startNode();
  const Node acceptor = startNode();
  const auto accepts = collect(api().acceptConnections(acceptor.endpoint));
  std::string ticket;
  if (GetParam().addresses) {
    ticket = "vlt1:" + acceptor.nodeId + "@" + GetParam().addresses(std::to_string(acceptor.port));
  } else {
    // The identity reply carries the ticket as a sequence of bytes, copied here into a string so
    // that both branches dial in the same way.
    const IdentityResult identity = settle(api().endpointIdentity(acceptor.endpoint));
    ticket.assign(identity.identity->ticket.begin(), identity.identity->ticket.end());
  }

  const ConnectionResult dialled = settle(api().dial(dialler.endpoint, std::string_view(ticket), 5000));
  ASSERT_TRUE(dialled.connection) << (dialled.failure ? dialled.failure->message : "");
  EXPECT_FALSE(dialled.failure);
  EXPECT_EQ(dialled.remoteNodeId, acceptor.nodeId);
  EXPECT_EQ(dialled.state, TransportState::directReady);
  // Real times vary from run to run, so only their sign and order are checked: the connect time
  // can't be shorter than the resolve time it is compared with.
  EXPECT_GT(dialled.connectTimeMicros, 0);
  EXPECT_GT(dialled.directPathTimeMicros, 0);
  EXPECT_GE(dialled.connectTimeMicros, dialled.resolveTimeMicros);

  ASSERT_TRUE(waitFor([&] { return !accepts->items.empty(); }));
  const ConnectionResult& accepted = accepts->items.front();
  ASSERT_TRUE(accepted.connection);
  EXPECT_FALSE(accepted.failure);
  EXPECT_EQ(accepted.remoteNodeId, dialler.nodeId);
  EXPECT_EQ(accepted.state, TransportState::directReady);

  // Listening begins after both ends are already connected. A late listener is still expected to
  // get the current state as its first event, and not to wait for the next change.
  const auto dialledEvents = collect(api().connectionEvents(*dialled.connection));
  const auto acceptedEvents = collect(api().connectionEvents(*accepted.connection));
  ASSERT_TRUE(waitFor([&] { return !dialledEvents->items.empty() && !acceptedEvents->items.empty(); }));
  EXPECT_EQ(dialledEvents->items.front(), TransportState::directReady);
  EXPECT_EQ(acceptedEvents->items.front(), TransportState::directReady);
  // There is no relay to fall back to; allowing it changes nothing.
  EXPECT_FALSE(settle(api().allowRelayFallback(*dialled.connection, true)).failure);
  // A connection that has sent no datagram can still answer for its datagram status without a
  // failure.
  EXPECT_FALSE(settle(api().datagramStatus(*dialled.connection)).failure);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuicDialTest, ::testing::Values(
  DialCase{"ipv4_loopback", [](const std::string& port) { return "127.0.0.1:" + port; }},
  DialCase{"ipv6_loopback", [](const std::string& port) { return "[::1]:" + port; }},
  DialCase{"both_families", [](const std::string& port) { return "127.0.0.1:" + port + ",[::1]:" + port; }},
  // Nobody answers on port 9: the next attempt, started later, connects.
  DialCase{"a_silent_address_before_the_live_one",
           [](const std::string& port) { return "127.0.0.1:9,127.0.0.1:" + port; }},
  DialCase{"the_acceptors_own_ticket", nullptr}),
  [](const auto& info) { return std::string(info.param.name); });

// Whether the acceptor's endpoint has someone taking connections during the dial.
enum class Listener { accepting, none };

struct DialFailureCase {
  const char* name;
  // Builds the ticket from the acceptor's node id and port.
  std::function<std::string(const std::string& nodeId, uint16_t port)> ticket;
  Listener listener;
  // The case that is meant to time out uses 1500 ms to end soon. The others allow 5000 ms and
  // expect another kind, so one that merely ran out of time would show up as pathTimeout.
  uint32_t timeoutMs;
  TransportErrorKind kind;
};
void PrintTo(const DialFailureCase& c, std::ostream* os) { *os << c.name; }

class QuicDialFailureTest : public NativeQuicTest, public ::testing::WithParamInterface<DialFailureCase> {};

TEST_P(QuicDialFailureTest, fails_in_the_result_with_its_kind_and_no_connection_is_made) {
  const DialFailureCase& c = GetParam();
  const Node dialler = startNode();
  const Node acceptor = startNode();
  // Stays null when the case has no listener, and the check for accepted connections at the end is
  // then skipped.
  std::shared_ptr<Collected<ConnectionResult>> accepts;
  if (c.listener == Listener::accepting) accepts = collect(api().acceptConnections(acceptor.endpoint));
  const std::string ticket = c.ticket(acceptor.nodeId, acceptor.port);
  // A bad ticket or an unreachable peer has to come back as a result. If the reply threw instead,
  // the test would end here as failed.
  const ConnectionResult dialled = settle(api().dial(dialler.endpoint, std::string_view(ticket), c.timeoutMs));
  EXPECT_FALSE(dialled.connection);
  EXPECT_FALSE(dialled.remoteNodeId);
  EXPECT_EQ(dialled.state, TransportState::failed);
  ASSERT_TRUE(dialled.failure);
  EXPECT_EQ(dialled.failure->kind, c.kind) << dialled.failure->message;
  EXPECT_FALSE(dialled.failure->message.empty());
  if (accepts) {
    EXPECT_TRUE(accepts->items.empty()) << "the acceptor handed out a connection";
  }
}

std::string otherNodeId(const std::string& nodeId) {
  std::string other = nodeId;
  // Changes one character and keeps the length: 'a' at index 10 becomes '0', and '0' becomes '1'.
  // The ticket stays well formed, so it passes parsing and is refused only when the peer turns out
  // to have another id. The id must have at least 11 characters.
  other[10] = other[10] == '0' ? '1' : '0';
  return other;
}

INSTANTIATE_TEST_SUITE_P(Cases, QuicDialFailureTest, ::testing::Values(
  DialFailureCase{"ticket_naming_another_node_id",
                  [](const std::string& id, uint16_t port) {
                    // The address is the live acceptor's own, so the dial does reach an endpoint;
                    // the mismatch of identity alone makes it authRejected and not pathTimeout.
                    return "vlt1:" + otherNodeId(id) + "@127.0.0.1:" + std::to_string(port);
                  },
                  Listener::accepting, 5000, TransportErrorKind::authRejected},
  DialFailureCase{"no_listener_on_the_port",
                  [](const std::string& id, uint16_t) {
                    // Port 9 (discard) on loopback: nobody answers QUIC there.
                    return "vlt1:" + id + "@127.0.0.1:9";
                  },
                  Listener::none, 1500, TransportErrorKind::pathTimeout},
  DialFailureCase{"another_scheme",
                  [](const std::string& id, uint16_t port) {
                    return "vlt2:" + id + "@127.0.0.1:" + std::to_string(port);
                  },
                  Listener::accepting, 5000, TransportErrorKind::invalidSignal},
  DialFailureCase{"upper_case_node_id",
                  [](const std::string& id, uint16_t port) {
                    // Same id and a live address, with only the letter case changed: the spelling
                    // is refused, not folded to lower case.
                    std::string upper = id;
                    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
                    return "vlt1:" + upper + "@127.0.0.1:" + std::to_string(port);
                  },
                  Listener::accepting, 5000, TransportErrorKind::invalidSignal},
  DialFailureCase{"short_node_id",
                  [](const std::string& id, uint16_t port) {
                    // Cuts two characters from the front, leaving the rest of the ticket valid, so
                    // the length alone causes the refusal.
                    return "vlt1:" + id.substr(2) + "@127.0.0.1:" + std::to_string(port);
                  },
                  Listener::accepting, 5000, TransportErrorKind::invalidSignal},
  DialFailureCase{"no_address",
                  [](const std::string& id, uint16_t) { return "vlt1:" + id + "@"; },
                  Listener::accepting, 5000, TransportErrorKind::invalidSignal},
  DialFailureCase{"empty_entry_between_addresses",
                  [](const std::string& id, uint16_t port) {
                    // The entries on both sides of the gap are valid. One empty entry still makes
                    // the whole ticket invalid; it isn't skipped in favour of its neighbours.
                    return "vlt1:" + id + "@127.0.0.1:" + std::to_string(port) + ",,[::1]:" + std::to_string(port);
                  },
                  Listener::accepting, 5000, TransportErrorKind::invalidSignal},
  DialFailureCase{"port_zero",
                  [](const std::string& id, uint16_t) { return "vlt1:" + id + "@127.0.0.1:0"; },
                  Listener::accepting, 5000, TransportErrorKind::invalidSignal},
  DialFailureCase{"ipv6_without_brackets",
                  [](const std::string& id, uint16_t port) { return "vlt1:" + id + "@::1:" + std::to_string(port); },
                  Listener::accepting, 5000, TransportErrorKind::invalidSignal},
  DialFailureCase{"host_name_instead_of_address",
                  [](const std::string& id, uint16_t port) {
                    // The name would resolve to the machine the acceptor runs on, yet the ticket
                    // is refused: addresses must be literal.
                    return "vlt1:" + id + "@localhost:" + std::to_string(port);
                  },
                  Listener::accepting, 5000, TransportErrorKind::invalidSignal}),
  [](const auto& info) { return std::string(info.param.name); });

// ---- streams ----

TEST_F(NativeQuicTest, eight_mib_echoed_on_one_stream_arrive_intact_both_ways) {
  const Link link = connect();
  const StreamResult opened = settle(api().openBi(*link.dialled.connection));
  ASSERT_TRUE(opened.stream) << (opened.failure ? opened.failure->message : "");
  const Bytes sent = patterned(8 << 20, 1);

  // The acceptor sees the stream once bytes arrive on it.
  Future<StreamResult> accepting = api().acceptBi(*link.accepted.connection);
  ASSERT_FALSE(writeAll(*opened.stream, Bytes(sent.begin(), sent.begin() + kBlock)));
  const StreamResult accepted = settle(accepting);
  ASSERT_TRUE(accepted.stream) << (accepted.failure ? accepted.failure->message : "");
  const auto there = readGranting(*accepted.stream);
  // The remaining 127 blocks go out only once a granting reader is in place. Without one, the
  // writer would stop when the buffer and window were full and writeAll would throw after its
  // wait.
  ASSERT_FALSE(writeAll(*opened.stream, Bytes(sent.begin() + kBlock, sent.end())));
  EXPECT_FALSE(settle(api().finish(*opened.stream)).failure);
  // Waiting for an error as well as the end lets a broken stream fail the test at once instead of
  // after the full minute.
  ASSERT_TRUE(waitFor([&] { return there->done || there->error; }, std::chrono::seconds(60)));
  // gtest evaluates the streamed message only when the check fails, so the error is dereferenced
  // only when there is one. The same holds for the other checks written this way.
  EXPECT_FALSE(there->error) << *there->error;
  const Bytes received = joined(*there);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_EQ(sha256(received), sha256(sent));
  // Chunks have an upper bound whatever the size of the writes; an oversized one would break the
  // accounting of one credit for one chunk.
  for (const Bytes& chunk : there->items) ASSERT_LE(chunk.size(), limits::kReadChunk);

  const auto back = readGranting(*opened.stream);
  // Sends back what actually arrived, over the other direction of the same stream. That direction
  // is still open although the first one has been finished.
  ASSERT_FALSE(writeAll(*accepted.stream, received));
  EXPECT_FALSE(settle(api().finish(*accepted.stream)).failure);
  ASSERT_TRUE(waitFor([&] { return back->done || back->error; }, std::chrono::seconds(60)));
  EXPECT_FALSE(back->error) << *back->error;
  EXPECT_EQ(sha256(joined(*back)), sha256(sent));
}

TEST_F(NativeQuicTest, a_reader_that_grants_nothing_stops_the_writer_after_the_buffer_and_window) {
  const Link link = connect();
  const StreamResult opened = settle(api().openBi(*link.dialled.connection));
  ASSERT_TRUE(opened.stream);
  const Bytes sent = patterned(4 << 20, 2);
  Future<StreamResult> accepting = api().acceptBi(*link.accepted.connection);
  ASSERT_FALSE(settle(api().write(*opened.stream, Bytes(sent.begin(), sent.begin() + kBlock))).failure);
  const StreamResult accepted = settle(accepting);
  ASSERT_TRUE(accepted.stream);
  // Only the first chunk comes without a credit; credits start once asked.
  auto granting = std::make_shared<bool>(false);
  auto grant = [this, granting, stream = *accepted.stream](const Bytes&) {
    if (*granting) api().grantRead(stream);
  };
  const auto read = collect<Bytes>(api().readBytes(*accepted.stream), grant);

  // The first block has already been written to make the stream visible to the acceptor, so
  // counting starts at one block, not at zero.
  std::size_t taken = kBlock;
  std::optional<Future<OperationResult>> stalled;
  while (taken < sent.size()) {
    const Bytes block(sent.begin() + static_cast<std::ptrdiff_t>(taken),
                      sent.begin() + static_cast<std::ptrdiff_t>(taken + kBlock));
    Future<OperationResult> written = api().write(*opened.stream, block);
    // A write the library holds back stays unanswered however long we wait;
    // the figures checked below are bytes, not time.
    if (!waitFor([&] { return written.isCompleted(); }, std::chrono::milliseconds(1500))) {
      // Keeps the unanswered write. It isn't lost or failed, and its reply is collected after
      // credits start to flow.
      stalled = written;
      break;
    }
    ASSERT_FALSE(written.value().failure);
    taken += kBlock;
  }
  ASSERT_TRUE(stalled) << "all " << taken << " bytes were taken by a reader that granted nothing";
  // What can be taken without a credit is a full send buffer, a full receive window and the one
  // free chunk that left the window, plus one block because progress is counted in whole blocks.
  EXPECT_LE(taken, limits::kStreamSendBuffer + limits::kStreamReceiveWindow + limits::kReadChunk + kBlock);
  // A writer stopped before the send buffer was full would mean that something other than
  // back-pressure held it.
  EXPECT_GE(taken, limits::kStreamSendBuffer);
  EXPECT_EQ(read->items.size(), 1u) << "a chunk went out without a credit";

  // Credits let the held write and the rest through, in order.
  *granting = true;
  api().grantRead(*accepted.stream);
  const OperationResult resumed = settle(*stalled);
  EXPECT_FALSE(resumed.failure);
  // The held write has now gone through, so its block counts as sent. Without this step writeAll
  // would send it a second time and the hashes would differ.
  taken += kBlock;
  ASSERT_FALSE(writeAll(*opened.stream, Bytes(sent.begin() + static_cast<std::ptrdiff_t>(taken), sent.end())));
  EXPECT_FALSE(settle(api().finish(*opened.stream)).failure);
  ASSERT_TRUE(waitFor([&] { return read->done || read->error; }, std::chrono::seconds(60)));
  EXPECT_FALSE(read->error) << *read->error;
  EXPECT_EQ(sha256(joined(*read)), sha256(sent));
}

TEST_F(NativeQuicTest, writes_issued_without_waiting_past_the_queue_fail_as_full_and_the_rest_arrive_in_order) {
  const Link link = connect();
  const StreamResult opened = settle(api().openBi(*link.dialled.connection));
  ASSERT_TRUE(opened.stream);
  Future<StreamResult> accepting = api().acceptBi(*link.accepted.connection);
  // Nobody reads yet: the send buffer, the peer's window and the queue of
  // waiting writes together hold at most this many blocks.
  const std::size_t holdable = (limits::kStreamSendBuffer + limits::kStreamReceiveWindow) / kBlock + 1 +
                               limits::kMaxWaitingWritesPerStream;
  std::vector<Bytes> blocks;
  std::vector<Future<OperationResult>> writes;
  // Issues eight writes more than can be held, without running the loop to wait for answers. Each
  // block has its own seed, so a lost or swapped block changes the hash.
  for (std::size_t i = 0; i < holdable + 8; ++i) {
    blocks.push_back(patterned(kBlock, static_cast<uint8_t>(i)));
    writes.push_back(api().write(*opened.stream, blocks.back()));
  }
  // Answers come in order, so once the last is in every refusal is too.
  ASSERT_TRUE(waitFor([&] { return writes.back().isCompleted(); }));
  std::size_t waiting = 0;
  std::size_t full = 0;
  // Each write is in one of three states: unanswered, refused or taken. Nothing in this loop runs
  // the event loop, so the counts belong to a single moment.
  for (const Future<OperationResult>& write : writes) {
    if (!write.isCompleted()) {
      ++waiting;
    } else if (const auto& failure = write.value().failure) {
      ++full;
      EXPECT_NE(failure->message.find("writes are full"), std::string::npos) << failure->message;
    }
  }
  EXPECT_LE(waiting, limits::kMaxWaitingWritesPerStream);
  // The difference is the eight surplus writes, so at least eight must have been refused. More is
  // allowed, since how much the connection has moved along by then varies.
  EXPECT_GE(full, writes.size() - holdable);
  ASSERT_TRUE(writes.back().value().failure) << "a write past everything the stream holds was queued";

  // A reader lets the waiting writes through; the peer gets exactly the
  // blocks of the writes that did not fail, in order.
  const StreamResult accepted = settle(accepting);
  ASSERT_TRUE(accepted.stream);
  const auto read = readGranting(*accepted.stream);
  Bytes expected;
  for (std::size_t i = 0; i < writes.size(); ++i) {
    // With the reader running, the writes that were waiting now complete too. A refused write must
    // leave no bytes behind, so its block is left out of the expected data.
    if (!settle(writes[i]).failure) expected.insert(expected.end(), blocks[i].begin(), blocks[i].end());
  }
  EXPECT_FALSE(settle(api().finish(*opened.stream)).failure);
  ASSERT_TRUE(waitFor([&] { return read->done || read->error; }, std::chrono::seconds(60)));
  EXPECT_FALSE(read->error) << *read->error;
  const Bytes received = joined(*read);
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_EQ(sha256(received), sha256(expected));
}

// The ways this end can stop sending: an orderly end, an explicit abort, and letting go of an
// unfinished stream.
enum class StreamEnd { finish, destroy, dropLastHandle };

struct StreamEndCase {
  const char* name;
  StreamEnd end;
};
void PrintTo(const StreamEndCase& c, std::ostream* os) { *os << c.name; }

class QuicStreamEndTest : public NativeQuicTest, public ::testing::WithParamInterface<StreamEndCase> {};

TEST_P(QuicStreamEndTest, the_peers_reader_learns_how_the_stream_ended) {
  const Link link = connect();
  // Not const, since one case ends the stream by overwriting this result, which holds the test's
  // only handle to the dialler's end.
  StreamResult opened = settle(api().openBi(*link.dialled.connection));
  ASSERT_TRUE(opened.stream);
  Future<StreamResult> accepting = api().acceptBi(*link.accepted.connection);
  const Bytes hello{'h', 'e', 'l', 'l', 'o'};
  ASSERT_FALSE(settle(api().write(*opened.stream, hello)).failure);
  const StreamResult accepted = settle(accepting);
  ASSERT_TRUE(accepted.stream);
  const auto read = readGranting(*accepted.stream);
  // The greeting must have been delivered before the stream is ended. A QUIC reset may discard
  // data the reader hasn't received yet, and the check for the greeting would then depend on
  // timing.
  ASSERT_TRUE(waitFor([&] { return !read->items.empty(); }));

  switch (GetParam().end) {
    case StreamEnd::finish:
      EXPECT_FALSE(settle(api().finish(*opened.stream)).failure);
      break;
    case StreamEnd::destroy:
      EXPECT_FALSE(settle(api().destroyStream(*opened.stream)).failure);
      break;
    case StreamEnd::dropLastHandle:
      opened = StreamResult{};
      break;
  }
  // Waits for done in all three cases: a reader that gets an error is expected to see its stream
  // end afterwards as well.
  ASSERT_TRUE(waitFor([&] { return read->done; }));
  EXPECT_EQ(joined(*read), hello);
  if (GetParam().end == StreamEnd::finish) {
    EXPECT_FALSE(read->error) << *read->error;
    // The other direction is still open: the reply comes back on it.
    const auto back = readGranting(*opened.stream);
    ASSERT_FALSE(settle(api().write(*accepted.stream, hello)).failure);
    EXPECT_FALSE(settle(api().finish(*accepted.stream)).failure);
    ASSERT_TRUE(waitFor([&] { return back->done; }));
    EXPECT_EQ(joined(*back), hello);
    EXPECT_FALSE(back->error);
  } else {
    ASSERT_TRUE(read->error);
    // A result of 0 from find means the text starts with the marker and the kind, so a reader can
    // tell a transport failure by the prefix alone.
    EXPECT_EQ(read->error->find(std::string(kStreamErrorMarker) + "transportClosed:"), 0u) << *read->error;
    // True only for the destroyed stream here; in the dropped case no handle is left to write
    // with.
    if (opened.stream) {
      // Writing on into an aborted stream fails in the result.
      const OperationResult late = settle(api().write(*opened.stream, hello));
      EXPECT_TRUE(late.failure);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QuicStreamEndTest, ::testing::Values(
  StreamEndCase{"finish_gives_the_reader_its_end", StreamEnd::finish},
  StreamEndCase{"destroy_gives_the_reader_a_transport_error", StreamEnd::destroy},
  StreamEndCase{"dropping_an_unfinished_streams_last_handle_resets_it", StreamEnd::dropLastHandle}),
  [](const auto& info) { return std::string(info.param.name); });

// ---- datagrams ----

TEST_F(NativeQuicTest, datagrams_arrive_in_order_and_one_too_large_fails_without_lowering_the_drop_count) {
  const Link link = connect();
  // The reader is attached before the first send, so the bound on datagrams held for a missing
  // reader plays no part in this test.
  const auto received = collect(api().readDatagrams(*link.accepted.connection));
  const DatagramStatus before = settle(api().datagramStatus(*link.dialled.connection));
  EXPECT_FALSE(before.failure);
  // The loop below sends 100 to 860 bytes (100 + 19 * 40), so this minimum guarantees that each of
  // those datagrams fits.
  ASSERT_GE(before.maxDatagramSize, 1000u) << "the path takes at least what QUIC's minimum packet holds";

  std::vector<Bytes> sent;
  int64_t dropped = before.droppedDatagrams;
  for (int i = 0; i < 20; ++i) {
    sent.push_back(patterned(100 + static_cast<std::size_t>(i) * 40, static_cast<uint8_t>(i)));
    const DatagramStatus status = settle(api().sendDatagram(*link.dialled.connection, sent.back()));
    EXPECT_FALSE(status.failure) << status.failure->message;
    // The drop count is cumulative: it may stand still or rise between calls but must not fall.
    EXPECT_GE(status.droppedDatagrams, dropped);
    dropped = status.droppedDatagrams;
  }
  // The largest the path takes goes out whole.
  const DatagramStatus largest = settle(api().datagramStatus(*link.dialled.connection));
  sent.push_back(patterned(largest.maxDatagramSize, 99));
  EXPECT_FALSE(settle(api().sendDatagram(*link.dialled.connection, sent.back())).failure);
  ASSERT_TRUE(waitFor([&] { return received->items.size() == sent.size(); }));
  EXPECT_EQ(received->items, sent);

  // First the fixed bound: one byte over kMaxDatagramFrame is refused whatever the path allows.
  // The failed reply must still carry the current drop count, not a zero.
  const DatagramStatus tooLarge =
      settle(api().sendDatagram(*link.dialled.connection, Bytes(limits::kMaxDatagramFrame + 1, 7)));
  ASSERT_TRUE(tooLarge.failure);
  EXPECT_GE(tooLarge.droppedDatagrams, dropped);
  // The path's figure may have grown since the first status; this one is now.
  const DatagramStatus now = settle(api().datagramStatus(*link.dialled.connection));
  const Bytes pathSized(now.maxDatagramSize + 1, 9);
  // Then the path's own bound, with one byte more than the status just reported.
  const DatagramStatus overPath = settle(api().sendDatagram(*link.dialled.connection, pathSized));
  ASSERT_TRUE(overPath.failure) << "a datagram one byte over the path's size went out";
  EXPECT_GE(overPath.droppedDatagrams, tooLarge.droppedDatagrams);
  const DatagramStatus after = settle(api().datagramStatus(*link.dialled.connection));
  EXPECT_GE(after.droppedDatagrams, overPath.droppedDatagrams);
  EXPECT_FALSE(after.failure);
  EXPECT_EQ(received->items.size(), sent.size()) << "a refused datagram still arrived";
}

struct HeldDatagramCase {
  const char* name;
  // How many datagrams go out while the acceptor has no reader: below, at and above the number
  // held for it.
  int sentBeforeReading;
};
void PrintTo(const HeldDatagramCase& c, std::ostream* os) { *os << c.name; }

class QuicHeldDatagramTest : public NativeQuicTest, public ::testing::WithParamInterface<HeldDatagramCase> {};

TEST_P(QuicHeldDatagramTest, datagrams_before_the_first_reader_reach_it_newest_first_kept) {
  const Link link = connect();
  std::vector<Bytes> sent;
  for (int i = 0; i < GetParam().sentBeforeReading; ++i) {
    sent.push_back(patterned(100, static_cast<uint8_t>(i)));
    const DatagramStatus status = settle(api().sendDatagram(*link.dialled.connection, sent.back()));
    ASSERT_FALSE(status.failure) << status.failure->message;
  }
  // Stream bytes sent after the datagrams: once the acceptor sees the
  // stream, the datagrams before them have arrived too.
  const StreamResult opened = settle(api().openBi(*link.dialled.connection));
  ASSERT_TRUE(opened.stream);
  Future<StreamResult> accepting = api().acceptBi(*link.accepted.connection);
  ASSERT_FALSE(settle(api().write(*opened.stream, Bytes{'x'})).failure);
  ASSERT_TRUE(settle(accepting).stream);

  const auto received = collect(api().readDatagrams(*link.accepted.connection));
  // With 10 more sent than are held, numbers 0 to 9 are gone and the expected list starts at
  // number 10. With fewer than the bound all are kept, and the subtraction below still stays
  // inside the list.
  const std::size_t kept = std::min(sent.size(), limits::kHeldDatagrams);
  std::vector<Bytes> expected(sent.end() - static_cast<std::ptrdiff_t>(kept), sent.end());
  // The reader goes on with what comes next.
  expected.push_back(patterned(200, 0xEE));
  ASSERT_FALSE(settle(api().sendDatagram(*link.dialled.connection, expected.back())).failure);
  // Waits for at least the expected number, so a surplus datagram doesn't cause a timeout but
  // shows up in the comparison that follows.
  ASSERT_TRUE(waitFor([&] { return received->items.size() >= expected.size(); }));
  EXPECT_EQ(received->items, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuicHeldDatagramTest, ::testing::Values(
  HeldDatagramCase{"a_few_all_kept", 3},
  HeldDatagramCase{"exactly_the_bound_all_kept", static_cast<int>(limits::kHeldDatagrams)},
  HeldDatagramCase{"past_the_bound_the_oldest_dropped", static_cast<int>(limits::kHeldDatagrams) + 10}),
  [](const auto& info) { return std::string(info.param.name); });

// ---- closing ----

enum class Closer { closeConnection, closeEndpoint, dropLastHandle };

struct CloseCase {
  const char* name;
  Closer closer;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class QuicCloseTest : public NativeQuicTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(QuicCloseTest, the_peers_events_end_in_closed) {
  Link link = connect();
  const auto acceptorEvents = collect(api().connectionEvents(*link.accepted.connection));
  const auto diallerEvents = collect(api().connectionEvents(*link.dialled.connection));
  // Both ends must have reported a first state before the close. That shows the listeners are
  // attached, and it makes the later use of items.back() valid.
  ASSERT_TRUE(waitFor([&] { return !acceptorEvents->items.empty() && !diallerEvents->items.empty(); }));
  const StreamResult opened = settle(api().openBi(*link.dialled.connection));
  ASSERT_TRUE(opened.stream);
  // This stream never carries a byte, so the reader can end only because the connection does.
  const auto reading = collect(api().readBytes(*opened.stream));

  switch (GetParam().closer) {
    case Closer::closeConnection:
      EXPECT_FALSE(settle(api().closeConnection(*link.accepted.connection)).failure);
      break;
    case Closer::closeEndpoint:
      EXPECT_FALSE(settle(api().closeEndpoint(link.acceptor.endpoint)).failure);
      // Closing an endpoint also ends its stream of accepted connections, as a plain end and not
      // as an error.
      ASSERT_TRUE(waitFor([&] { return link.accepts->done; }));
      EXPECT_FALSE(link.accepts->error);
      break;
    case Closer::dropLastHandle:
      // The accepted handle exists twice, in the link and in the collected items. Clearing only
      // one would leave the connection referenced and open.
      link.accepted = ConnectionResult{};
      link.accepts->items.clear();
      break;
  }
  ASSERT_TRUE(waitFor([&] { return diallerEvents->done || diallerEvents->error; }));
  EXPECT_FALSE(diallerEvents->error) << *diallerEvents->error;
  EXPECT_EQ(diallerEvents->items.back(), TransportState::closed);
  // The stream ends with the connection, as a transport failure.
  ASSERT_TRUE(waitFor([&] { return reading->done; }));
  ASSERT_TRUE(reading->error);
  EXPECT_EQ(reading->error->find(kStreamErrorMarker), 0u) << *reading->error;
  // A closed connection refuses new streams in the result.
  const StreamResult late = settle(api().openBi(*link.dialled.connection));
  EXPECT_FALSE(late.stream);
  EXPECT_TRUE(late.failure);
  // In the dropped case the acceptor gave up its connection itself, so only the dialler's events
  // are held to an end in closed.
  if (GetParam().closer != Closer::dropLastHandle) {
    ASSERT_TRUE(waitFor([&] { return acceptorEvents->done; }));
    EXPECT_EQ(acceptorEvents->items.back(), TransportState::closed);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, QuicCloseTest, ::testing::Values(
  CloseCase{"close_connection", Closer::closeConnection},
  CloseCase{"close_the_acceptors_endpoint", Closer::closeEndpoint},
  CloseCase{"drop_the_last_handle", Closer::dropLastHandle}),
  [](const auto& info) { return std::string(info.param.name); });

// ---- limits ----

TEST_F(NativeQuicTest, a_stream_past_the_limit_waits_until_one_closes) {
  const Link link = connect();
  // Holding the handles keeps the streams open. A dropped handle resets its stream, which could
  // free a place before the test wants one.
  std::vector<BiStreamHandle> open;
  for (int i = 0; i < limits::kMaxOpenStreamsPerConnection; ++i) {
    const StreamResult opened = settle(api().openBi(*link.dialled.connection));
    ASSERT_TRUE(opened.stream) << "stream " << i << ": " << (opened.failure ? opened.failure->message : "");
    open.push_back(*opened.stream);
  }
  // Not settled here: past the limit the request is neither refused nor answered, but stays
  // pending until a place is free.
  Future<StreamResult> extra = api().openBi(*link.dialled.connection);
  EXPECT_FALSE(waitFor([&] { return extra.isCompleted(); }, std::chrono::milliseconds(1000)))
      << "a stream past the peer's limit opened at once";

  // One stream done both ways frees one place.
  const Bytes hello{'h', 'i'};
  Future<StreamResult> accepting = api().acceptBi(*link.accepted.connection);
  // The other open streams have carried no bytes, so the pending accept can only yield this one.
  ASSERT_FALSE(settle(api().write(open.front(), hello)).failure);
  EXPECT_FALSE(settle(api().finish(open.front())).failure);
  const StreamResult accepted = settle(accepting);
  ASSERT_TRUE(accepted.stream);
  const auto there = readGranting(*accepted.stream);
  // Finishing one direction isn't enough to free the place. Both ends are read to their end, and
  // the reply below is finished as well, before the waiting open is expected to succeed.
  const auto back = readGranting(open.front());
  ASSERT_TRUE(waitFor([&] { return there->done; }));
  ASSERT_FALSE(settle(api().write(*accepted.stream, hello)).failure);
  EXPECT_FALSE(settle(api().finish(*accepted.stream)).failure);
  ASSERT_TRUE(waitFor([&] { return back->done; }));

  const StreamResult later = settle(extra);
  EXPECT_TRUE(later.stream) << (later.failure ? later.failure->message : "");
}

TEST_F(NativeQuicTest, the_connection_past_the_endpoints_limit_is_refused) {
  const Node acceptor = startNode();
  const auto accepts = collect(api().acceptConnections(acceptor.endpoint));
  const std::string ticket = ticketOf(acceptor.nodeId, "127.0.0.1", acceptor.port);
  // One dialler holds as many as the acceptor takes; a second asks for one more.
  const Node many = startNode();
  // Keeps the dialler's handles, since a connection whose last handle is dropped closes and would
  // no longer count towards the limit.
  std::vector<ConnectionHandle> held;
  for (int i = 0; i < limits::kMaxConnectionsPerEndpoint; ++i) {
    const ConnectionResult dialled = settle(api().dial(many.endpoint, std::string_view(ticket), 5000));
    ASSERT_TRUE(dialled.connection) << "connection " << i << ": "
                                    << (dialled.failure ? dialled.failure->message : "");
    held.push_back(*dialled.connection);
  }
  // Waits until the acceptor has handed out all of them, so the count is really at the limit when
  // the extra dial arrives.
  ASSERT_TRUE(waitFor([&] { return accepts->items.size() == held.size(); }));

  // A fresh endpoint is needed, because the first dialler has used up its own limit and its dial
  // would not show what the acceptor does.
  const Node one = startNode();
  const ConnectionResult refused = settle(api().dial(one.endpoint, std::string_view(ticket), 5000));
  EXPECT_FALSE(refused.connection);
  ASSERT_TRUE(refused.failure);
  // The refusal is an answer from the peer, so it must arrive as transportClosed and not look like
  // silence, which would be pathTimeout.
  EXPECT_EQ(refused.failure->kind, TransportErrorKind::transportClosed) << refused.failure->message;
  EXPECT_NE(refused.failure->message.find("refused"), std::string::npos) << refused.failure->message;
  EXPECT_EQ(accepts->items.size(), held.size());

  // The dialler is at its own limit too: a further dial fails at home.
  const ConnectionResult beyond = settle(api().dial(many.endpoint, std::string_view(ticket), 5000));
  EXPECT_FALSE(beyond.connection);
  EXPECT_TRUE(beyond.failure);
}

}  // namespace
}  // namespace vessa
