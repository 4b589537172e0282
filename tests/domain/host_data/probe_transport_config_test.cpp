#include "domain/host_data/probe_transport_config.h"

#include <gtest/gtest.h>

#include "core/base/errors.h"
#include "domain/host_data/account_identity.h"

namespace vessa {
namespace {

Json tunnel(Json apiPort) {
  Json config{{"ssh",
               {{"host", "host.example"},
                {"username", "me"},
                {"private_key_path", "/keys/id"},
                {"host_key_md5", "AA:BB:cc:dd:ee:ff:00:11:22:33:44:55:66:77:88:99"}}}};
  if (!apiPort.is_null()) config["api_port"] = apiPort;
  return config;
}

TEST(ProbeTransportConfigTest, the_authority_names_the_pinned_key_and_the_api_port) {
  EXPECT_EQ(transportAuthority(parseProbeTransportConfig(tunnel(nullptr))),
            "ssh:aabbccddeeff00112233445566778899:18767");
  EXPECT_EQ(transportAuthority(parseProbeTransportConfig(tunnel(9000))), "ssh:aabbccddeeff00112233445566778899:9000");
  EXPECT_EQ(transportAuthority(parseProbeTransportConfig(Json{{"base_url", "http://localhost:7/a/"}})),
            "http://localhost:7/a/");
  EXPECT_EQ(parseProbeTransportConfig(tunnel(nullptr)).ssh->port, 22);
}

TEST(ProbeTransportConfigTest, configurations_differing_only_in_api_port_bind_different_replicas) {
  const auto first = transportAuthority(parseProbeTransportConfig(tunnel(18767)));
  const auto second = transportAuthority(parseProbeTransportConfig(tunnel(18768)));
  const std::string account = "c40e9f7a-5d26-4b1e-9e70-3a6b2c8d1e4f";
  EXPECT_NE(accountBindingFileName(first, account, "t"), accountBindingFileName(second, account, "t"));
  EXPECT_NE(accountDatabaseFileName({accountAuthority(first, "probe-1"), account}),
            accountDatabaseFileName({accountAuthority(second, "probe-1"), account}));
  EXPECT_EQ(accountAuthority(first, "probe-1"), R"(["ssh:aabbccddeeff00112233445566778899:18767","probe-1"])");
}

TEST(ProbeTransportConfigTest, host_key_pins_normalise_to_32_lowercase_hex_digits) {
  EXPECT_EQ(normalizeHostKeyMd5("AA:bb:CC:dd:ee:ff:00:11:22:33:44:55:66:77:88:99"), "aabbccddeeff00112233445566778899");
  for (const auto* refused : {"aabbccddeeff0011223344556677889", "aabbccddeeff00112233445566778899a",
                              "gabbccddeeff00112233445566778899", "aa bbccddeeff00112233445566778899", ""}) {
    EXPECT_EQ(normalizeHostKeyMd5(refused), std::nullopt) << refused;
  }
}

TEST(ProbeTransportConfigTest, keys_of_the_wrong_type_are_refused) {
  Json portAsText = tunnel(nullptr);
  portAsText["ssh"]["port"] = "22";
  Json noKey = tunnel(nullptr);
  noKey["ssh"].erase("private_key_path");
  for (const auto& config : {Json{{"base_url", 5}}, Json::object(), portAsText, noKey, tunnel("18767")}) {
    EXPECT_THROW(parseProbeTransportConfig(config), FormatError) << config.dump();
  }
}

}  // namespace
}  // namespace vessa
