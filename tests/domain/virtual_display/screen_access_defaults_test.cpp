/*
 * Checks how screen-access flags are decoded from JSON text, how a host id leads to an
 * installation, and how the account's devices are laid over the JSON. In the combined map a
 * device's value wins over the JSON, and this installation's value also appears under "local".
 */
#include "domain/virtual_display/screen_access_defaults.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vessa {
namespace {

TEST(ScreenAccessDefaultsTest, only_flags_under_text_keys_of_an_object_are_kept) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::map<std::string, bool> expected;
  };
  // Nothing is converted: 1 and "true" are dropped, not read as true. Text that is no JSON object
  // gives an empty map, not an error.
  const std::vector<Case> cases = {
      {"flags", R"({"local":true,"inst-b":false})", {{"local", true}, {"inst-b", false}}},
      {"other values dropped", R"({"a":true,"b":1,"c":"true","d":null})", {{"a", true}}},
      {"a list", R"([true])", {}},
      {"not JSON", "{", {}},
      {"empty", "", {}},
      {"none", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodeScreenAccessDefaults(c.text), c.expected);
  }
}

TEST(ScreenAccessDefaultsTest, a_device_host_is_found_by_installation_and_local_by_this_one) {
  const std::vector<DeviceScreenAccessDefault> devices = {{"inst-a", true}, {"inst-b", std::nullopt}};
  struct Case {
    const char* hostId;
    std::optional<std::string> installationId;
    std::optional<std::string> expected;
  };
  // Being listed is what counts, so "inst-b" is found although it has no flag. "local" stands for
  // this installation, and gives nothing if that is unknown or not listed.
  const std::vector<Case> cases = {
      {"inst-b", "inst-a", "inst-b"},
      {"local", "inst-a", "inst-a"},
      {"local", "inst-z", std::nullopt},
      {"local", std::nullopt, std::nullopt},
      {"box", "inst-a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hostId) + " on " + c.installationId.value_or("?"));
    EXPECT_EQ(screenAccessDefaultInstallationId(c.hostId, c.installationId, devices), c.expected);
  }
}

TEST(ScreenAccessDefaultsTest, devices_override_the_json_and_this_installation_is_also_local) {
  const std::vector<DeviceScreenAccessDefault> devices = {{"inst-a", true}, {"inst-b", std::nullopt}};
  const std::optional<std::string> json = R"({"box":true,"inst-b":true,"local":false})";
  // The device inst-b has no flag and so ends as false, although the JSON says true. "local" takes
  // inst-a's true over the JSON's false, and "box", which is no device, keeps its JSON value.
  EXPECT_EQ(composeScreenAccessDefaults(json, devices, "inst-a"),
            (std::map<std::string, bool>{{"box", true}, {"inst-a", true}, {"inst-b", false}, {"local", true}}));
  EXPECT_EQ(composeScreenAccessDefaults(json, devices, "inst-z"),
            (std::map<std::string, bool>{{"box", true}, {"inst-a", true}, {"inst-b", false}, {"local", false}}))
      << "an installation the account does not list keeps the JSON's \"local\"";
  // With nothing to go on, no "local" entry is made up.
  EXPECT_EQ(composeScreenAccessDefaults(std::nullopt, {}, std::nullopt), (std::map<std::string, bool>{}));
}

}  // namespace
}  // namespace vessa
