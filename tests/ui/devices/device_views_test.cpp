#include <gtest/gtest.h>

#include "state/devices/device_logout.h"
#include "domain/hosts/account_host.h"
#include "ui/devices/device_logout_dialog.h"
#include "ui/devices/hidden_reveal_sheet.h"
#include "ui/devices/pairing_code_dialog.h"
#include "account_actions_views_fixture.h"

namespace vessa {
namespace {

using test::AccountActionsViewsTest;

TEST_F(AccountActionsViewsTest, the_device_logout_dialog_says_signed_out_enables_with_six_digits_and_resets_on_cancel) {
  AccountHost device;
  device.id = "desk-id";
  device.name = "Desk";
  spawn(ui::showDeviceLogoutDialog(*overlay_, *container_, context_->l10n, context_->theme, device));
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Sign out Desk?"));
  ASSERT_TRUE(pumpUntil([&] { return says("You're signed out. Sign in and try again."); }));
  auto* code = named<Gtk::Entry>(overlay_->topPanel(), "device-logout-code");
  auto* confirm = named<Gtk::Button>(overlay_->topPanel(), "device-logout-confirm");
  ASSERT_TRUE(code && confirm);
  code->set_text("12345");
  EXPECT_FALSE(confirm->get_sensitive());
  code->set_text("123456");
  EXPECT_TRUE(confirm->get_sensitive());
  ASSERT_TRUE(press("Cancel"));
  ASSERT_TRUE(closed());
  runUntilIdle();
  EXPECT_EQ(container_->read(deviceLogoutProvider)->step, DeviceLogoutStep::idle);
}

TEST_F(AccountActionsViewsTest, the_reveal_sheet_offers_the_other_ways_after_a_failed_check_and_lists_no_devices) {
  auto shown = ui::showHiddenRevealVerification(*overlay_, *container_, context_->l10n).start();
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Show hidden sessions"));
  ASSERT_TRUE(pumpUntil([&] { return says("Couldn't verify on this device. Try another way."); },
                        std::chrono::seconds(10)));
  EXPECT_EQ(pkexec_.callsMade(), "/bin/true\n") << "verified at once, without a tap";
  ASSERT_TRUE(pumpUntil([&] { return named<Gtk::Button>(overlay_->topPanel(), "hidden-reveal-other-device"); }));
  EXPECT_NE(named<Gtk::Button>(overlay_->topPanel(), "hidden-reveal-this-device"), nullptr);
  named<Gtk::Button>(overlay_->topPanel(), "hidden-reveal-other-device")->clicked();
  ASSERT_TRUE(pumpUntil([&] { return says("No other devices on your account yet."); }));
  EXPECT_EQ(named<Gtk::Button>(overlay_->topPanel(), "hidden-reveal-peer"), nullptr);
  overlay_->closeTop();
  ASSERT_TRUE(closed());
  EXPECT_FALSE(await(shown));
}

TEST_F(AccountActionsViewsTest, a_pairing_code_the_backend_cannot_issue_is_told_instead_of_a_code) {
  auto shown = ui::showPairingCodeDialog(*overlay_, *container_, context_->l10n, context_->theme).start();
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Show pairing code"));
  ASSERT_TRUE(pumpUntil([&] { return says("Couldn't create a pairing code. Try again."); }, std::chrono::seconds(10)));
  auto* code = named<Gtk::Label>(overlay_->topPanel(), "pairing-code");
  ASSERT_NE(code, nullptr);
  EXPECT_FALSE(code->get_visible());
  EXPECT_FALSE(named<Gtk::Label>(overlay_->topPanel(), "pairing-code-expiry")->get_visible());
  EXPECT_TRUE(says("On that computer: open Vessa Link and enter this code. No email code needed."));
  ASSERT_TRUE(press("OK"));
  ASSERT_TRUE(closed());
  await(shown);
}

}  // namespace
}  // namespace vessa
