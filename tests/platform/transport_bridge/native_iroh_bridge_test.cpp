// The transport bridge against a scripted stand-in library: what each call
// hands over, how replies and stream messages become values and failures,
// and how handle references are counted.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/base/errors.h"
#include "platform/transport_bridge/main_loop_ports.h"
#include "platform/transport_bridge/native_iroh_bridge.h"
#include "support/fake_iroh_library.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using test::FakeLibrary;
using test::Wire;
using test::fake;
using test::fakeWithoutConnectionRefs;
using test::besideTests;

using Api = NativeIrohBridgeApi;
using Bytes = std::vector<uint8_t>;

// Turns pairs of hex digits into bytes and skips spaces between pairs, so "2C01 0A" gives the
// three bytes 2C, 01 and 0A. The digits of one byte must stand together, because the loop steps
// two characters at a time.
std::string hex(const char* digits) {
  std::string out;
  for (const char* p = digits; *p; p += 2) {
    while (*p == ' ') ++p;
    // Trailing spaces bring the inner loop to the terminator; without this the step of two would
    // run past the end of the string.
    if (!*p) break;
    out.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
  }
  return out;
}
// The first byte of a reply or stream message says what follows. 0 is a value, 1 an error, 2 the
// end of a stream and 3 a panic; the cases below expect other numbers to be reported as
// unsupported.
std::string success(const std::string& payload) { return std::string(1, '\0') + payload; }
std::string action(uint8_t value, const std::string& payload = {}) { return std::string(1, char(value)) + payload; }

constexpr uint64_t kEndpointAddress = 0x1000;
constexpr uint64_t kConnectionAddress = 0x2000;
constexpr uint64_t kStreamAddress = 0xF000000000000001ull;  // above the signed range: kept whole

// The fields in wire order: a present endpoint, no failure, the bound port, the bind time, the
// online time and the online flag.
std::string endpointReply(uint64_t address) {
  return success(
      Wire().present().handle(address).absent().num<uint16_t>(54001).num<uint64_t>(5).num<uint64_t>(6).u8(1));
}
// A present handle, a present peer text, the state as a position in its enumeration, no failure,
// then three 64-bit numbers. The order has to match the dial decoder, as nothing on the wire names
// a field.
std::string connectionReply(uint64_t address) {
  return success(Wire()
                     .present()
                     .handle(address)
                     .present()
                     .text("peer")
                     .num<int32_t>(2)
                     .absent()
                     .num<uint64_t>(1)
                     .num<uint64_t>(2)
                     .num<uint64_t>(3));
}
// A present stream handle followed by no failure.
std::string streamReply(uint64_t address) { return success(Wire().present().handle(address).absent()); }

// Gives each test a freshly reset fake library and a new bridge that has finished loading. The
// helpers below make handles through real calls, so they add to the dispatch count and leave their
// replies scripted.
class NativeIrohBridgeTest : public test::LoopTest {
 protected:
  void SetUp() override {
    // The reset comes before the bridge loads the library, so counts and scripted replies from an
    // earlier test cannot leak into this one.
    fake().reset();
    bridge = std::make_unique<NativeIrohBridge>(std::vector<std::string>{fake().path});
    await(bridge->initialize());
  }
  Api& api() { return bridge->api(); }

  // Scripts the reply first and then makes the call that reads it. The optional is dereferenced
  // without a check, which holds because endpointReply marks its handle as present.
  EndpointHandle endpoint(uint64_t address = kEndpointAddress) {
    fake().reply(Api::kStartEndpoint, endpointReply(address));
    return *await(api().startEndpoint(0, 0)).endpoint;
  }
  // Dialling needs an endpoint, so this makes one of its own and dispatches twice. That endpoint
  // goes out of scope on return while the connection lives on.
  ConnectionHandle connection(uint64_t address = kConnectionAddress) {
    const EndpointHandle from = endpoint();
    fake().reply(Api::kDial, connectionReply(address));
    return *await(api().dial(from, std::string_view("ticket"), 1000)).connection;
  }
  // Goes through connection(), so one stream costs three dispatches: start the endpoint, dial,
  // open.
  BiStreamHandle stream(uint64_t address = kStreamAddress) {
    const ConnectionHandle on = connection();
    fake().reply(Api::kOpenBi, streamReply(address));
    return *await(api().openBi(on)).stream;
  }

  // Held by pointer because it can be built only in SetUp, after the fake has been reset.
  std::unique_ptr<NativeIrohBridge> bridge;
};

// ---- what a call hands over ----

struct Handles {
  // Live handles for a case to draw on. They are made inside the test and passed in, because the
  // parameter table is built before a bridge exists that could supply them.
  EndpointHandle endpoint;
  ConnectionHandle connection;
  BiStreamHandle stream;
};

struct ArgumentCase {
  const char* name;
  int32_t function;
  // Receives the api and handles when the test runs, for the same reason that the handles are not
  // captured in the table.
  std::function<void(Api&, const Handles&)> invoke;
  // The used bytes, given the sink port of a stream call.
  std::function<std::string(int64_t sinkPort)> expected;
  // The exact buffer size expected for the call; nullopt leaves only the general check that the
  // capacity covers the used bytes.
  std::optional<int32_t> capacity;
};
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

// A handle is passed as its bare 64-bit address, eight bytes with no length or type in front.
std::string handleArg(uint64_t address) { return Wire().num(address); }
// The port is written as decimal text, so port 12 is sent as the characters 1 and 2 and not as a
// raw integer.
std::string sinkArg(int64_t port) { return Wire().text(std::to_string(port)); }

// Builds a case for a call whose single argument is a handle. The closures capture by value
// because they outlive this function's parameters.
template <class Call>
ArgumentCase handleOnly(const char* name, int32_t function, uint64_t address, Call call) {
  return {name, function, [call](Api& api, const Handles& h) { call(api, h); },
          [address](int64_t) { return handleArg(address); }, std::nullopt};
}
// Builds a case for a call that returns a stream: the handle comes first and then the sink port.
// The stream is dropped without a listener, so the case also shows that the call is dispatched at
// once and does not wait for one.
template <class Call>
ArgumentCase streamOf(const char* name, int32_t function, uint64_t address, Call call) {
  return {name, function, [call](Api& api, const Handles& h) { (void)call(api, h); },
          [address](int64_t port) { return handleArg(address) + sinkArg(port); }, std::nullopt};
}

// The fixture already has a base of its own, so the parameter comes in through WithParamInterface
// instead of TestWithParam.
class NativeIrohArgumentTest : public NativeIrohBridgeTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(NativeIrohArgumentTest, hands_over_the_function_number_and_arguments_in_table_order) {
  // The three helpers dispatch 1, 2 and 3 times, six in all, which is why the count below is taken
  // after them. They use their default addresses, the same constants the table expects.
  const Handles handles{endpoint(), connection(), stream()};
  const int32_t before = fake().dispatchCount();
  GetParam().invoke(api(), handles);
  // Stops the test if nothing was dispatched, since lastCall would then describe the set-up's
  // openBi and the checks below would compare the wrong call.
  ASSERT_EQ(fake().dispatchCount(), before + 1);
  const FakeLibrary::Call call = fake().lastCall();
  EXPECT_EQ(call.function, GetParam().function);
  // The sink port is chosen while the test runs, so the expected bytes are worked out from the
  // port found in the call itself.
  EXPECT_EQ(call.bytes, GetParam().expected(call.sinkPort));
  if (GetParam().capacity) {
    EXPECT_EQ(call.capacity, *GetParam().capacity);
  }
  EXPECT_GE(call.capacity, call.used);
}

// The bytes are little-endian: 3000 is 0x0BB8 and is sent as B8 0B 00 00, and 300 is 0x012C, of
// which a byte list keeps 2C. The capacities show the buffer doubling from 8: write uses 8 + 4 + 2
// = 14 bytes and gets 16, and the FEC decode case uses 27 and gets 32. A list of lists starts with
// its count, and each inner list has a length of its own, even an empty one.
INSTANTIATE_TEST_SUITE_P(Cases, NativeIrohArgumentTest, ::testing::Values(
  ArgumentCase{"start_endpoint_timeout_before_port", Api::kStartEndpoint,
               [](Api& api, const Handles&) { api.startEndpoint(3000, 0); },
               [](int64_t) { return hex("B80B0000 0000"); }, 8},
  ArgumentCase{"empty_byte_list_is_four_zero_bytes", Api::kVideoFecEncode,
               [](Api& api, const Handles&) { api.videoFecEncode(Bytes{}, 20); },
               [](int64_t) { return hex("00000000 14"); }, 8},
  ArgumentCase{"integer_list_keeps_the_low_8_bits", Api::kVideoFecEncode,
               [](Api& api, const Handles&) { api.videoFecEncode(std::vector<int>{300, 1}, 10); },
               [](int64_t) { return hex("02000000 2C01 0A"); }, 8},
  ArgumentCase{"fec_decode_lists_then_length_then_parity", Api::kVideoFecDecode,
               [](Api& api, const Handles&) { api.videoFecDecode({{1, 2}, {}}, {70000, 1}, 2220, 30); },
               // 70000 keeps its low 16 bits, 0x1170; 2220 is 0x08AC.
               [](int64_t) { return hex("02000000 02000000 0102 00000000 02000000 7011 0100 AC080000 1E"); },
               32},
  ArgumentCase{"write_grows_the_buffer_to_twice", Api::kWrite,
               [](Api& api, const Handles& h) { api.write(h.stream, std::string_view("hi")); },
               [](int64_t) { return handleArg(kStreamAddress) + hex("02000000 6869"); }, 16},
  ArgumentCase{"allow_relay_fallback_flag", Api::kAllowRelayFallback,
               [](Api& api, const Handles& h) { api.allowRelayFallback(h.connection, true); },
               [](int64_t) { return handleArg(kConnectionAddress) + hex("01"); }, std::nullopt},
  ArgumentCase{"dial_ticket_then_timeout", Api::kDial,
               [](Api& api, const Handles& h) { api.dial(h.endpoint, std::string_view("t"), 5000); },
               [](int64_t) { return handleArg(kEndpointAddress) + hex("01000000 74 88130000"); }, std::nullopt},
  ArgumentCase{"send_datagram_payload", Api::kSendDatagram,
               [](Api& api, const Handles& h) { api.sendDatagram(h.connection, Bytes{0xFF}); },
               [](int64_t) { return handleArg(kConnectionAddress) + hex("01000000 FF"); }, std::nullopt},
  handleOnly("accept_bi", Api::kAcceptBi, kConnectionAddress,
             [](Api& a, const Handles& h) { a.acceptBi(h.connection); }),
  handleOnly("close_connection", Api::kCloseConnection, kConnectionAddress,
             [](Api& a, const Handles& h) { a.closeConnection(h.connection); }),
  handleOnly("close_endpoint", Api::kCloseEndpoint, kEndpointAddress,
             [](Api& a, const Handles& h) { a.closeEndpoint(h.endpoint); }),
  handleOnly("close_stream", Api::kCloseStream, kStreamAddress,
             [](Api& a, const Handles& h) { a.closeStream(h.stream); }),
  handleOnly("datagram_status", Api::kDatagramStatus, kConnectionAddress,
             [](Api& a, const Handles& h) { a.datagramStatus(h.connection); }),
  handleOnly("destroy_stream", Api::kDestroyStream, kStreamAddress,
             [](Api& a, const Handles& h) { a.destroyStream(h.stream); }),
  handleOnly("endpoint_identity", Api::kEndpointIdentity, kEndpointAddress,
             [](Api& a, const Handles& h) { a.endpointIdentity(h.endpoint); }),
  handleOnly("finish", Api::kFinish, kStreamAddress, [](Api& a, const Handles& h) { a.finish(h.stream); }),
  handleOnly("grant_read", Api::kGrantRead, kStreamAddress, [](Api& a, const Handles& h) { a.grantRead(h.stream); }),
  handleOnly("open_bi", Api::kOpenBi, kConnectionAddress, [](Api& a, const Handles& h) { a.openBi(h.connection); }),
  streamOf("accept_connections", Api::kAcceptConnections, kEndpointAddress,
           [](Api& a, const Handles& h) { return a.acceptConnections(h.endpoint); }),
  streamOf("connection_events", Api::kConnectionEvents, kConnectionAddress,
           [](Api& a, const Handles& h) { return a.connectionEvents(h.connection); }),
  streamOf("read_bytes", Api::kReadBytes, kStreamAddress,
           [](Api& a, const Handles& h) { return a.readBytes(h.stream); }),
  streamOf("read_datagrams", Api::kReadDatagrams, kConnectionAddress,
           [](Api& a, const Handles& h) { return a.readDatagrams(h.connection); })),
  [](const auto& info) { return std::string(info.param.name); });

// The numbers count from 1, so acceptBi is 1 and write is 21. A new operation in the middle of the
// alphabet moves the numbers of those after it, and the constants and the native library then have
// to change together.
TEST(NativeIrohFunctionNumbers, are_the_alphabetical_positions_of_the_operation_names) {
  const std::vector<std::pair<const char*, int32_t>> names = {
      {"acceptBi", Api::kAcceptBi}, {"acceptConnections", Api::kAcceptConnections},
      {"allowRelayFallback", Api::kAllowRelayFallback}, {"closeConnection", Api::kCloseConnection},
      {"closeEndpoint", Api::kCloseEndpoint}, {"closeStream", Api::kCloseStream},
      {"connectionEvents", Api::kConnectionEvents}, {"datagramStatus", Api::kDatagramStatus},
      {"destroyStream", Api::kDestroyStream}, {"dial", Api::kDial}, {"endpointIdentity", Api::kEndpointIdentity},
      {"finish", Api::kFinish}, {"grantRead", Api::kGrantRead}, {"openBi", Api::kOpenBi},
      {"readBytes", Api::kReadBytes}, {"readDatagrams", Api::kReadDatagrams},
      {"sendDatagram", Api::kSendDatagram}, {"startEndpoint", Api::kStartEndpoint},
      {"videoFecDecode", Api::kVideoFecDecode}, {"videoFecEncode", Api::kVideoFecEncode}, {"write", Api::kWrite}};
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i].second, static_cast<int32_t>(i + 1)) << names[i].first;
    if (i > 0) {
      // Checks the table itself, so a name put in the wrong place or entered twice is caught. The
      // conversion to strings matters: comparing the char pointers would compare addresses.
      EXPECT_LT(std::string(names[i - 1].first), std::string(names[i].first));
    }
  }
}

// ---- replies ----

TEST_F(NativeIrohBridgeTest, success_replies_decode_every_field_in_wire_order) {
  // No endpoint, then a failure whose kind is sent as position 6. The largest 64-bit value and the
  // flag byte 2 are chosen to test the edges of their decoders.
  fake().reply(Api::kStartEndpoint, success(Wire()
                                                .absent()
                                                .present()
                                                .num<int32_t>(6)
                                                .text("udp blocked")
                                                .num<uint16_t>(54001)
                                                .num<uint64_t>(~0ull)  // clamped to the signed top
                                                .num<uint64_t>(7)
                                                .u8(2)));  // any non-zero byte is true
  const EndpointResult started = await(api().startEndpoint(3000, 0));
  EXPECT_FALSE(started.endpoint);
  EXPECT_EQ(started.failure, (TransportFailure{TransportErrorKind::udpBlocked, "udp blocked"}));
  EXPECT_EQ(started.boundPort, 54001);
  // The wire value is 2^64 - 1, which a plain cast to a signed number would turn into -1, a
  // negative duration.
  EXPECT_EQ(started.bindTimeMicros, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(started.onlineTimeMicros, 7);
  EXPECT_TRUE(started.onlineReady);

  const EndpointHandle from = endpoint();
  // One presence byte covers both texts of the identity. The second text becomes a byte list in
  // the value, while the first stays a string.
  fake().reply(Api::kEndpointIdentity, success(Wire().present().text("node").text("tkt").absent()));
  EXPECT_EQ(await(api().endpointIdentity(from)),
            (IdentityResult{EndpointIdentityValue{"node", Bytes{'t', 'k', 't'}}, std::nullopt}));

  const ConnectionHandle conn = connection();
  // Two 32-bit numbers come before a 64-bit one. They all differ, so swapping two fields or
  // reading one at the wrong width would show.
  fake().reply(Api::kDatagramStatus, success(Wire().num<uint32_t>(1200).num<uint32_t>(3).num<uint64_t>(9).absent()));
  EXPECT_EQ(await(api().datagramStatus(conn)), (DatagramStatus{1200, 3, 9, std::nullopt}));

  // Neither a handle nor a peer text, then state position 4, which is failed, and a failure of
  // kind position 5, which is pathTimeout. The three closing numbers differ so that their order is
  // tested too.
  fake().reply(Api::kDial, success(Wire()
                                       .absent()
                                       .absent()
                                       .num<int32_t>(4)
                                       .present()
                                       .num<int32_t>(5)
                                       .text("slow")
                                       .num<uint64_t>(10)
                                       .num<uint64_t>(20)
                                       .num<uint64_t>(30)));
  EXPECT_EQ(await(api().dial(from, std::string_view("t"), 1)),
            (ConnectionResult{std::nullopt, std::nullopt, TransportState::failed,
                              TransportFailure{TransportErrorKind::pathTimeout, "slow"}, 10, 20, 30}));

  // The count 2 is followed by two byte lists with their own lengths. The empty second one has to
  // stay in the result as an empty entry.
  fake().reply(Api::kVideoFecEncode, success(Wire().num<int32_t>(2).text("ab").text("")));
  EXPECT_EQ(await(api().videoFecEncode(Bytes{1}, 10)), (std::vector<Bytes>{{'a', 'b'}, {}}));
}

struct FailureCase {
  const char* name;
  int32_t function;
  std::string reply;
  // Compared in full, unlike the message, of which a part is enough.
  std::string kind;     // AppError::kind() of the failure
  std::string message;  // a part of the message
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class NativeIrohFailureTest : public NativeIrohBridgeTest, public ::testing::WithParamInterface<FailureCase> {};

// Each case calls write (no error payload), videoFecEncode (text error
// payload) or dial (a reply with a text field).
TEST_P(NativeIrohFailureTest, fails_the_call_with_the_reply_s_failure) {
  const FailureCase& c = GetParam();
  // The handles come before the scripted reply on purpose: the helpers dial with replies of their
  // own, so a dial case scripted earlier would be overwritten or used up by the set-up.
  const BiStreamHandle on = stream();
  const EndpointHandle from = endpoint();
  fake().reply(c.function, c.reply);
  std::exception_ptr error;
  // One of the three branches runs for a case. A case for another function needs a branch of its
  // own here, or no call is made and there is no failure to inspect.
  if (c.function == Api::kWrite) error = failureOf(api().write(on, Bytes{1}));
  if (c.function == Api::kVideoFecEncode) error = failureOf(api().videoFecEncode(Bytes{1}, 10));
  if (c.function == Api::kDial) error = failureOf(api().dial(from, std::string_view("t"), 1));
  const auto* failure = errorAs<AppError>(error);
  // The lines below dereference the pointer, so the test has to stop here when the error is
  // missing or of another type.
  ASSERT_NE(failure, nullptr) << describeError(error);
  EXPECT_EQ(std::string(failure->kind()), c.kind);
  EXPECT_NE(failure->message().find(c.message), std::string::npos) << failure->message();
}

// The raw reply is shown with its action byte, so 1 followed by 07 07 appears as [1, 7, 7]. In the
// UTF-8 case the fields around the bad text are well formed, which leaves the text as the one
// cause. The reply that ends early has its presence byte and a four-byte kind, but nothing where
// the length of the message should be. Position 10 is refused before a value is made from it.
INSTANTIATE_TEST_SUITE_P(Cases, NativeIrohFailureTest, ::testing::Values(
  FailureCase{"unknown_action_is_named", Api::kWrite, action(5), "unsupported", "action 5"},
  FailureCase{"error_without_payload_shows_the_raw_reply", Api::kWrite, action(1, hex("0707")), "native-call",
              "without an error payload: [1, 7, 7]"},
  FailureCase{"fec_error_carries_its_text", Api::kVideoFecEncode, action(1, Wire().text("frame too big")),
              "native-call", "frame too big"},
  FailureCase{"panic_carries_its_text", Api::kWrite, action(3, Wire().text("boom")), "native-panic", "boom"},
  FailureCase{"close_stream_on_a_reply_port", Api::kWrite, action(2), "native-stream-closed", "closed"},
  FailureCase{"malformed_utf8_fails_the_whole_reply", Api::kDial,
              success(Wire().absent().present().text("\xC0\xAF").num<int32_t>(0).absent().num<uint64_t>(0)
                          .num<uint64_t>(0).num<uint64_t>(0)),
              "format", "UTF-8"},
  FailureCase{"payload_ending_early", Api::kWrite, success(hex("01 05000000")), "invalid-data", "ends early"},
  FailureCase{"empty_reply", Api::kWrite, std::string(), "invalid-data", "ends early"},
  FailureCase{"enumeration_past_its_last_position", Api::kWrite,
              success(Wire().present().num<int32_t>(10).text("x")), "invalid-data", "TransportErrorKind position 10"}),
  [](const auto& info) { return std::string(info.param.name); });

// ---- streams ----

struct StreamCase {
  const char* name;
  std::vector<std::string> messages;  // posted to the sink port, in order
  std::vector<Bytes> items;
  // Compared with the error's kind. Cases that set it still expect the stream to be done
  // afterwards.
  std::string errorKind;  // empty: the stream ends without an error
};
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class NativeIrohStreamTest : public NativeIrohBridgeTest, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(NativeIrohStreamTest, delivers_buffered_items_in_order_then_at_most_one_error_then_done) {
  const StreamCase& c = GetParam();
  const BiStreamHandle on = stream();
  // Queued under the function number before the call, because the sink port they are posted to
  // does not exist until readBytes has chosen it.
  for (const std::string& message : c.messages) fake().streamItem(Api::kReadBytes, message);
  Stream<Bytes> chunks = api().readBytes(on);
  // Taken straight after the call, as lastCall describes the latest dispatch and another call
  // would replace it.
  const int64_t port = fake().lastCall().sinkPort;
  runUntilIdle();  // every message arrives before anybody listens

  std::vector<Bytes> items;
  std::vector<std::string> errors;
  int done = 0;
  auto subscription = chunks.listen([&](const Bytes& item) { items.push_back(item); },
                                    [&](std::exception_ptr error) {
                                      // An error outside the AppError family is recorded as
                                      // "other". It then fails the comparison below with a
                                      // readable value instead of dereferencing null.
                                      const auto* failure = errorAs<AppError>(error);
                                      errors.push_back(failure ? std::string(failure->kind()) : "other");
                                    },
                                    [&] { ++done; });
  runUntilIdle();
  EXPECT_EQ(items, c.items);
  // Compares whole lists, so a second error event fails the test just as a missing one does.
  EXPECT_EQ(errors, c.errorKind.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.errorKind});
  // Done has to come once, after an error as well as after a normal end.
  EXPECT_EQ(done, 1);
  // An ended stream's port refuses later posts, which tells the library.
  EXPECT_FALSE(fake().postTo(port, success(Wire().text("late"))));
}

// In the first two cases a further item, "b" or "d", follows the message that ends the stream. It
// is missing from the expected items, which shows that nothing is delivered after the end.
INSTANTIATE_TEST_SUITE_P(Cases, NativeIrohStreamTest, ::testing::Values(
  StreamCase{"error_gives_one_error_event_then_done",
             {success(Wire().text("a")), action(1, Wire().text("reset by peer")), success(Wire().text("b"))},
             {{'a'}}, "native-call"},
  StreamCase{"close_stream_ends_without_error",
             {success(Wire().text("a")), success(Wire().text("bc")), action(2), success(Wire().text("d"))},
             {{'a'}, {'b', 'c'}}, ""},
  StreamCase{"panic_gives_an_error_event_then_done", {action(3, Wire().text("boom"))}, {}, "native-panic"},
  StreamCase{"unknown_action_gives_an_error_event_then_done", {action(9)}, {}, "unsupported"}),
  [](const auto& info) { return std::string(info.param.name); });

TEST_F(NativeIrohBridgeTest, cancelling_a_stream_closes_its_port) {
  const ConnectionHandle on = connection();
  std::vector<TransportState> states;
  // An item of this stream is a bare 32-bit state position; position 1 arrives as relayedPending.
  auto subscription = api().connectionEvents(on).listen([&](const TransportState& s) { states.push_back(s); });
  const int64_t port = fake().lastCall().sinkPort;
  // The post is accepted while the port is open, but the listener runs only when the loop does,
  // hence the run before the states are compared.
  EXPECT_TRUE(fake().postTo(port, success(Wire().num<int32_t>(1))));
  runUntilIdle();
  EXPECT_EQ(states, std::vector<TransportState>{TransportState::relayedPending});
  subscription.cancel();
  // Checked without running the loop, so the port has to close inside cancel() and not in a later
  // event. The library learns from the refused post that it should stop.
  EXPECT_FALSE(fake().postTo(port, success(Wire().num<int32_t>(2))));
  // Asks the bridge's own port table as well, so that the result does not rest on the fake's
  // answer alone.
  EXPECT_FALSE(MainLoopPorts::instance().isOpen(port));
}

// ---- handles ----

TEST_F(NativeIrohBridgeTest, a_handle_is_retained_once_per_call_and_released_once_after_its_last_holder) {
  // Kept in an optional so that the test can end this holder's life at a chosen line. The unusual
  // address keeps its counts apart from those of other handles.
  std::optional<ConnectionHandle> held = connection(0x77);
  // The first argument picks retains (1) or releases (0), the second the handle type (1 for
  // connections). Receiving a handle in a reply adds no retain, since the reply already hands over
  // one reference.
  EXPECT_EQ(fake().refCount(1, 1, 0x77), 0);
  api().closeConnection(*held);
  api().datagramStatus(*held);
  // The two calls above give two retains. They are not awaited, so the retain has to happen while
  // the call is being made and not when its reply comes.
  EXPECT_EQ(fake().refCount(1, 1, 0x77), 2);

  // Copying the handle shares the one reference that came with the reply.
  std::optional<ConnectionHandle> copy = held;
  held.reset();
  // Lets queued work finish first, so that a release put off to the loop would be seen by the next
  // check.
  runUntilIdle();
  EXPECT_EQ(fake().refCount(0, 1, 0x77), 0);  // a copy still holds the reference
  copy.reset();
  // The loop is not run here: the release has to come as soon as the last holder goes, and once
  // only.
  EXPECT_EQ(fake().refCount(0, 1, 0x77), 1);
  EXPECT_EQ(fake().refCount(0, 0, 0x77), 0);  // released as a connection, not another type
}

TEST_F(NativeIrohBridgeTest, a_reply_that_fails_after_its_handle_still_releases_the_handle) {
  // The handle is read first, and the failure text after it is the byte FF, which is not valid
  // UTF-8. Decoding therefore breaks off when it already owns the handle at 0x99.
  fake().reply(Api::kOpenBi, success(Wire().present().handle(0x99).present().num<int32_t>(0).text("\xFF")));
  // This scripts the replies for starting an endpoint and for dialling, so the openBi reply set
  // above is left in place.
  const ConnectionHandle conn = connection();
  EXPECT_TRUE(failureOf(api().openBi(conn)));
  // Type 2 is the stream. A count of 0 would be a leaked reference and 2 a double release.
  EXPECT_EQ(fake().refCount(0, 2, 0x99), 1);
}

TEST_F(NativeIrohBridgeTest, records_compare_handles_by_identity_and_hash_alike_when_equal) {
  const EndpointHandle first = endpoint(0x55);
  // A second reply with the same address brings a reference of its own, so the two handles are
  // different although their addresses match.
  const EndpointHandle sameAddressAgain = endpoint(0x55);
  // The other fields are the same in all three records, which leaves the handle as the one thing
  // that can tell them apart.
  const EndpointResult a{first, std::nullopt, 1, 2, 3, true};
  const EndpointResult copy = a;
  const EndpointResult other{sameAddressAgain, std::nullopt, 1, 2, 3, true};
  EXPECT_EQ(a, copy);
  EXPECT_EQ(std::hash<EndpointResult>()(a), std::hash<EndpointResult>()(copy));
  EXPECT_NE(a, other);
  const std::unordered_set<EndpointResult> set{a, copy, other};
  // The copy falls together with the first record and the other one stays separate. This needs
  // equality and the hash to agree.
  EXPECT_EQ(set.size(), 2u);
  // The kind is the same in both, so this shows that the message takes part in the comparison.
  EXPECT_NE((TransportFailure{TransportErrorKind::unknown, "x"}), (TransportFailure{TransportErrorKind::unknown, "y"}));
}

// ---- loading ----

class NativeIrohLoadTest : public test::LoopTest {
 protected:
  // Resets both fake libraries but makes no bridge, because these tests need to choose the paths
  // and watch the loading themselves.
  void SetUp() override {
    fake().reset();
    fakeWithoutConnectionRefs().reset();
  }
};

// Puts the error's kind in front of its message, so one string shows both and a test can look for
// "state: " at the start.
std::string messageOf(const std::exception_ptr& error) {
  const auto* failure = errorAs<AppError>(error);
  return failure ? std::string(failure->kind()) + ": " + failure->message() : describeError(error);
}

TEST_F(NativeIrohLoadTest, a_call_before_initialisation_fails_and_dispatches_nothing) {
  NativeIrohBridge bridge({fake().path});
  EXPECT_THROW(bridge.api(), StateError);
  // Shows that the call was refused in the bridge and did not reach the library.
  EXPECT_EQ(fake().dispatchCount(), 0);
}

TEST_F(NativeIrohLoadTest, a_wrong_interface_hash_fails_showing_both_values_and_a_later_attempt_may_succeed) {
  // The hash is changed before loading, because it is compared during initialize(). The check
  // keeps the bridge from calling a library whose functions or layouts differ from its own.
  fake().setInterfaceHash(12345);
  NativeIrohBridge bridge({fake().path});
  const std::string message = messageOf(failureOf(bridge.initialize()));
  EXPECT_NE(message.find("state: "), std::string::npos) << message;
  EXPECT_NE(message.find("12345"), std::string::npos) << message;
  EXPECT_NE(message.find(std::to_string(NativeIrohBridge::expectedInterfaceHash())), std::string::npos) << message;
  EXPECT_FALSE(bridge.isInitialized());
  // A failed attempt must leave the bridge as closed to calls as one that was not initialised.
  EXPECT_THROW(bridge.api(), StateError);
  EXPECT_EQ(fake().dispatchCount(), 0);

  // Puts the fake back to a hash the bridge accepts, and the same bridge object can then load. A
  // failed attempt is not remembered as final.
  fake().reset();
  await(bridge.initialize());
  EXPECT_TRUE(bridge.isInitialized());
  // A rfind limited to position 0 asks whether the message starts with the text. Once loading has
  // succeeded, a further initialize() fails with a state error.
  EXPECT_EQ(messageOf(failureOf(bridge.initialize())).rfind("state: ", 0), 0u);
}

TEST_F(NativeIrohLoadTest, a_missing_library_fails_with_the_loader_s_message) {
  const std::string missing = besideTests("no-such-dir/libvessalink_iroh_native.so");
  NativeIrohBridge bridge({missing});
  const std::string message = messageOf(failureOf(bridge.initialize()));
  // The path has to appear in the message, since without it nobody could tell which file the
  // loader was looking for.
  EXPECT_NE(message.find(missing), std::string::npos) << message;
  EXPECT_FALSE(bridge.isInitialized());
}

TEST_F(NativeIrohLoadTest, a_missing_entry_point_is_named_when_first_needed) {
  // Loading succeeds although this library lacks two entry points, which shows that they are
  // looked up on first use and not during initialisation.
  NativeIrohBridge bridge({fakeWithoutConnectionRefs().path});
  await(bridge.initialize());
  FakeLibrary& lib = fakeWithoutConnectionRefs();
  // Endpoints still work: only the connection's entry points are missing.
  lib.reply(Api::kStartEndpoint, endpointReply(0x10));
  const EndpointHandle from = *await(bridge.api().startEndpoint(0, 0)).endpoint;

  // A release shows up missing when a connection arrives in a reply...
  lib.reply(Api::kDial, connectionReply(0x20));
  // The release function is needed as soon as a connection handle is taken from a reply, because
  // the handle must be able to give its reference back later. The call fails here and no handle
  // comes out of it.
  const std::string message = messageOf(failureOf(bridge.api().dial(from, std::string_view("t"), 1)));
  EXPECT_NE(message.find("iroh_native_release_ConnectionHandle"), std::string::npos) << message;
  EXPECT_NE(message.find("not loaded correctly"), std::string::npos) << message;
  // The path names the library that was opened, which matters when a bridge has several places to
  // try.
  EXPECT_NE(message.find("by open(" + lib.path + ")"), std::string::npos) << message;

  // ...a retain when a connection is passed to a call, which then goes nowhere.
  NativeIrohBridge complete({fake().path});
  await(complete.initialize());
  fake().reply(Api::kStartEndpoint, endpointReply(0x30));
  // The incomplete library cannot give out a connection, so a second bridge on the complete one
  // has to supply it.
  const EndpointHandle elsewhere = *await(complete.api().startEndpoint(0, 0)).endpoint;
  fake().reply(Api::kDial, connectionReply(0x40));
  const ConnectionHandle connection = *await(complete.api().dial(elsewhere, std::string_view("t"), 1)).connection;
  // Read just before the failing call, so the comparison below covers that call alone.
  const int32_t dispatched = lib.dispatchCount();
  const std::string retainMessage = messageOf(failureOf(bridge.api().closeConnection(connection)));
  EXPECT_NE(retainMessage.find("iroh_native_retain_ConnectionHandle"), std::string::npos) << retainMessage;
  // The retain comes before the dispatch. If the order were reversed, the library could be working
  // on a connection that nobody had retained for it.
  EXPECT_EQ(lib.dispatchCount(), dispatched);
}

TEST_F(NativeIrohLoadTest, the_process_asks_for_one_shutdown_cleanup_across_bridges) {
  // Another bridge of this test process may have registered it already.
  const bool registeredBefore = NativeShutdownCleanup::isRegistered();
  // The two libraries are added together because the test is about one request per process,
  // whichever of them receives it.
  const int32_t hooksBefore = fake().shutdownHookCalls() + fakeWithoutConnectionRefs().shutdownHookCalls();
  NativeIrohBridge first({fake().path});
  NativeIrohBridge second({fakeWithoutConnectionRefs().path});
  await(first.initialize());
  await(second.initialize());
  EXPECT_TRUE(NativeShutdownCleanup::isRegistered());
  // If another test has already registered the cleanup, neither bridge may ask again and the
  // difference is 0. Otherwise one of the two asks and the difference is 1.
  EXPECT_EQ(fake().shutdownHookCalls() + fakeWithoutConnectionRefs().shutdownHookCalls() - hooksBefore,
            registeredBefore ? 0 : 1);
  // False means that the callback was not taken, because a registration already stands.
  EXPECT_FALSE(NativeShutdownCleanup::registerOnce([] {}));
}

}  // namespace
}  // namespace vessa
