/*
 * Checks how a device describes itself to the backend. A host name becomes a display name, the
 * local name and login become the plain fields of a report, and those fields are laid out as
 * request parameters together with a setup state. The parameters and the setup state are compared
 * as JSON text, since their member order matters here.
 */
#include "domain/devices/own_device_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(DeviceDisplayNameTest, every_dot_local_goes_and_an_unreadable_name_is_linux) {
  // The text ".local" is removed wherever it occurs, not just at the end. That is why
  // "desk.localdomain" loses its middle and becomes "deskdomain".
  EXPECT_EQ(deviceDisplayName(std::string("desk.local")), "desk");
  EXPECT_EQ(deviceDisplayName(std::string("a.local.b.local")), "a.b");
  EXPECT_EQ(deviceDisplayName(std::string("desk.localdomain")), "deskdomain");
  EXPECT_EQ(deviceDisplayName(std::nullopt), "linux");
}

TEST(DeviceReportSemanticsTest, what_a_report_carries_in_plain) {
  const auto local = localDeviceSemantics("desk", "alice");
  struct Case {
    const char* name;
    std::optional<DeviceSemantics> local;
    bool sealedOnly;
    DeviceReportSemantics expected;
  };
  // For a sealed account the local semantics make no difference: the name is the generic one, the
  // login is absent and port 22 is still reported. For a plain account without usable semantics
  // the fallback name is used, and both port and login stay empty.
  const std::vector<Case> cases = {
      {"plain account", local, false, {"desk", 22, "alice"}},
      {"sealed account hides name and login", local, true, {"Linux device", 22, std::nullopt}},
      {"no login: the host name alone", localDeviceSemantics("desk", ""), false, {"fallback", std::nullopt, std::nullopt}},
      {"sealed account without a login", std::nullopt, true, {"Linux device", 22, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(deviceReportSemantics("fallback", c.local, c.sealedOnly), c.expected);
  }
}

TEST(OwnDeviceReportParamsTest, keys_in_order_with_the_push_provider_only_beside_a_token) {
  const DeviceReportSemantics semantics{"desk", 22, "alice"};
  // Without a setup state the key is still written, as null, whereas the push keys are left out
  // entirely when there is no token.
  const Json plain = ownDeviceReportParams("inst-1", semantics, "ssh-ed25519 AAAA vessalink-device", std::nullopt,
                                           std::nullopt);
  EXPECT_EQ(toJsonText(plain),
            R"({"device_installation_id":"inst-1","device_name":"desk","device_platform":"linux",)"
            R"("device_public_key":"ssh-ed25519 AAAA vessalink-device","device_can_host":true,)"
            R"("device_ssh_username":"alice","device_ssh_port":22,"device_setup_state":null,"device_app_build":264})");
  // An absent login is likewise sent as null instead of being dropped. The token is what brings in
  // both push keys.
  const Json withToken = ownDeviceReportParams("inst-1", {"Linux device", 22, std::nullopt}, "key",
                                               Json{{"remote_login", true}}, std::string("token"));
  EXPECT_EQ(withToken.at("device_ssh_username"), Json(nullptr));
  EXPECT_EQ(withToken.at("device_setup_state"), (Json{{"remote_login", true}}));
  EXPECT_EQ(withToken.at("device_push_token"), "token");
  EXPECT_EQ(withToken.at("device_push_provider"), "apns");
}

TEST(DeviceSetupStateTest, host_setup_then_telemetry_then_health_and_null_without_any) {
  const Json setup{{"remote_login", true}, {"app_version", "1.11.25+264"}};
  const Json profile{{"timezone", "Europe/Berlin"}};
  const Json health{{"sshd", "ok"}};
  struct Case {
    const char* name;
    std::optional<Json> hostSetupState;
    std::optional<std::string> md5;
    Json profile;
    std::optional<Json> health;
    std::optional<std::string> expected;
  };
  // The fingerprint is stored inside the host setup part, so it needs that part to exist. Alone it
  // yields no state, and beside telemetry without host setup it is dropped. An empty profile adds
  // no "connection_telemetry" member.
  const std::vector<Case> cases = {
      {"nothing to tell", std::nullopt, std::nullopt, Json::object(), std::nullopt, std::nullopt},
      {"a fingerprint alone is not a state", std::nullopt, "ab:cd", Json::object(), std::nullopt, std::nullopt},
      {"host setup with its fingerprint", setup, "ab:cd", Json::object(), std::nullopt,
       R"({"remote_login":true,"app_version":"1.11.25+264","ssh_host_key_md5":"ab:cd"})"},
      {"all parts in order", setup, std::nullopt, profile, health,
       R"({"remote_login":true,"app_version":"1.11.25+264","connection_telemetry":{"timezone":"Europe/Berlin"},)"
       R"("connection_health":{"sshd":"ok"}})"},
      {"telemetry without host setup", std::nullopt, "ab:cd", profile, std::nullopt,
       R"({"connection_telemetry":{"timezone":"Europe/Berlin"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto state = deviceSetupState(c.hostSetupState, c.md5, c.profile, c.health);
    // Serialising the state makes the order of its parts count. An absent state stays nullopt,
    // which keeps it distinct from an empty object.
    EXPECT_EQ(state ? std::optional<std::string>(toJsonText(*state)) : std::nullopt, c.expected);
  }
}

}  // namespace
}  // namespace vessa
