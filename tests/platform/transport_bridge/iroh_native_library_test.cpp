// The real native transport library, loaded through the application's own
// bridge: endpoints on real UDP ports, their identities, closing and
// releasing them, the forward error correction, and argument buffers the
// library must refuse without crashing.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../../transport/iroh_native_interface.h"
#include "core/base/errors.h"
#include "platform/transport_bridge/main_loop_ports.h"
#include "platform/transport_bridge/native_iroh_bridge.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "test_paths.h"

namespace vessa {
namespace {

using Api = NativeIrohBridgeApi;
using Bytes = std::vector<uint8_t>;

// The library is expected in lib/ next to the test program, so the tests do not depend on the
// working directory.
std::string libraryPath() { return test::programDirectoryPath() + "/lib/" + iroh_native::kLibraryFileName; }

// Copies the integer's bytes as they lie in memory, so on a little-endian machine le32(1000) is E8
// 03 00 00.
std::string le32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
std::string le64(uint64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); }

// A UDP socket the test holds on 127.0.0.1; fd is -1 when the port is taken.
struct LoopbackSocket {
  // Port 0 asks the kernel for any free port, which port() then reports.
  explicit LoopbackSocket(uint16_t asked) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(asked);
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      // Marks the socket as not held, and also keeps the destructor from closing the same
      // descriptor twice.
      fd = -1;
    }
  }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;
  ~LoopbackSocket() {
    if (fd >= 0) close(fd);
  }
  uint16_t port() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
  }
  int fd = -1;
};

// The temporary socket is closed at the end of the expression, so asking does not keep the port
// occupied.
bool portIsFree(uint16_t port) { return LoopbackSocket(port).fd >= 0; }
// The port is let go again before the number is returned, so that the library can bind it.
uint16_t freePort() { return LoopbackSocket(0).port(); }

// Gives an AppError as its kind and message, such as "native-call: the frame is empty", and leaves
// other errors to describeError.
std::string messageOf(const std::exception_ptr& error) {
  const auto* failure = errorAs<AppError>(error);
  return failure ? std::string(failure->kind()) + ": " + failure->message() : describeError(error);
}

class NativeTransportLibraryTest : public test::LoopTest {
 protected:
  void SetUp() override {
    // The list names a single path, so the bridge has no other copy of the library to load.
    bridge = std::make_unique<NativeIrohBridge>(std::vector<std::string>{libraryPath()});
    await(bridge->initialize());
  }
  Api& api() { return bridge->api(); }

 public:
  // The library answers from its own thread, in real time.
  bool waitFor(const std::function<bool()>& condition) {
    // Gives up after 20 seconds and returns false, which the helpers below turn into an exception
    // and the tests into a failed check.
    return test::runUntilRealTime(loop(), clock(), condition, std::chrono::seconds(20));
  }
  // Throws when the time runs out, because the future would hold no value to read then.
  template <class T>
  T settle(Future<T> future) {
    if (!waitFor([&] { return future.isCompleted(); })) throw StateError("the library did not reply");
    return future.value();
  }
  // The reverse of settle, for calls that must fail: it returns the error, and a call that
  // succeeded is recorded as a failure. It is public because the lambdas in the case table call it
  // from outside the fixture.
  template <class T>
  std::exception_ptr failureOfCall(Future<T> future) {
    if (!waitFor([&] { return future.isCompleted(); })) throw StateError("the library did not reply");
    EXPECT_TRUE(future.hasError()) << "the call succeeded";
    return future.error();
  }

 protected:
  // Returns a value, and ASSERT macros work only in functions returning void, so a missing
  // endpoint is reported by an exception that ends the test.
  EndpointHandle startedEndpoint(uint16_t port = 0) {
    const EndpointResult started = settle(api().startEndpoint(3000, port));
    if (!started.endpoint) throw StateError("no endpoint: " + (started.failure ? started.failure->message : ""));
    return *started.endpoint;
  }

  // Counts what an accept stream delivers; the stream must end before the
  // test does, or a late post would reach a loop that is gone.
  struct AcceptWatch {
    int items = 0;
    int errors = 0;
    int done = 0;
    std::optional<StreamSubscription> subscription;
  };
  std::shared_ptr<AcceptWatch> watchAccepts(const EndpointHandle& endpoint) {
    auto watch = std::make_shared<AcceptWatch>();
    // Weak, so the subscription the watch keeps does not keep the watch.
    std::weak_ptr<AcceptWatch> weak = watch;
    // The member pointer chooses which of the three counters goes up. Once the watch is gone the
    // lock fails and the event is ignored.
    auto count = [weak](int AcceptWatch::*counter) {
      if (const auto alive = weak.lock()) ++((*alive).*counter);
    };
    watch->subscription = api().acceptConnections(endpoint).listen(
        [count](const ConnectionResult&) { count(&AcceptWatch::items); },
        [count](std::exception_ptr) { count(&AcceptWatch::errors); }, [count] { count(&AcceptWatch::done); });
    return watch;
  }

  // A member of the derived fixture, so it is destroyed before the base class and its loop.
  std::unique_ptr<NativeIrohBridge> bridge;
};

TEST_F(NativeTransportLibraryTest, loads_through_the_bridge_with_the_same_call_interface) {
  EXPECT_TRUE(bridge->isInitialized());
  // The bridge has loaded this file already, so dlopen returns the same library and only raises
  // its reference count.
  void* file = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(file, nullptr) << dlerror();
  auto hash = reinterpret_cast<IrohNativeInterfaceHashFn>(dlsym(file, iroh_native::kInterfaceHashEntry));
  ASSERT_NE(hash, nullptr);
  // Compares the hash the library exports with the constant compiled into this program, so a
  // library built for a different call interface fails here.
  EXPECT_EQ(hash(), iroh_native::kInterfaceHash);
}

// ---- endpoints ----

enum class PortAsked { any, free, inUse };

struct BindCase {
  const char* name;
  PortAsked asked;
};
// Makes googletest print the case name instead of the raw bytes of the struct.
void PrintTo(const BindCase& c, std::ostream* os) { *os << c.name; }

class EndpointBindTest : public NativeTransportLibraryTest, public ::testing::WithParamInterface<BindCase> {};

TEST_P(EndpointBindTest, binds_the_asked_port_or_reports_why_not_in_the_result) {
  // Declared outside the branch, so that the socket still occupies the port while the library
  // tries to bind it.
  std::optional<LoopbackSocket> holder;
  uint16_t asked = 0;
  if (GetParam().asked == PortAsked::free) asked = freePort();
  if (GetParam().asked == PortAsked::inUse) {
    holder.emplace(0);
    asked = holder->port();
  }
  const EndpointResult started = settle(api().startEndpoint(3000, asked));

  // A port in use is an expected outcome: settle must return normally, with the failure inside the
  // result. Its text has to carry both the system's reason and the port number, so a user can tell
  // which port was taken.
  if (GetParam().asked == PortAsked::inUse) {
    EXPECT_FALSE(started.endpoint);
    ASSERT_TRUE(started.failure);
    EXPECT_EQ(started.failure->kind, TransportErrorKind::udpBlocked);
    EXPECT_NE(started.failure->message.find("Address already in use"), std::string::npos) << started.failure->message;
    EXPECT_NE(started.failure->message.find(std::to_string(asked)), std::string::npos) << started.failure->message;
    EXPECT_FALSE(started.onlineReady);
    return;
  }
  ASSERT_TRUE(started.endpoint) << (started.failure ? started.failure->message : "");
  EXPECT_FALSE(started.failure);
  EXPECT_TRUE(started.onlineReady);
  EXPECT_NE(started.boundPort, 0);
  if (asked != 0) {
    EXPECT_EQ(started.boundPort, asked);
  }
  // Being online comes after binding, so its time cannot be the shorter one.
  EXPECT_GE(started.onlineTimeMicros, started.bindTimeMicros);
  // Really held, and for IPv4 too: the socket is dual-stack.
  EXPECT_FALSE(portIsFree(started.boundPort));
}

// The last argument names each test after its case. googletest allows only letters, digits and
// underscores there, which is why the case names have no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, EndpointBindTest, ::testing::Values(
  BindCase{"port_0_takes_any_free_port", PortAsked::any},
  BindCase{"a_free_port_is_the_port_bound", PortAsked::free},
  BindCase{"a_port_in_use_is_a_failure_not_an_error_reply", PortAsked::inUse}),
  [](const auto& info) { return std::string(info.param.name); });

// Empty text gives no parts at all, so a ticket with nothing after the "@" is caught by the check
// for empty entries.
std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

TEST_F(NativeTransportLibraryTest, identity_is_the_node_key_and_the_ticket_lists_addresses_at_the_bound_port) {
  // Asks for a known port, so that the addresses in the ticket can be checked against it.
  const uint16_t port = freePort();
  const EndpointHandle first = startedEndpoint(port);
  const EndpointHandle second = startedEndpoint();
  const IdentityResult one = settle(api().endpointIdentity(first));
  const IdentityResult other = settle(api().endpointIdentity(second));
  ASSERT_TRUE(one.identity) << (one.failure ? one.failure->message : "");
  ASSERT_TRUE(other.identity);
  EXPECT_FALSE(one.failure);

  const std::string& nodeId = one.identity->nodeId;
  // 64 lowercase hexadecimal digits stand for a key of 32 bytes.
  EXPECT_EQ(nodeId.size(), 64u);
  EXPECT_EQ(nodeId.find_first_not_of("0123456789abcdef"), std::string::npos) << nodeId;
  EXPECT_NE(nodeId, other.identity->nodeId) << "each endpoint has a key of its own";

  const std::string ticket(one.identity->ticket.begin(), one.identity->ticket.end());
  const std::string head = "vlt1:" + nodeId + "@";
  // rfind with position 0 can only match at the very start, which makes this a test for a prefix.
  // The whole form is vlt1:, the node id, @, and then host:port entries separated by commas.
  ASSERT_EQ(ticket.rfind(head, 0), 0u) << ticket;
  const std::vector<std::string> entries = splitOn(ticket.substr(head.size()), ',');
  ASSERT_FALSE(entries.empty()) << ticket;
  for (const std::string& entry : entries) {
    const std::string suffix = ":" + std::to_string(port);
    // Strictly longer than the suffix, so the host before the port is not empty.
    ASSERT_GT(entry.size(), suffix.size()) << entry;
    EXPECT_EQ(entry.substr(entry.size() - suffix.size()), suffix) << entry;
    const std::string host = entry.substr(0, entry.size() - suffix.size());
    // The port suffix has been cut off, so a colon that is left belongs to an IPv6 address. At
    // port 4000 the entry [::1]:4000 leaves [::1], and without the brackets its end could not be
    // told from the port.
    if (host.find(':') != std::string::npos) {
      EXPECT_TRUE(host.front() == '[' && host.back() == ']') << "an IPv6 host goes in brackets: " << entry;
    }
  }
  // Asked again, the same endpoint answers the same.
  EXPECT_EQ(settle(api().endpointIdentity(first)), one);
}

TEST_F(NativeTransportLibraryTest, close_endpoint_ends_its_accept_stream_and_frees_the_port) {
  const uint16_t port = freePort();
  const EndpointHandle endpoint = startedEndpoint(port);
  const std::shared_ptr<AcceptWatch> accepts = watchAccepts(endpoint);

  const OperationResult closed = settle(api().closeEndpoint(endpoint));
  // The message is evaluated only when the check fails, and there is a failure to read in that
  // case.
  EXPECT_FALSE(closed.failure) << closed.failure->message;
  // A closed endpoint ends its stream normally: one done, no error and no connection.
  ASSERT_TRUE(waitFor([&] { return accepts->done == 1; }));
  EXPECT_EQ(accepts->errors, 0);
  EXPECT_EQ(accepts->items, 0);
  // Checked at once and not waited for: when the close has been answered and the stream has ended,
  // the port must already be free.
  EXPECT_TRUE(portIsFree(port));

  // The handle outlives the close; what it is asked afterwards fails in the result.
  const IdentityResult identity = settle(api().endpointIdentity(endpoint));
  EXPECT_FALSE(identity.identity);
  ASSERT_TRUE(identity.failure);
  EXPECT_EQ(identity.failure->kind, TransportErrorKind::transportClosed);
  const std::shared_ptr<AcceptWatch> late = watchAccepts(endpoint);
  // Accepting on a closed endpoint gives a stream that simply ends. The wait also makes sure it
  // has ended before the fixture goes.
  ASSERT_TRUE(waitFor([&] { return late->done == 1; }));
  EXPECT_EQ(late->errors, 0);
}

TEST_F(NativeTransportLibraryTest, calls_give_back_their_reference_and_the_last_holder_letting_go_closes_the_endpoint) {
  const uint16_t port = freePort();
  // In an optional, so that the test can drop its reference in the middle without calling
  // closeEndpoint.
  std::optional<EndpointHandle> held = startedEndpoint(port);
  const std::shared_ptr<AcceptWatch> accepts = watchAccepts(*held);
  // Each call lends the library one reference; given back twice, the
  // endpoint would be gone before the last of these.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(settle(api().endpointIdentity(*held)).identity) << "call " << i;
  }
  EXPECT_FALSE(portIsFree(port));
  // Still open after three calls, so none of them gave back more than it was lent.
  EXPECT_EQ(accepts->done, 0);

  // Nothing asks for a close here. Dropping the last handle has to stop the accept stream and
  // release the socket, and as no reply announces that, both are polled for.
  held.reset();
  // Kept by the library, the socket would stay bound and the stream open.
  EXPECT_TRUE(waitFor([&] { return accepts->done == 1; }));
  EXPECT_EQ(accepts->errors, 0);
  EXPECT_TRUE(waitFor([&] { return portIsFree(port); }));
}

TEST_F(NativeTransportLibraryTest, dial_with_a_malformed_ticket_fails_in_the_result_instead_of_a_made_up_connection) {
  const EndpointHandle endpoint = startedEndpoint();
  // The node id in this ticket is "00", two digits where a real one has 64, so it must be turned
  // down as invalid and not tried as an address.
  const ConnectionResult dialed = settle(api().dial(endpoint, std::string_view("vlt1:00@127.0.0.1:1"), 1000));
  EXPECT_FALSE(dialed.connection);
  EXPECT_FALSE(dialed.remoteNodeId);
  EXPECT_EQ(dialed.state, TransportState::failed);
  ASSERT_TRUE(dialed.failure);
  EXPECT_EQ(dialed.failure->kind, TransportErrorKind::invalidSignal) << dialed.failure->message;
}

// ---- forward error correction ----

Bytes patternedFrame(std::size_t size) {
  Bytes frame(size);
  // The pattern repeats only after 256 bytes, and 1110 is not a multiple of that. The first shard
  // therefore starts with 3 and the second with 93, so shards in the wrong order are noticed.
  for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<uint8_t>(i * 7 + 3);
  return frame;
}

TEST_F(NativeTransportLibraryTest, fec_encodes_full_shards_and_rebuilds_the_frame_without_its_first_shard) {
  const Bytes frame = patternedFrame(2000);
  const std::vector<Bytes> shards = settle(api().videoFecEncode(frame, 20));
  ASSERT_EQ(shards.size(), 3u);  // 2 data shards, 1 parity
  // Every shard has the full size, the last data shard too: it carries the remaining 890 bytes of
  // the frame and 220 more to fill it up.
  for (const Bytes& shard : shards) EXPECT_EQ(shard.size(), 1110u);
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 1110, shards[0].begin()));
  EXPECT_TRUE(std::equal(frame.begin() + 1110, frame.end(), shards[1].begin()));

  // Shard 0 is left out, and shard 1 with parity shard 2 must be enough to rebuild it. The indices
  // say which shards these are, and the length 2000 tells where the frame ends and the filling
  // begins.
  EXPECT_EQ(settle(api().videoFecDecode({shards[1], shards[2]}, {1, 2}, 2000, 20)), frame);
}

struct FecFailureCase {
  const char* name;
  // Takes the fixture and the API as arguments, because the case table is built before any fixture
  // exists.
  std::function<std::exception_ptr(NativeTransportLibraryTest&, Api&)> call;
  std::string text;
};
void PrintTo(const FecFailureCase& c, std::ostream* os) { *os << c.name; }

class FecFailureTest : public NativeTransportLibraryTest, public ::testing::WithParamInterface<FecFailureCase> {};

TEST_P(FecFailureTest, refused_arguments_fail_the_call_with_the_reason_as_text) {
  const std::string message = messageOf(GetParam().call(*this, api()));
  // These calls return plain data with no place for a failure, so a refusal arrives as the error
  // of the future, unlike in the endpoint calls.
  EXPECT_EQ(message.rfind("native-call: ", 0), 0u) << message;
  EXPECT_NE(message.find(GetParam().text), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Cases, FecFailureTest, ::testing::Values(
  FecFailureCase{"parity_percent_other_than_10_20_30",
                 [](NativeTransportLibraryTest& t, Api& api) {
                   // Ten bytes of value 1, a valid frame, so only the percentage can be the reason
                   // for the refusal.
                   return t.failureOfCall(api.videoFecEncode(Bytes(10, 1), 15));
                 },
                 "the parity percent must be 10, 20 or 30, not 15"},
  FecFailureCase{"empty_frame",
                 [](NativeTransportLibraryTest& t, Api& api) {
                   return t.failureOfCall(api.videoFecEncode(Bytes{}, 20));
                 },
                 "the frame is empty"},
  FecFailureCase{"fewer_shards_than_data_shards",
                 [](NativeTransportLibraryTest& t, Api& api) {
                   // A frame of 2000 bytes needs two data shards, and the single parity shard,
                   // index 2, cannot make up for both.
                   return t.failureOfCall(api.videoFecDecode({Bytes(1110)}, {2}, 2000, 20));
                 },
                 "too few shards"},
  FecFailureCase{"a_shard_without_its_index",
                 [](NativeTransportLibraryTest& t, Api& api) {
                   // Two shards would be enough here, but one index leaves the second without a
                   // position.
                   return t.failureOfCall(
                       api.videoFecDecode({Bytes(1110), Bytes(1110)}, {0}, 2000, 20));
                 },
                 "got 2 shards but 1 shard indices"}),
  [](const auto& info) { return std::string(info.param.name); });

// ---- argument buffers the bridge would never send ----

struct MalformedCase {
  const char* name;
  int32_t function;
  // Raw argument bytes as the library reads them. They can contain zeros, so the cases below give
  // the length explicitly for such literals.
  std::string arguments;
  int32_t claimedUsed = -1;  // -1: the real length
};
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class MalformedArgumentsTest : public NativeTransportLibraryTest,
                               public ::testing::WithParamInterface<MalformedCase> {};

// Calls the library's dispatch entry directly, since the bridge would encode these arguments
// correctly. Each case must be answered with a panic reply naming the operation, and a normal call
// afterwards must still succeed.
TEST_P(MalformedArgumentsTest, get_a_panic_reply_and_the_library_keeps_working) {
  const MalformedCase& c = GetParam();
  void* file = dlopen(libraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(file, nullptr) << dlerror();
  auto bufferNew = reinterpret_cast<IrohNativeBufferNewFn>(dlsym(file, iroh_native::kBufferNewEntry));
  auto dispatch = reinterpret_cast<IrohNativeDispatchFn>(dlsym(file, iroh_native::kDispatchEntry));
  ASSERT_TRUE(bufferNew && dispatch);

  std::optional<std::string> reply;
  // The message is only a view, so it is copied into a string that the checks below can read after
  // the callback has returned.
  const int64_t port =
      MainLoopPorts::instance().openOneShot([&](std::string_view message) { reply = std::string(message); });
  // Exactly as large as the bytes, so any read past them is out of bounds.
  const auto size = static_cast<int32_t>(c.arguments.size());
  // The buffer comes from the library's own allocator. A case without arguments still gets one
  // byte of capacity, while its used length stays 0.
  uint8_t* buffer = bufferNew(std::max(size, 1));
  std::memcpy(buffer, c.arguments.data(), c.arguments.size());
  // Capacity and used length are passed separately. In the case that claims 6 the buffer holds
  // only 2 bytes, so the library has to compare the two before it reads.
  dispatch(c.function, port, buffer, std::max(size, 1), c.claimedUsed >= 0 ? c.claimedUsed : size);

  ASSERT_TRUE(waitFor([&] { return reply.has_value(); }));
  ASSERT_FALSE(reply->empty());
  // The reply is one byte for the action, four bytes for the length and then the text.
  EXPECT_EQ(static_cast<uint8_t>((*reply)[0]), static_cast<uint8_t>(ReplyAction::panic));
  uint32_t length = 0;
  ASSERT_GE(reply->size(), 5u);
  // Copied because the length starts at offset 1, where a direct 32-bit read would be misaligned.
  std::memcpy(&length, reply->data() + 1, 4);
  EXPECT_EQ(reply->size(), 5u + length) << "the panic payload is one text";
  EXPECT_NE(reply->find("operation " + std::to_string(c.function)), std::string::npos) << *reply;

  // A frame of one byte makes one data shard, and even at 10 percent there is one parity shard,
  // hence two.
  EXPECT_EQ(settle(api().videoFecEncode(Bytes{1}, 10)).size(), 2u) << "the worker survives";
}

// The lengths lie in different ways. The first case announces 1000 bytes and brings 2. The u16
// list announces 0x40000000 entries of two bytes, which is 0x80000000 bytes and more than a signed
// 32-bit size can hold. B8 0B 00 00 is 3000: the cut-off case stops after three of those bytes,
// and the one with bytes left adds a two-byte port and then 07. The handle 0x1234 was never given
// out by the library.
INSTANTIATE_TEST_SUITE_P(Cases, MalformedArgumentsTest, ::testing::Values(
  MalformedCase{"byte_list_longer_than_the_buffer", Api::kVideoFecEncode, le32(1000) + "ab"},
  MalformedCase{"list_count_no_buffer_could_hold", Api::kVideoFecDecode, le32(0xFFFFFFFFu)},
  MalformedCase{"u16_list_count_past_the_end", Api::kVideoFecDecode, le32(0) + le32(0x40000000u) + "ab"},
  MalformedCase{"number_cut_off", Api::kStartEndpoint, std::string("\xB8\x0B\x00", 3)},
  MalformedCase{"bytes_left_after_the_last_argument", Api::kStartEndpoint,
                std::string("\xB8\x0B\x00\x00\x00\x00\x07", 7)},
  MalformedCase{"used_length_past_the_capacity", Api::kStartEndpoint, std::string("\xB8\x0B", 2), 6},
  MalformedCase{"handle_that_is_no_live_endpoint", Api::kEndpointIdentity, le64(0x1234)},
  MalformedCase{"handle_that_is_no_live_connection", Api::kOpenBi, le64(0x1234)},
  MalformedCase{"handle_that_is_no_live_stream", Api::kWrite, le64(0x1234) + le32(2) + "ab"},
  MalformedCase{"no_such_operation", 22, ""},
  MalformedCase{"operation_zero", 0, ""}),
  [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessa
