// The transport over the bridge, against the scripted stand-in library:
// what its operations send, how the native records come back, and the one
// shared start of the runtime.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "platform/transport_bridge/native_iroh_bridge.h"
#include "services/connection/iroh_bridge_transport.h"
#include "services/connection/video_fec.h"
#include "support/fake_iroh_library.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using test::fake;
using test::Wire;
using Api = NativeIrohBridgeApi;

std::string success(const std::string& payload) { return std::string(1, '\0') + payload; }
std::string le32(uint32_t value) { return Wire().num(value); }
std::string le16(uint16_t value) { return Wire().num(value); }

class IrohBridgeTransportTest : public test::LoopTest {
 protected:
  void SetUp() override {
    fake().reset();
    bridge_ = std::make_unique<NativeIrohBridge>(std::vector<std::string>{fake().path});
    await(bridge_->initialize());
    transport_ = std::make_unique<IrohBridgeTransport>(&bridge_->api());
  }
  std::shared_ptr<IrohEndpointHandle> endpoint() {
    fake().reply(Api::kStartEndpoint, endpointReply());
    return run(transport_->startEndpoint()).endpoint;
  }
  static std::string endpointReply() {
    return success(
        Wire().present().handle(0x1000).absent().num<uint16_t>(54001).num<uint64_t>(1500).num<uint64_t>(2500).u8(1));
  }

  std::unique_ptr<NativeIrohBridge> bridge_;
  std::unique_ptr<IrohBridgeTransport> transport_;
};

TEST_F(IrohBridgeTransportTest, start_endpoint_sends_the_online_timeout_then_the_port_with_their_defaults) {
  struct Case {
    const char* name;
    int bindPort;
    int onlineTimeoutMs;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"defaults", 0, 3000, le32(3000) + le16(0)},
      {"the host's port", 54001, 3000, le32(3000) + le16(54001)},
      {"no wait", 0, 0, le32(0) + le16(0)},
      {"low bits of a port out of range", 65536 + 7, 3000, le32(3000) + le16(7)},
  };
  for (const auto& c : cases) {
    fake().reply(Api::kStartEndpoint, endpointReply());
    if (std::string(c.name) == "defaults") {
      run(transport_->startEndpoint());
    } else {
      run(transport_->startEndpoint(c.bindPort, c.onlineTimeoutMs));
    }
    const auto call = fake().lastCall();
    EXPECT_EQ(call.function, Api::kStartEndpoint) << c.name;
    EXPECT_EQ(call.bytes, c.sent) << c.name;
  }
}

TEST_F(IrohBridgeTransportTest, records_come_back_mapped_with_the_handles_wrapped_and_the_port_dropped) {
  const auto started = [&] {
    fake().reply(Api::kStartEndpoint, endpointReply());
    return run(transport_->startEndpoint());
  }();
  ASSERT_NE(started.endpoint, nullptr);
  EXPECT_FALSE(started.failure.has_value());
  EXPECT_EQ(started.bindUs, 1500);
  EXPECT_EQ(started.onlineUs, 2500);
  EXPECT_TRUE(started.onlineReady);

  // The dial sends the ticket bytes, then the timeout.
  const std::string ticket = "vlt1:abcd@127.0.0.1:5000";
  fake().reply(Api::kDial, success(Wire()
                                       .absent()
                                       .present()
                                       .text("abcd")
                                       .num<int32_t>(4)
                                       .present()
                                       .num<int32_t>(5)
                                       .text("no path")
                                       .num<uint64_t>(10)
                                       .num<uint64_t>(20)
                                       .num<uint64_t>(~uint64_t{0})));
  const auto dialled = run(transport_->dial(started.endpoint, 7500, IrohBytes(ticket.begin(), ticket.end())));
  const auto call = fake().lastCall();
  EXPECT_EQ(call.bytes.substr(call.bytes.size() - 4), le32(7500));
  EXPECT_NE(call.bytes.find(ticket), std::string::npos);
  EXPECT_EQ(dialled.connection, nullptr);
  EXPECT_EQ(dialled.remoteNodeId, std::optional<std::string>("abcd"));
  EXPECT_EQ(dialled.state, IrohTransportState::failed);
  ASSERT_TRUE(dialled.failure.has_value());
  EXPECT_EQ(*dialled.failure, (IrohTransportFailure{IrohTransportErrorKind::pathTimeout, "no path"}));
  EXPECT_EQ(dialled.resolveUs, 10);
  EXPECT_EQ(dialled.connectUs, 20);
  EXPECT_EQ(dialled.directUs, INT64_MAX) << "an unsigned figure above the largest is clamped";

  fake().reply(Api::kEndpointIdentity,
               success(Wire().present().text("abcd").text(ticket).absent()));
  const auto identity = run(transport_->endpointIdentity(started.endpoint));
  ASSERT_TRUE(identity.identity.has_value());
  EXPECT_EQ(identity.identity->nodeId, "abcd");
  EXPECT_EQ(std::string(identity.identity->ticket.begin(), identity.identity->ticket.end()), ticket);
}

TEST_F(IrohBridgeTransportTest, a_handle_of_another_transport_is_refused_before_anything_is_sent) {
  class Foreign final : public IrohEndpointHandle {};
  const auto before = fake().dispatchCount();
  EXPECT_THROW(run(transport_->closeEndpoint(std::make_shared<Foreign>())), StateError);
  EXPECT_EQ(fake().dispatchCount(), before);
}

TEST_F(IrohBridgeTransportTest, the_erasure_code_calls_send_shards_first_and_hand_back_the_librarys_text_on_error) {
  std::vector<std::vector<uint8_t>> shards = {{1, 2}, {3}};
  fake().reply(Api::kVideoFecDecode, success(Wire().text("ok")));
  EXPECT_EQ(run(videoFecDecode(20, {1, 0x10002}, 2000, shards, &bridge_->api())), (std::vector<uint8_t>{'o', 'k'}));
  EXPECT_EQ(fake().lastCall().bytes, std::string(Wire()
                                                     .num<uint32_t>(2)
                                                     .text(std::string("\x01\x02"))
                                                     .text(std::string("\x03"))
                                                     .num<uint32_t>(2)
                                                     .num<uint16_t>(1)
                                                     .num<uint16_t>(2)
                                                     .num<uint32_t>(2000)
                                                     .u8(20)));
  const std::string refusal = "parity percent 15 is not 10, 20 or 30";
  fake().reply(Api::kVideoFecEncode, std::string(1, '\x01') + std::string(Wire().text(refusal)));
  const auto error = failureOf(videoFecEncode({1, 2, 3}, 15, &bridge_->api()));
  EXPECT_EQ(errorMessage(error), refusal);
}

// The shared bridge is the process's own: one test walks its whole life.
class IrohRuntimeTest : public test::LoopTest {};

TEST_F(IrohRuntimeTest, the_shared_start_fails_with_its_cause_named_then_starts_anew_and_stays_started) {
  fake().reset();
  NativeIrohBridge::setSharedLibraryCandidates({fake().path});
  fake().setInterfaceHash(12345);
  auto failed = ensureIrohRuntime();
  const auto error = failureOf(failed);
  const auto* transport = errorAs<IrohTransportException>(error);
  ASSERT_NE(transport, nullptr) << errorMessage(error);
  EXPECT_EQ(transport->failure().kind, IrohTransportErrorKind::unknown);
  EXPECT_EQ(transport->failure().message, "Iroh runtime initialization failed (StateError)");

  fake().setInterfaceHash(NativeIrohBridge::expectedInterfaceHash());
  auto started = ensureIrohRuntime();
  await(started);
  EXPECT_TRUE(NativeIrohBridge::shared().isInitialized()) << "a failed attempt is forgotten";
  auto again = ensureIrohRuntime();
  EXPECT_TRUE(again.isCompleted() && !again.hasError()) << "later callers get the attempt that succeeded";
  EXPECT_EQ(createIrohTransport(), createIrohTransport());
}

}  // namespace
}  // namespace vessa
