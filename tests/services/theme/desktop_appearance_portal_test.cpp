#include "services/theme/desktop_appearance_portal.h"

#include <gtest/gtest.h>

#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/settings_portal_service.h"

namespace vessa {
namespace {

// Members are built in this order and destroyed in reverse, so the bus is there before the service
// and outlasts it.
class DesktopAppearancePortalTest : public test::LoopTest {
 protected:
  test::PrivateSessionBus bus_;
  test::SettingsPortalService service_;
};

TEST_F(DesktopAppearancePortalTest, reads_the_accent_and_treats_anything_but_three_channels_as_none) {
  struct Case {
    const char* name;
    std::optional<std::string> sent;
    std::optional<std::uint32_t> expected;
  };
  // Channels scale from 0..1 to 0..255 under an opaque alpha: 0.2, 0.4 and 0.6 give 51, 102 and
  // 153, which is 0xFF336699. One channel out of range discards the whole colour; it is not
  // clamped.
  const std::vector<Case> cases = {
      {"an accent", "(0.2, 0.4, 0.6)", 0xFF336699},
      {"white", "(1.0, 1.0, 1.0)", 0xFFFFFFFF},
      {"no accent set", "(-1.0, -1.0, -1.0)", std::nullopt},
      {"one channel out of range", "(0.2, 1.5, 0.6)", std::nullopt},
      {"a text", "'blue'", std::nullopt},
      {"two channels", "(0.2, 0.4)", std::nullopt},
      {"the setting missing", std::nullopt, std::nullopt},
  };
  DesktopAppearancePortal portal;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.setAccent(c.sent);
    EXPECT_EQ(await(portal.readAccentColor()), c.expected);
  }
  // One portal read per case: the same portal object asks again every time and does not answer
  // from an earlier reply.
  EXPECT_EQ(service_.reads(), static_cast<int>(cases.size()));
}

TEST_F(DesktopAppearancePortalTest, reads_dark_and_light_and_treats_no_preference_or_another_value_as_none) {
  struct Case {
    const char* name;
    std::optional<std::string> sent;
    std::optional<Brightness> expected;
  };
  // The type counts as well as the number: a signed 1 is refused although an unsigned 1 means
  // dark.
  const std::vector<Case> cases = {
      {"dark", "uint32 1", Brightness::dark},
      {"light", "uint32 2", Brightness::light},
      {"no preference", "uint32 0", std::nullopt},
      {"a value the portal does not define", "uint32 3", std::nullopt},
      {"a signed number", "int32 1", std::nullopt},
      {"a text", "'dark'", std::nullopt},
      {"the setting missing", std::nullopt, std::nullopt},
  };
  DesktopAppearancePortal portal;
  service_.setAccent("(0.2, 0.4, 0.6)");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.setColorScheme(c.sent);
    EXPECT_EQ(await(portal.readColorScheme()), c.expected);
  }
  EXPECT_EQ(await(portal.readAccentColor()), 0xFF336699u) << "each setting is read by its own key";
}

TEST_F(DesktopAppearancePortalTest, listeners_hear_the_portal_signal_a_change_of_either_setting) {
  DesktopAppearancePortal portal;
  await(portal.readAccentColor());  // connected and subscribed
  int changes = 0;
  auto listening = portal.addListener([&] { ++changes; });
  service_.emitAccentChanged();
  service_.setColorScheme("uint32 1");
  service_.emitColorSchemeChanged();
  // The bus delivers the signals before the answer to a later read.
  await(portal.readAccentColor());
  EXPECT_EQ(changes, 2);
  // The callback refers to the local counter, which is destroyed before the portal, so the
  // listening ends here first.
  listening.remove();
}

class DesktopAppearancePortalWithoutBusTest : public test::LoopTest {
 protected:
  test::NoSessionBus noBus_;
};

TEST_F(DesktopAppearancePortalWithoutBusTest, answers_no_accent_and_no_preference) {
  DesktopAppearancePortal portal;
  EXPECT_EQ(await(portal.readAccentColor()), std::nullopt);
  EXPECT_EQ(await(portal.readColorScheme()), std::nullopt);
}

}  // namespace
}  // namespace vessa
