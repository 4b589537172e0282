#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.h"
#include "domain/reachable/presence_reachable_descriptor.h"
#include "domain/routes/iroh_presence_descriptor.h"

namespace vessa {
namespace {

// A message builder either builds or refuses with its one format error.
void expectBuilt(const std::function<std::string()>& build, bool accepted, const std::string& refusal,
                 const char* name) {
  if (accepted) {
    EXPECT_NO_THROW(build()) << name;
    return;
  }
  try {
    build();
    ADD_FAILURE() << name << " was accepted";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.message(), refusal) << name;
  }
}

constexpr std::int64_t kObservedAtMs = 1767225600123;
constexpr std::int64_t kMaxSafeMs = (std::int64_t{1} << 53) - 1;
constexpr char kEpoch[] = "ZXBvY2gtMTc";  // "epoch-17"

// Printed by make_presence_vectors.py beside this file, which lays the
// messages out from the written format with Python's struct.
constexpr char kIrohMessageHex[] =
    "76657373616c696e6b2d69726f682d70726573656e63652d76310000000009696e7374616c6c2d61000000066e6f64652d310000000a74"
    "69636b65742d78797a0000000465702d370000019b76daa87b";
constexpr char kReachableMessageHex[] =
    "76657373616c696e6b2d726561636861626c652d64657363726970746f722d76310000000009696e7374616c6c2d610000000b32303031"
    "3a6462393a3a31c3500000000f6170705f617574685f7463705f76310000000d7075626c69635f6469726563740000000b5a584276593267"
    "744d54630000019b76daa87b";

std::string hexOf(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0f];
  }
  return hex;
}

TEST(PresenceMessages, lay_out_the_signed_bytes_field_by_field) {
  EXPECT_EQ(hexOf(irohPresenceMessage("ep-7", "install-a", "node-1", kObservedAtMs, "ticket-xyz")), kIrohMessageHex);
  EXPECT_EQ(hexOf(reachableDescriptorMessage("2001:db9::1", "install-a", kEpoch, kObservedAtMs, 50000)),
            kReachableMessageHex);
  EXPECT_EQ(hexOf(reachableDescriptorMessage(" 2001:DB9:0:0::0001 ", "install-a", kEpoch, kObservedAtMs, 50000)),
            kReachableMessageHex)
      << "the host is signed in its normalised form";
}

TEST(PresenceMessages, iroh_message_refuses_fields_outside_the_descriptor_limits) {
  struct Case {
    const char* name;
    std::string endpointEpoch = "ep-7";
    std::string installationId = "install-a";
    std::string nodeId = "node-1";
    std::int64_t observedAtMs = kObservedAtMs;
    std::string ticket = "ticket-xyz";
    bool accepted;
  };
  const std::vector<Case> cases = {
      {.name = "longest fields", .endpointEpoch = std::string(256, 'e'), .installationId = std::string(256, 'i'),
       .nodeId = std::string(256, 'n'), .observedAtMs = kMaxSafeMs, .ticket = std::string(2048, 't'),
       .accepted = true},
      {.name = "time zero", .observedAtMs = 0, .accepted = true},
      {.name = "empty installation id", .installationId = "", .accepted = false},
      {.name = "installation id of 257 bytes", .installationId = std::string(257, 'i'), .accepted = false},
      {.name = "empty node id", .nodeId = "", .accepted = false},
      {.name = "node id of 257 bytes", .nodeId = std::string(257, 'n'), .accepted = false},
      {.name = "empty ticket", .ticket = "", .accepted = false},
      {.name = "ticket of 2049 bytes", .ticket = std::string(2049, 't'), .accepted = false},
      {.name = "epoch of 257 bytes", .endpointEpoch = std::string(257, 'e'), .accepted = false},
      {.name = "negative time", .observedAtMs = -1, .accepted = false},
      {.name = "time past 2^53 - 1", .observedAtMs = kMaxSafeMs + 1, .accepted = false},
  };
  for (const auto& c : cases) {
    expectBuilt([&] { return irohPresenceMessage(c.endpointEpoch, c.installationId, c.nodeId, c.observedAtMs, c.ticket); }, c.accepted, "Invalid Iroh presence descriptor.", c.name);
  }
}

TEST(PresenceMessages, reachable_message_refuses_what_no_listener_publishes) {
  struct Case {
    const char* name;
    std::string host = "2001:db9::1";
    std::string installationId = "install-a";
    std::string epoch = kEpoch;
    std::int64_t observedAtMs = kObservedAtMs;
    std::int64_t port = 50000;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {.name = "lowest listener port", .port = 49152, .accepted = true},
      {.name = "highest port", .port = 65535, .accepted = true},
      {.name = "port below the listener range", .port = 49151, .accepted = false},
      {.name = "port 22", .port = 22, .accepted = false},
      {.name = "port past 65535", .port = 65536, .accepted = false},
      {.name = "empty installation id", .installationId = "", .accepted = false},
      {.name = "IPv4 host", .host = "10.0.0.5", .accepted = false},
      {.name = "documentation prefix", .host = "2001:db8::1", .accepted = false},
      {.name = "link-local host", .host = "fe80::1", .accepted = false},
      {.name = "host name", .host = "studio.example.net", .accepted = false},
      {.name = "padded epoch", .epoch = "ZXBvY2gtMTc=", .accepted = false},
      {.name = "epoch in the standard alphabet", .epoch = "a+b/", .accepted = false},
      {.name = "epoch with stray low bits", .epoch = "ZXBvY2gtMTd", .accepted = false},
      {.name = "negative time", .observedAtMs = -1, .accepted = false},
  };
  for (const auto& c : cases) {
    expectBuilt([&] { return reachableDescriptorMessage(c.host, c.installationId, c.epoch, c.observedAtMs, c.port); }, c.accepted, "Invalid reachable descriptor.", c.name);
  }
}

}  // namespace
}  // namespace vessa
