/*
 * Checks the device and account menus as plain data: which texts, buttons and styles a sheet
 * holds, and which follow-up a chosen result leads to. A button's result string joins the two
 * halves, as "remove" from the device menu becomes retireHost in deviceMenuFollowUp. What the
 * device menu offers depends on whether the device is this installation and whether it can host.
 */
#include "state/frame/frame_menus.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "l10n/l10n_context.h"

namespace vessa {
namespace {

// The id and canHost decide what a menu offers; name and platform merely fill its texts, so they
// have defaults.
AccountHost device(std::string id, bool canHost, std::string name = "Studio", std::string platform = "linux") {
  AccountHost host;
  host.id = std::move(id);
  host.canHost = canHost;
  host.name = std::move(name);
  host.platform = std::move(platform);
  return host;
}

// Keeps the order of the buttons, so comparing labels checks their order too.
std::vector<std::string> labels(const MenuSheet& sheet) {
  std::vector<std::string> found;
  for (const auto& button : sheet.buttons) found.push_back(button.label);
  return found;
}

TEST(FrameMenus, the_device_menu_offers_what_fits_the_device) {
  const auto texts = L10nContext().l10n();
  // Titles carry just the start of an id: "abcd-1234" with the name "Laptop" gives "Laptop
  // (abcd)".
  const std::optional<std::string> self = "abcd-1234";
  struct Case {
    const char* name;
    std::optional<AccountHost> device;
    std::string title;
    std::optional<std::string> description;
    std::vector<std::string> buttons;
  };
  const Case cases[] = {
      {"no device", std::nullopt, "Devices", std::nullopt, {"Rotate semantic key"}},
      // This device can host too, and still signs out rather than retiring.
      {"this device", device("abcd-1234", true, "Laptop"), "Laptop (abcd)", "This device, signed in to your account.",
       {"Sign out", "Rotate semantic key"}},
      {"a phone", device("ef01-5678", false, "Phone", "android"), "Phone (ef01)",
       "Signed in to your account on android.", {"Sign out", "Rotate semantic key"}},
      {"another computer", device("9f9f-0000", true), "Studio (9f9f)", "Signed in to your account on linux.",
       {"Remove this computer", "Rotate semantic key"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto sheet = deviceMenu(*texts, c.device, self);
    EXPECT_EQ(sheet.title, c.title);
    EXPECT_EQ(sheet.description, c.description);
    EXPECT_EQ(labels(sheet), c.buttons);
    // A lone button is the key rotation, which is styled normal. With two buttons the front one
    // signs out or removes the device, and that is destructive.
    EXPECT_EQ(sheet.buttons.front().style, c.buttons.size() == 1 ? ActionStyle::normal : ActionStyle::destructive);
  }
  const auto remote = deviceMenu(*texts, device("9f9f-0000", true), self);
  // The result, not the label or the key, is what the follow-up is chosen by.
  EXPECT_EQ(remote.buttons[0].key, "device-remove");
  EXPECT_EQ(remote.buttons[0].result, "remove");
}

TEST(FrameMenus, a_device_is_remote_only_when_it_is_another_one_that_hosts) {
  // Both conditions are needed: the id differs from this installation's, and the device can host.
  EXPECT_FALSE(isRemoteHost(device("a", true), std::string("a")));
  EXPECT_TRUE(isRemoteHost(device("a", true), std::string("b")));
  EXPECT_FALSE(isRemoteHost(device("a", false), std::string("b")));
  // Before this installation's id has loaded, a host is judged by itself.
  EXPECT_TRUE(isRemoteHost(device("a", true), std::nullopt));
}

TEST(FrameMenus, each_result_leads_to_its_follow_up_and_anything_else_to_none) {
  const std::optional<std::string> self = "self";
  const auto phone = std::optional(device("phone", false));
  const auto mine = std::optional(device("self", true));
  const auto computer = std::optional(device("studio", true));
  struct Case {
    std::optional<std::string> result;
    std::optional<AccountHost> device;
    MenuFollowUp expected;
  };
  // Removing and logging out need a device and give none without one, while rotating the key does
  // not. Logging out asks for confirmation on this device and logs another one out by a follow-up
  // of its own. The result "sign-out" belongs to the account menu, so here it leads to none, just
  // as "remove" does there.
  const Case cases[] = {
      {"remove", computer, MenuFollowUp::retireHost},
      {"log-out", mine, MenuFollowUp::confirmSignOut},
      {"log-out", phone, MenuFollowUp::logOutOtherDevice},
      {"rotate-key", std::nullopt, MenuFollowUp::confirmRotateKey},
      {"rotate-key", computer, MenuFollowUp::confirmRotateKey},
      {"remove", std::nullopt, MenuFollowUp::none},
      {"log-out", std::nullopt, MenuFollowUp::none},
      {std::nullopt, computer, MenuFollowUp::none},
      {"sign-out", mine, MenuFollowUp::none},
  };
  for (const auto& c : cases) {
    // A null result stands for a menu closed without a choice.
    SCOPED_TRACE(c.result.value_or("dismissed") + (c.device ? " on " + c.device->id : ""));
    EXPECT_EQ(deviceMenuFollowUp(c.result, c.device, self), c.expected);
  }
  EXPECT_EQ(accountMenuFollowUp("sign-out"), MenuFollowUp::confirmSignOut);
  EXPECT_EQ(accountMenuFollowUp("delete-account"), MenuFollowUp::deleteAccount);
  EXPECT_EQ(accountMenuFollowUp("show-pairing-code"), MenuFollowUp::showPairingCode);
  EXPECT_EQ(accountMenuFollowUp(std::nullopt), MenuFollowUp::none);
  EXPECT_EQ(accountMenuFollowUp("remove"), MenuFollowUp::none);
}

TEST(FrameMenus, the_account_menu_describes_the_account_only_by_a_known_address) {
  const auto texts = L10nContext().l10n();
  const auto withAddress = accountMenu(*texts, std::string("ana@example.com"));
  EXPECT_EQ(withAddress.title, "Account");
  EXPECT_EQ(withAddress.description, "ana@example.com");
  EXPECT_EQ(labels(withAddress), (std::vector<std::string>{"Sign out", "Show pairing code", "Delete account"}));
  EXPECT_EQ(withAddress.buttons[0].key, "account-menu-sign-out");
  EXPECT_EQ(withAddress.buttons[1].style, ActionStyle::normal);
  EXPECT_EQ(withAddress.buttons[2].style, ActionStyle::destructive);
  // An empty address is treated like a missing one, so the sheet has no description instead of a
  // blank one.
  EXPECT_EQ(accountMenu(*texts, std::string()).description, std::nullopt);
  EXPECT_EQ(accountMenu(*texts, std::nullopt).description, std::nullopt);
}

}  // namespace
}  // namespace vessa
