// The QUIC byte socket over the transport and the scripted stand-in
// library, on the virtual clock: the dial and accept budgets, the node id
// check, the stream preface, read credit, path states (also those the real
// library never produces), writes and flush, the once-only closes, the
// dial token, and the video datagram link.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "platform/transport_bridge/native_iroh_bridge.h"
#include "services/connection/dial_cancellation.h"
#include "services/connection/iroh_bridge_transport.h"
#include "services/connection/iroh_ssh_socket.h"
#include "services/virtual_display/vd_datagram_link.h"
#include "support/fake_iroh_library.h"
#include "support/loop_test.h"
#include "support/real_time_run.h"
#include "support/real_iroh_library.h"
#include "test_paths.h"
#include "../../../transport/iroh_native_interface.h"

namespace vessa {
namespace {

using test::fake;
using test::Wire;
using Api = NativeIrohBridgeApi;
using Kind = IrohTransportErrorKind;

constexpr int32_t kStarting = 0, kRelayed = 1, kDirect = 2, kClosedState = 3;
const std::string kNode = "k3n0de";

std::string success(const std::string& payload = {}) { return std::string(1, '\0') + payload; }
std::string streamEnd() { return std::string(1, '\x02'); }
std::string okResult() { return success(Wire().absent()); }
std::string failedResult(int32_t kind, const std::string& message) {
  return success(Wire().present().num<int32_t>(kind).text(message));
}

// What an error says: the transport's kind and message, or its text.
struct Said {
  std::optional<Kind> kind;
  std::string message;
};
Said said(const std::exception_ptr& error) {
  if (const auto* transport = errorAs<IrohTransportException>(error)) {
    return {transport->failure().kind, transport->failure().message};
  }
  return {std::nullopt, errorMessage(error)};
}

class IrohSshSocketTest : public test::LoopTest {
 protected:
  void SetUp() override {
    fake().reset();
    bridge_ = std::make_unique<NativeIrohBridge>(std::vector<std::string>{fake().path});
    await(bridge_->initialize());
    transport_ = std::make_shared<IrohBridgeTransport>(&bridge_->api());
  }

  static std::string endpointReply() {
    return success(
        Wire().present().handle(0x1000).absent().num<uint16_t>(0).num<uint64_t>(1500).num<uint64_t>(2500).u8(1));
  }
  std::string dialReply(int32_t state, const std::string& node = kNode) {
    return success(Wire()
                       .present()
                       .handle(0x2000)
                       .present()
                       .text(node)
                       .num<int32_t>(state)
                       .absent()
                       .num<uint64_t>(10)
                       .num<uint64_t>(20)
                       .num<uint64_t>(30));
  }
  static std::string streamReply() { return success(Wire().present().handle(0x3000).absent()); }

  std::shared_ptr<IrohEndpointHandle> givenEndpoint() {
    fake().reply(Api::kStartEndpoint, endpointReply());
    return run(transport_->startEndpoint()).endpoint;
  }
  Future<std::shared_ptr<IrohSSHSocket>> startDial(std::shared_ptr<IrohEndpointHandle> endpoint,
                                                   std::function<bool()> gaveUp = nullptr) {
    return IrohSSHSocket::dial(transport_, std::move(endpoint), kNode, std::move(gaveUp), {'t'}).start();
  }
  // A dialled socket on a direct path, its preface written.
  std::shared_ptr<IrohSSHSocket> dialled() {
    fake().reply(Api::kStartEndpoint, endpointReply());
    fake().reply(Api::kDial, dialReply(kDirect));
    fake().reply(Api::kOpenBi, streamReply());
    fake().reply(Api::kWrite, okResult());
    return await(startDial(nullptr));
  }
  // An accepted socket on a direct path, expecting the preface.
  std::shared_ptr<IrohSSHSocket> accepted() {
    auto endpoint = givenEndpoint();
    fake().reply(Api::kDial, dialReply(kDirect));
    auto connection = run(transport_->dial(endpoint, 1000, {}));
    fake().reply(Api::kAcceptBi, streamReply());
    return run(IrohSSHSocket::accept(transport_, endpoint, kNode, connection));
  }

  int calls(int32_t function) {
    int count = 0;
    for (int32_t i = 0; i < fake().dispatchCount(); ++i) count += function == infoOf(i).function;
    return count;
  }
  std::vector<int32_t> callsSince(int32_t first) {
    std::vector<int32_t> functions;
    for (int32_t i = first; i < fake().dispatchCount(); ++i) functions.push_back(infoOf(i).function);
    return functions;
  }
  int32_t lastIndexOf(int32_t function) {
    for (int32_t i = fake().dispatchCount() - 1; i >= 0; --i) {
      if (infoOf(i).function == function) return i;
    }
    ADD_FAILURE() << "no call of function " << function;
    return -1;
  }
  // One more item on the stream the last call of `function` opened.
  void post(int32_t function, const std::string& message) {
    EXPECT_TRUE(fake().postTo(infoOf(lastIndexOf(function)).sinkPort, message));
    runUntilIdle();
  }
  // The reply to the last call of `function`, which was left unscripted.
  void answer(int32_t function, const std::string& message) {
    EXPECT_TRUE(fake().postTo(fake().dispatchReplyPort(lastIndexOf(function)), message));
    runUntilIdle();
  }
  void postState(int32_t state) { post(Api::kConnectionEvents, success(Wire().num<int32_t>(state))); }
  void postChunk(const std::string& bytes) { post(Api::kReadBytes, success(Wire().text(bytes))); }

  struct Info {
    int32_t function;
    int64_t sinkPort;
  };
  Info infoOf(int32_t index) {
    Info info{};
    int32_t capacity = 0, used = 0;
    fake().dispatchInfo(index, &info.function, &info.sinkPort, &capacity, &used);
    return info;
  }

  std::unique_ptr<NativeIrohBridge> bridge_;
  std::shared_ptr<IrohTransport> transport_;
};

TEST_F(IrohSshSocketTest, a_path_that_never_turns_direct_times_out_after_the_whole_budget) {
  struct Case {
    const char* name;
    bool givenEndpoint;
    int endpointCloses;
  };
  const std::vector<Case> cases = {
      {"a given endpoint stays open", true, 0},
      {"an owned endpoint is closed", false, 1},
  };
  for (const auto& c : cases) {
    SetUp();
    auto endpoint = c.givenEndpoint ? givenEndpoint() : nullptr;
    if (!c.givenEndpoint) fake().reply(Api::kStartEndpoint, endpointReply());
    fake().reply(Api::kDial, dialReply(kRelayed));
    fake().reply(Api::kCloseConnection, okResult());
    fake().reply(Api::kCloseEndpoint, okResult());
    const MonoTime start = now();
    auto dialling = startDial(endpoint);
    advance(IrohSSHSocket::kDialBudget - milliseconds(1));
    EXPECT_FALSE(dialling.isCompleted()) << c.name << ": still waiting for a direct path";
    const Said error = said(failureOf(dialling));
    EXPECT_EQ(error.kind, Kind::pathTimeout) << c.name;
    EXPECT_EQ(error.message, "Direct path timed out.") << c.name;
    EXPECT_EQ(now() - start, IrohSSHSocket::kDialBudget) << c.name << ": the budget runs from the dial's start";
    EXPECT_EQ(calls(Api::kCloseEndpoint), c.endpointCloses) << c.name;
    EXPECT_EQ(calls(Api::kCloseConnection), 1) << c.name;
  }
}

TEST_F(IrohSshSocketTest, the_dial_fails_with_the_reason_of_the_step_that_failed) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, std::string>> replies;
    std::vector<int32_t> events;
    bool giveUp;
    Kind kind;
    std::string message;
    int connectionCloses;
  };
  const auto endpoint = std::make_pair(int32_t{Api::kStartEndpoint}, endpointReply());
  const auto dial = [&](const std::string& reply) { return std::make_pair(int32_t{Api::kDial}, reply); };
  const auto open = std::make_pair(int32_t{Api::kOpenBi}, streamReply());
  const std::string noEndpoint =
      success(Wire().absent().absent().num<uint16_t>(0).num<uint64_t>(0).num<uint64_t>(0).u8(0));
  const auto noConnection = [](Wire failure) {
    return success(Wire().absent().absent().num<int32_t>(4).out + failure.out +
                   Wire().num<uint64_t>(0).num<uint64_t>(0).num<uint64_t>(0).out);
  };
  const std::vector<Case> cases = {
      {"an endpoint start without a handle", {{Api::kStartEndpoint, noEndpoint}}, {}, false, Kind::unknown,
       "Start failed.", 0},
      {"a native dial without a connection", {endpoint, dial(noConnection(Wire().absent()))}, {}, false, Kind::unknown,
       "Dial failed.", 0},
      {"the native dial's own failure",
       {endpoint, dial(noConnection(Wire().present().num<int32_t>(6).text("udp blocked")))}, {}, false,
       Kind::udpBlocked, "udp blocked", 0},
      {"a node id differing only in case", {endpoint, dial(dialReply(kDirect, "K3N0DE"))}, {}, false,
       Kind::authRejected, "Remote NodeId mismatch.", 1},
      {"another node id", {endpoint, dial(dialReply(kDirect, "k3n0de2"))}, {}, false, Kind::authRejected,
       "Remote NodeId mismatch.", 1},
      {"the caller gave up", {endpoint}, {}, true, Kind::cancelled, "Dial cancelled.", 0},
      {"the stream open without a stream",
       {endpoint, dial(dialReply(kDirect)), {Api::kOpenBi, success(Wire().absent().absent())}}, {}, false,
       Kind::unknown, "Open failed.", 1},
      {"the preface write refused",
       {endpoint, dial(dialReply(kDirect)), open, {Api::kWrite, failedResult(7, "stream reset")}}, {}, false,
       Kind::transportClosed, "stream reset", 1},
      {"the connection closes before a direct path", {endpoint, dial(dialReply(kStarting))},
       {kRelayed, kClosedState}, false, Kind::transportClosed, "Connection closed.", 1},
  };
  for (const auto& c : cases) {
    SetUp();
    for (const auto& [function, reply] : c.replies) fake().reply(function, reply);
    for (int32_t state : c.events) fake().streamItem(Api::kConnectionEvents, success(Wire().num<int32_t>(state)));
    const Said error = said(failureOf(startDial(nullptr, [&] { return c.giveUp; })));
    EXPECT_EQ(error.kind, c.kind) << c.name << ": " << error.message;
    EXPECT_EQ(error.message, c.message) << c.name;
    advance(seconds(20));
    EXPECT_EQ(calls(Api::kCloseConnection), c.connectionCloses) << c.name;
    EXPECT_EQ(calls(Api::kCloseEndpoint), std::string(c.name) == "an endpoint start without a handle" ? 0 : 1)
        << c.name << ": an endpoint the dial started never outlives it";
  }
}

TEST_F(IrohSshSocketTest, the_native_dial_gets_what_is_left_of_the_budget_in_whole_milliseconds) {
  auto dialling = startDial(nullptr);
  runUntilIdle();
  advance(milliseconds(2500) + microseconds(500));
  answer(Api::kStartEndpoint, endpointReply());
  const auto call = fake().lastCall();
  ASSERT_EQ(call.function, Api::kDial);
  EXPECT_EQ(call.bytes.substr(call.bytes.size() - 4), std::string(Wire().num<uint32_t>(5499)));
  answer(Api::kDial, dialReply(kDirect));
  fake().reply(Api::kWrite, okResult());
  answer(Api::kOpenBi, streamReply());
  EXPECT_TRUE(await(dialling)->ownsEndpoint());
}

TEST_F(IrohSshSocketTest, the_dialler_writes_the_preface_and_keeps_the_timings) {
  auto socket = dialled();
  const auto write = fake().lastCall();
  EXPECT_EQ(write.function, Api::kWrite);
  EXPECT_NE(write.bytes.find("VLI1"), std::string::npos);
  EXPECT_TRUE(socket->ownsEndpoint());
  EXPECT_EQ((std::vector<std::int64_t>{socket->bindUs(), socket->onlineUs(), socket->resolveUs(), socket->connectUs(),
                                       socket->directUs()}),
            (std::vector<std::int64_t>{1500, 2500, 10, 20, 30}));
  EXPECT_TRUE(socket->onlineReady());
  EXPECT_EQ(socket->pathState(), IrohTransportState::directReady);
}

TEST_F(IrohSshSocketTest, the_acceptor_strips_the_preface_and_the_dialler_expects_none) {
  struct Case {
    const char* name;
    bool dialler;
    std::vector<std::string> chunks;
    std::string delivered;
    std::optional<std::string> failure;
  };
  const std::vector<Case> cases = {
      {"preface split over chunks", false, {"V", "LI1hello"}, "hello", std::nullopt},
      {"data in the preface's chunk", false, {"VLI1ssh", "-2.0"}, "ssh-2.0", std::nullopt},
      {"preface alone, data later", false, {"VLI1", "x"}, "x", std::nullopt},
      {"wrong first byte", false, {"XLI1data"}, "", "Invalid stream preface."},
      {"wrong byte in a later chunk", false, {"VL", "I2"}, "", "Invalid stream preface."},
      {"the dialler takes the first bytes as data", true, {"VLI1x"}, "VLI1x", std::nullopt},
      {"the dialler takes any first byte", true, {"SSH"}, "SSH", std::nullopt},
  };
  for (const auto& c : cases) {
    SetUp();
    auto socket = c.dialler ? dialled() : accepted();
    std::string delivered;
    std::optional<Said> failure;
    bool ended = false;
    auto readAll = [&]() -> Task<void> {
      try {
        while (auto chunk = co_await socket->read()) delivered += *chunk;
        ended = true;
      } catch (...) {
        failure = said(std::current_exception());
      }
    };
    auto reading = readAll().start();
    for (const auto& chunk : c.chunks) {
      fake().reply(Api::kGrantRead, okResult());
      postChunk(chunk);
    }
    EXPECT_EQ(delivered, c.delivered) << c.name;
    if (c.failure) {
      ASSERT_TRUE(failure.has_value()) << c.name;
      EXPECT_EQ(failure->kind, Kind::invalidSignal) << c.name;
      EXPECT_EQ(failure->message, *c.failure) << c.name;
      EXPECT_TRUE(socket->isClosing()) << c.name << ": a bad preface closes the socket";
    } else {
      EXPECT_FALSE(failure.has_value()) << c.name << ": " << failure->message;
      EXPECT_FALSE(ended) << c.name;
    }
    socket->destroy();
    await(socket->done());
  }
}

TEST_F(IrohSshSocketTest, a_chunk_the_reader_did_not_ask_for_waits_for_its_next_read_before_more_credit) {
  auto socket = accepted();
  auto first = socket->read().start();
  runUntilIdle();
  EXPECT_EQ(calls(Api::kReadBytes), 1) << "the first read starts reading";
  EXPECT_EQ(calls(Api::kGrantRead), 0) << "no credit before the first chunk";

  fake().reply(Api::kGrantRead, okResult());
  postChunk("VLI1one");
  EXPECT_EQ(await(first), std::optional<std::string>("one"));
  EXPECT_EQ(calls(Api::kGrantRead), 1) << "a reader that waited gets the next chunk's credit at once";

  postChunk("two");
  EXPECT_EQ(calls(Api::kGrantRead), 1) << "no reader asked: the credit is withheld";
  fake().reply(Api::kGrantRead, okResult());
  EXPECT_EQ(run(socket->read()), std::optional<std::string>("two")) << "the chunk itself was delivered";
  EXPECT_EQ(calls(Api::kGrantRead), 2) << "asking again grants the withheld credit";

  // A withheld chunk that carried nothing still owes its credit to the next
  // read, or that read would wait for ever.
  postChunk("");
  fake().reply(Api::kGrantRead, okResult());
  auto afterEmpty = socket->read().start();
  runUntilIdle();
  EXPECT_EQ(calls(Api::kGrantRead), 3);
  fake().reply(Api::kGrantRead, okResult());
  postChunk("after");
  EXPECT_EQ(await(afterEmpty), std::optional<std::string>("after"));

  // A refused grant fails the socket; the reader sees it, then the end.
  auto third = socket->read().start();
  fake().reply(Api::kGrantRead, failedResult(7, "stream gone"));
  postChunk("three");
  EXPECT_EQ(await(third), std::optional<std::string>("three"));
  const Said error = said(failureOf(socket->read()));
  EXPECT_EQ(error.message, "stream gone");
  EXPECT_EQ(run(socket->read()), std::nullopt);
}

TEST_F(IrohSshSocketTest, the_end_of_the_peers_side_ends_the_reader_and_closes_the_socket) {
  auto socket = accepted();
  auto reading = socket->read().start();
  runUntilIdle();
  post(Api::kReadBytes, streamEnd());
  EXPECT_EQ(await(reading), std::nullopt);
  EXPECT_TRUE(socket->isClosing());
  await(socket->done());
}

TEST_F(IrohSshSocketTest, path_changes_after_the_direct_path_keep_or_fail_the_socket) {
  enum Step { relayed, direct, closedState, eventsEnd, allowOk, allowFails };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<Kind> kind;
    std::string message;
    std::vector<bool> paths;
  };
  const std::vector<Case> cases = {
      {"relayed after direct is refused", {relayed}, Kind::relayedOnly, "Relay path rejected.", {false}},
      {"relayed after an allowed fallback is kept", {allowOk, relayed, direct}, std::nullopt, "", {false, true}},
      {"a failed allow while relayed fails at once", {allowOk, relayed, allowFails}, Kind::relayedOnly,
       "Relay path rejected.", {false, false}},
      {"a failed allow while direct keeps the socket", {allowFails}, std::nullopt, "", {}},
      {"a closed connection", {closedState}, Kind::transportClosed, "Connection closed.", {false}},
      {"the end of the connection's events", {eventsEnd}, Kind::transportClosed, "Connection closed.", {false}},
  };
  for (const auto& c : cases) {
    SetUp();
    auto socket = dialled();
    auto link = socket->bindVideoDatagram("viewer-1");
    std::vector<bool> paths;
    auto watching = link->paths().listen([&](const bool& direct) { paths.push_back(direct); });
    std::optional<Said> allowFailure;
    for (Step step : c.steps) {
      switch (step) {
        case relayed: postState(kRelayed); break;
        case direct: postState(kDirect); break;
        case closedState: postState(kClosedState); break;
        case eventsEnd: post(Api::kConnectionEvents, streamEnd()); break;
        case allowOk:
          fake().reply(Api::kAllowRelayFallback, okResult());
          await(link->enableRelayFallback());
          break;
        case allowFails:
          fake().reply(Api::kAllowRelayFallback, failedResult(9, "relay unavailable"));
          allowFailure = said(failureOf(link->enableRelayFallback()));
          break;
      }
    }
    EXPECT_EQ(paths, c.paths) << c.name;
    if (allowFailure) {
      EXPECT_EQ(allowFailure->message, "relay unavailable") << c.name << ": passed on unchanged";
    }
    auto reading = socket->read().start();
    runUntilIdle();
    if (c.kind) {
      const Said error = said(failureOf(reading));
      EXPECT_EQ(error.kind, c.kind) << c.name;
      EXPECT_EQ(error.message, c.message) << c.name;
      EXPECT_EQ(run(socket->read()), std::nullopt) << c.name << ": the error is followed by the end";
      EXPECT_FALSE(link->isDirect()) << c.name;
    } else {
      EXPECT_FALSE(reading.isCompleted()) << c.name << ": still open";
      EXPECT_FALSE(socket->isClosing()) << c.name;
      socket->destroy();
    }
    await(socket->done());
  }
}

TEST_F(IrohSshSocketTest, the_acceptor_waits_for_a_direct_path_within_its_own_budget) {
  auto endpoint = givenEndpoint();
  fake().reply(Api::kDial, dialReply(kStarting));
  auto connection = run(transport_->dial(endpoint, 1000, {}));
  auto accepting = IrohSSHSocket::accept(transport_, endpoint, kNode, connection).start();
  postState(kRelayed);
  advance(seconds(5));
  EXPECT_FALSE(accepting.isCompleted()) << "a relayed path before the first direct one is waited through";
  fake().reply(Api::kAcceptBi, streamReply());
  postState(kDirect);
  auto socket = await(accepting);
  EXPECT_FALSE(socket->ownsEndpoint());

  fake().reply(Api::kDial, dialReply(kStarting));
  auto slow = run(transport_->dial(endpoint, 1000, {}));
  const Said error = said(failureOf(IrohSSHSocket::accept(transport_, endpoint, kNode, slow)));
  EXPECT_EQ(error.kind, Kind::pathTimeout);
  EXPECT_EQ(error.message, "Direct path timed out.");

  IrohConnectionResult none;
  EXPECT_EQ(said(failureOf(IrohSSHSocket::accept(transport_, endpoint, kNode, none))).message, "Accept failed.");
}

TEST_F(IrohSshSocketTest, writes_reach_the_stream_one_at_a_time_and_flush_waits_for_them) {
  auto socket = dialled();
  EXPECT_TRUE(socket->flush().isCompleted()) << "nothing pending";
  const int writesBefore = calls(Api::kWrite);
  socket->write("a");
  socket->write("b");
  runUntilIdle();
  auto flushed = socket->flush();
  EXPECT_EQ(calls(Api::kWrite), writesBefore + 1) << "the second waits for the first";
  answer(Api::kWrite, okResult());
  EXPECT_EQ(calls(Api::kWrite), writesBefore + 2);
  EXPECT_NE(fake().lastCall().bytes.find('b'), std::string::npos);
  EXPECT_FALSE(flushed.isCompleted());
  answer(Api::kWrite, okResult());
  EXPECT_TRUE(flushed.isCompleted());

  // A flush still waiting when the socket closes completes with the close.
  socket->write("c");
  runUntilIdle();
  auto stuck = socket->flush();
  socket->destroy();
  EXPECT_TRUE(socket->flush().isCompleted()) << "a closing socket flushes at once";
  EXPECT_FALSE(stuck.isCompleted());
  await(socket->done());
  EXPECT_TRUE(stuck.isCompleted());
  socket->write("dropped");
  runUntilIdle();
  EXPECT_EQ(calls(Api::kWrite), writesBefore + 3) << "writes while closing are dropped";
}

TEST_F(IrohSshSocketTest, closes_are_once_only_and_graceful_ones_finish_the_stream) {
  struct Case {
    const char* name;
    std::function<Future<void>(IrohSSHSocket&)> first;
    std::function<Future<void>(IrohSSHSocket&)> second;
    std::vector<int32_t> nativeSteps;
  };
  const auto close = [](IrohSSHSocket& s) { return s.close(); };
  const auto destroy = [](IrohSSHSocket& s) {
    s.destroy();
    return s.done();
  };
  const auto closeSink = [](IrohSSHSocket& s) {
    s.closeSink();
    return s.done();
  };
  const std::vector<Case> cases = {
      {"close twice", close, close, {Api::kFinish, Api::kCloseStream, Api::kCloseConnection, Api::kCloseEndpoint}},
      {"the writer's end, then close", closeSink, close,
       {Api::kFinish, Api::kCloseStream, Api::kCloseConnection, Api::kCloseEndpoint}},
      {"destroy, then close", destroy, close, {Api::kCloseConnection, Api::kDestroyStream, Api::kCloseEndpoint}},
      {"close, then destroy before the flush settled", close, destroy,
       {Api::kCloseConnection, Api::kDestroyStream, Api::kCloseEndpoint}},
  };
  for (const auto& c : cases) {
    SetUp();
    auto socket = dialled();
    const int32_t mark = fake().dispatchCount();
    for (int32_t step : c.nativeSteps) fake().reply(step, okResult());
    auto first = c.first(*socket);
    auto second = c.second(*socket);
    if (std::string(c.name) == "close twice") {
      EXPECT_TRUE(first == second) << c.name << ": the very same close";
    }
    int doneCount = 0;
    socket->done().onComplete([&] { ++doneCount; });
    await(second);
    EXPECT_TRUE(first.isCompleted()) << c.name;
    EXPECT_EQ(doneCount, 1) << c.name;
    EXPECT_EQ(callsSince(mark), c.nativeSteps) << c.name;
  }
}

TEST_F(IrohSshSocketTest, cancelling_the_dial_token_after_the_dial_destroys_the_socket) {
  SshDialCancellation token;
  fake().reply(Api::kStartEndpoint, endpointReply());
  fake().reply(Api::kDial, dialReply(kDirect));
  fake().reply(Api::kOpenBi, streamReply());
  fake().reply(Api::kWrite, okResult());
  auto dialling = SshDialCancellation::run(token, [&] { return startDial(nullptr); });
  auto socket = await(dialling);
  EXPECT_FALSE(socket->isClosing());
  const int32_t mark = fake().dispatchCount();
  token.cancel();
  runUntilIdle();
  EXPECT_TRUE(socket->isClosing());
  EXPECT_EQ(callsSince(mark).front(), Api::kCloseConnection) << "an abortive close";
  await(socket->done());
  EXPECT_EQ(calls(Api::kCloseEndpoint), 1) << "the owned endpoint closes once, with the socket";
}

TEST_F(IrohSshSocketTest, a_token_cancelled_during_the_dial_ends_it_with_the_tokens_error) {
  SshDialCancellation token;
  fake().reply(Api::kStartEndpoint, endpointReply());
  auto dialling = SshDialCancellation::run(token, [&] { return startDial(nullptr); });
  runUntilIdle();
  EXPECT_EQ(calls(Api::kDial), 1);
  token.cancel();
  const auto error = failureOf(dialling);
  EXPECT_EQ(errorMessage(error), "SSH dial cancelled");
  advance(seconds(10));
  EXPECT_EQ(calls(Api::kCloseEndpoint), 1) << "closed once, though both the token and the dial asked";
}

TEST_F(IrohSshSocketTest, the_datagram_link_is_bound_once_and_carries_packets_and_status) {
  auto socket = dialled();
  auto link = socket->bindVideoDatagram("viewer-1");
  EXPECT_EQ(socket->bindVideoDatagram("viewer-2"), link) << "whatever id a later call passes";
  EXPECT_EQ(link->connectionId(), "viewer-1");
  EXPECT_EQ(socket->videoDatagram(), link);
  EXPECT_EQ(link->socket(), socket);
  EXPECT_TRUE(link->isDirect());

  std::vector<std::string> first, second;
  auto a = link->packets().listen([&](const std::vector<uint8_t>& d) { first.emplace_back(d.begin(), d.end()); });
  auto b = link->packets().listen([&](const std::vector<uint8_t>& d) { second.emplace_back(d.begin(), d.end()); });
  runUntilIdle();
  EXPECT_EQ(calls(Api::kReadDatagrams), 1) << "one native reader, shared";
  post(Api::kReadDatagrams, success(Wire().text("frame-0")));
  EXPECT_EQ(first, std::vector<std::string>{"frame-0"});
  EXPECT_EQ(second, std::vector<std::string>{"frame-0"});

  fake().reply(Api::kDatagramStatus, success(Wire().num<uint32_t>(1200).num<uint32_t>(64).num<uint64_t>(3).absent()));
  const auto status = await(link->status());
  EXPECT_EQ((std::vector<std::int64_t>{status.maxDatagramSize, status.queuedBytes, status.droppedDatagrams}),
            (std::vector<std::int64_t>{1200, 64, 3}));
  EXPECT_FALSE(status.failure.has_value());

  // The display's view forwards to the link and is one view per link.
  auto view = vdDatagramLinkOf(link);
  EXPECT_EQ(vdDatagramLinkOf(link), view);
  EXPECT_EQ(view->connectionId(), "viewer-1");
  EXPECT_TRUE(view->isDirect());
  fake().reply(Api::kSendDatagram,
               success(Wire().num<uint32_t>(1200).num<uint32_t>(0).num<uint64_t>(4).present().num<int32_t>(9).text(
                   "too large")));
  const auto refused = await(view->send({1, 2, 3}));
  EXPECT_EQ(refused.droppedDatagrams, 4);
  EXPECT_EQ(refused.failure, (IrohTransportFailure{Kind::unknown, "too large"}));
  EXPECT_NE(fake().lastCall().bytes.find(std::string("\x01\x02\x03")), std::string::npos);
}

// ---- the real library, two endpoints of this process on loopback ----

class IrohSshSocketLoopbackTest : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::realIrohLibraryBuilt()) GTEST_SKIP() << "the transport library is not built: " << test::realIrohLibraryPath();
    await(test::RealIrohLibrary::initialize());
    transport_ = test::RealIrohLibrary::transport();
  }
  // The library answers from its own thread, in real time.
  bool waitFor(const std::function<bool()>& condition) {
    return test::runUntilRealTime(loop(), clock(), condition, std::chrono::seconds(20));
  }
  template <class T>
  T settle(Future<T> future) {
    if (!waitFor([&] { return future.isCompleted(); })) throw StateError("no answer in time");
    return future.value();
  }
  struct Node {
    std::shared_ptr<IrohEndpointHandle> endpoint;
    IrohEndpointIdentity identity;
  };
  Node startNode() {
    const auto started = settle(transport_->startEndpoint(0, 3000).start());
    if (!started.endpoint) throw StateError("no endpoint");
    const auto identity = settle(transport_->endpointIdentity(started.endpoint).start());
    if (!identity.identity) throw StateError("no identity");
    return {started.endpoint, *identity.identity};
  }
  // Reads until `size` bytes came, the end, or an error.
  std::string readUpTo(IrohSSHSocket& socket, std::size_t size) {
    std::string got;
    while (got.size() < size) {
      auto chunk = settle(socket.read().start());
      if (!chunk) break;
      got += *chunk;
    }
    return got;
  }

  std::shared_ptr<IrohTransport> transport_;
};

TEST_F(IrohSshSocketLoopbackTest, dialler_and_acceptor_carry_bytes_both_ways_and_close_gracefully) {
  const Node host = startNode();
  const Node client = startNode();
  std::vector<IrohConnectionResult> arrivals;
  auto accepting = transport_->acceptConnections(host.endpoint).listen([&](const IrohConnectionResult& r) {
    arrivals.push_back(r);
  });

  auto dialling =
      IrohSSHSocket::dial(transport_, client.endpoint, host.identity.nodeId, nullptr, host.identity.ticket).start();
  ASSERT_TRUE(waitFor([&] { return !arrivals.empty() && dialling.isCompleted(); }))
      << arrivals.size() << " arrived; dial " << (dialling.isCompleted() ? describeError(dialling.error()) : "pending");
  auto dialler = dialling.value();
  EXPECT_FALSE(dialler->ownsEndpoint());
  EXPECT_EQ(dialler->pathState(), IrohTransportState::directReady);

  auto acceptor =
      settle(IrohSSHSocket::accept(transport_, host.endpoint, client.identity.nodeId, arrivals.back()).start());
  dialler->write("SSH-2.0-client\r\n");
  EXPECT_EQ(readUpTo(*acceptor, 16), "SSH-2.0-client\r\n") << "the preface is stripped";
  acceptor->write("SSH-2.0-host\r\n");
  EXPECT_EQ(readUpTo(*dialler, 14), "SSH-2.0-host\r\n") << "nothing is stripped on the dialler's side";

  // A big write in several chunks arrives whole and in order while the reader asks
  // chunk by chunk.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += std::to_string(i % 10);
  for (std::size_t at = 0; at < big.size(); at += 4096) dialler->write(big.substr(at, 4096));
  auto flushed = dialler->flush();
  EXPECT_EQ(readUpTo(*acceptor, big.size()), big);
  settle(flushed);

  dialler->write("last");
  auto closing = dialler->close();
  EXPECT_EQ(readUpTo(*acceptor, 100), "last") << "written before the close, then the end";
  settle(closing);
  ASSERT_TRUE(waitFor([&] { return acceptor->done().isCompleted(); })) << "the peer's end closes the acceptor";
  EXPECT_TRUE(dialler->done().isCompleted());
  // An abortive close on one side ends the other side's reading.
  const Node second = startNode();
  arrivals.clear();
  auto again =
      IrohSSHSocket::dial(transport_, second.endpoint, host.identity.nodeId, nullptr, host.identity.ticket).start();
  ASSERT_TRUE(waitFor([&] { return !arrivals.empty() && again.isCompleted(); }));
  auto secondDialler = again.value();
  auto secondAcceptor =
      settle(IrohSSHSocket::accept(transport_, host.endpoint, second.identity.nodeId, arrivals.back()).start());
  auto ended = secondDialler->read().start();
  secondAcceptor->destroy();
  ASSERT_TRUE(waitFor([&] { return ended.isCompleted() && secondDialler->done().isCompleted(); }));
  EXPECT_TRUE(ended.hasError() || !ended.value().has_value()) << "an error or the end, never data";
  settle(transport_->closeEndpoint(second.endpoint).start());

  // A node id differing only in case is another node.
  const Node stranger = startNode();
  std::string shouted = host.identity.nodeId;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_NE(shouted, host.identity.nodeId);
  auto refused = IrohSSHSocket::dial(transport_, stranger.endpoint, shouted, nullptr, host.identity.ticket).start();
  ASSERT_TRUE(waitFor([&] { return refused.isCompleted(); }));
  const Said mismatch = said(refused.error());
  EXPECT_EQ(mismatch.kind, Kind::authRejected);
  EXPECT_EQ(mismatch.message, "Remote NodeId mismatch.");
  settle(transport_->closeEndpoint(stranger.endpoint).start());
  settle(transport_->closeEndpoint(client.endpoint).start());
  settle(transport_->closeEndpoint(host.endpoint).start());
}

}  // namespace
}  // namespace vessa
