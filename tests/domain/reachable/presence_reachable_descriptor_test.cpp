#include "domain/reachable/presence_reachable_descriptor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text/ascii_text.h"
#include "core/text/base64.h"
#include "domain/devices/device_keys.h"
#include "support/json_edits.h"

namespace vessa {
namespace {

using Failure = PresenceDescriptorVerifyFailure;

const Instant now = Instant::fromMillisecondsSinceEpoch(1767225600000, true);
constexpr char kEpoch[] = "ZXBvY2gtMTc";

const DeviceKeyPair& hostKey() {
  static const DeviceKeyPair key = ed25519KeyPairFromSeed(std::string(32, '\x07'), 1);
  return key;
}

Json signedDescriptor(const std::string& host = "2001:db9::1", std::int64_t port = 50000) {
  return buildSignedReachableDescriptor(host, "mac-1", kEpoch, now.millisecondsSinceEpoch(), port,
                                        hostKey().privatePem);
}

PresenceReachableDescriptor parsed(const Json& value) {
  auto descriptor = PresenceReachableDescriptor::tryParse(value, "mac-1", now);
  if (!descriptor) throw std::logic_error("the descriptor does not parse");
  return *descriptor;
}

TEST(PresenceReachableDescriptor, writes_the_normalised_host_and_reads_it_back_as_a_dialable_endpoint) {
  const Json wire = signedDescriptor(" 2001:DB9::0001 ");
  Json withoutSignature = wire;
  withoutSignature.erase("signature");
  EXPECT_EQ(toJsonText(withoutSignature),
            R"({"host":"2001:db9::1","port":50000,"transport":"app_auth_tcp_v1","route_class":"public_direct",)"
            R"("listener_epoch":"ZXBvY2gtMTc","observed_at_ms":1767225600000})");
  ASSERT_EQ(wire.back(), wire["signature"]) << "the signature comes last";
  const auto descriptor = parsed(wire);
  const ReachableEndpoint endpoint = descriptor.endpoint();
  EXPECT_EQ(endpoint.host, "2001:db9::1");
  EXPECT_EQ(endpoint.port, 50000);
  EXPECT_EQ(endpoint.transport, "app_auth_tcp_v1");
  EXPECT_EQ(endpoint.routeClass, "public_direct");
  EXPECT_EQ(endpoint.source, ReachableEndpointSource::presenceGua);
  EXPECT_EQ(endpoint.listenerEpoch, kEpoch);
  EXPECT_EQ(endpoint.receivedAt, now);
  EXPECT_EQ(endpoint.validFor, std::chrono::seconds(600));
  EXPECT_EQ(descriptor.verifyEndpoint(hostKey().publicKey, now), PresenceEndpointVerification::verifiedAs(endpoint));
}

TEST(PresenceReachableDescriptor, refuses_any_other_shape_but_keeps_ports_below_the_listener_range) {
  const Json good = signedDescriptor();
  auto with = [&](const char* key, Json value) { return test::withMember(good, key, std::move(value)); };
  auto without = [&](const char* key) { return test::withoutMember(good, key); };
  const std::string slashes(64, '\xfb');
  struct Case {
    const char* name;
    Json value;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"as written", good, true},
      {"port 22", with("port", 22), true},
      {"a host in capitals", with("host", "2001:DB9::1"), true},
      {"an extra key", with("relay", true), false},
      {"no listener epoch", without("listener_epoch"), false},
      {"IPv4 host", with("host", "10.0.0.5"), false},
      {"documentation prefix", with("host", "2001:db8::5"), false},
      {"link-local host", with("host", "fe80::1"), false},
      {"host name", with("host", "studio.example.net"), false},
      {"host not a text", with("host", 7), false},
      {"port 0", with("port", 0), false},
      {"port 65536", with("port", 65536), false},
      {"port as a float", with("port", 50000.0), false},
      {"transport ssh", with("transport", "ssh"), false},
      {"route class user_relay", with("route_class", "user_relay"), false},
      {"padded epoch", with("listener_epoch", "ZXBvY2gtMTc="), false},
      {"negative time", with("observed_at_ms", -1), false},
      {"signature in the URL-safe alphabet", with("signature", base64UrlEncode(slashes, true)), false},
      {"signature without padding", with("signature", base64Encode(slashes).substr(0, 86)), false},
      {"signature of 63 bytes", with("signature", base64Encode(slashes.substr(0, 63))), false},
      {"signature of 65 bytes", with("signature", base64Encode(slashes + "x")), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PresenceReachableDescriptor::tryParse(c.value, "mac-1", now).has_value(), c.kept) << c.name;
  }
}

TEST(PresenceReachableDescriptor, verification_names_the_first_step_that_fails) {
  const DeviceKeyPair otherKey = ed25519KeyPairFromSeed(std::string(32, '\x09'), 2);
  const std::string blob = *base64Decode(splitAsciiSpace(hostKey().publicKey)[1]);
  Json port22 = signedDescriptor();
  port22["port"] = 22;
  Json tampered = signedDescriptor();
  tampered["observed_at_ms"] = now.millisecondsSinceEpoch() - 1;
  struct Case {
    const char* name;
    Json value;
    std::optional<std::string> key;
    Instant at;
    std::optional<Failure> failure;
  };
  const std::vector<Case> cases = {
      {"signed by the key", signedDescriptor(), hostKey().publicKey, now, std::nullopt},
      {"expired comes before the key", signedDescriptor(), std::nullopt, now + std::chrono::seconds(600),
       Failure::expired},
      {"no key", signedDescriptor(), std::nullopt, now, Failure::missingKey},
      {"blank key", signedDescriptor(), "  \t", now, Failure::missingKey},
      {"ssh-rsa key", signedDescriptor(), "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQ== a@b", now, Failure::parse},
      {"one word", signedDescriptor(), "ssh-ed25519", now, Failure::parse},
      {"undecodable key", signedDescriptor(), "ssh-ed25519 not*base64", now, Failure::parse},
      {"port 22", port22, hostKey().publicKey, now, Failure::parse},
      {"another device's key", signedDescriptor(), otherKey.publicKey, now, Failure::badSignature},
      {"a key blob with bytes after the key", signedDescriptor(), "ssh-ed25519 " + base64Encode(blob + "x"), now,
       Failure::badSignature},
      {"a field changed after signing", tampered, hostKey().publicKey, now, Failure::badSignature},
  };
  for (const auto& c : cases) {
    const auto verification = parsed(c.value).verifyEndpoint(c.key, c.at);
    EXPECT_EQ(verification.failure, c.failure) << c.name;
    EXPECT_EQ(verification.endpoint.has_value(), !c.failure.has_value()) << c.name;
  }
}

}  // namespace
}  // namespace vessa
