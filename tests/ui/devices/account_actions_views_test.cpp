/*
 * Runs the pairing code entry, the account page, the logout and deletion dialogs and the
 * hidden-session sheet against providers whose backend calls fail. Tests find controls by widget
 * name, type or press as a user would, then check the visible text and the state left in the
 * providers. Dialogs run as tasks beside the test, which pumps the main loop to let them advance.
 * Closing a dialog is part of what is tested, since it must put its provider back to idle.
 */
#include <gtkmm/entry.h>

#include <memory>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "config/backend_client/supabase_runtime.h"
#include "state/auth/account_deletion.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/devices/biometric_gate.h"
#include "state/devices/device_logout.h"
#include "state/hosts/registered_host_state.h"
#include "state/pairing/pairing_service.h"
#include "support/log_capture.h"
#include "support/pkexec_stand_in.h"
#include "support/signed_in_client.h"
#include "ui/account_detail/account_detail.h"
#include "ui/account_other_devices_hint/account_other_devices_hint.h"
#include "ui/auth/account_deletion_dialog.h"
#include "ui/devices/device_logout_dialog.h"
#include "ui/devices/hidden_reveal_sheet.h"
#include "ui/pairing_code_entry/pairing_code_entry.h"
#include "../frame/frame_overlay_fixture.h"

namespace vessa {
namespace {

// The views of the account actions in a real window over the real
// providers; the backend is a loopback address where nothing listens, so
// every call that reaches it fails as an unreachable backend would, and no
// session exists.
class AccountActionsViewsTest : public test::FrameOverlayFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    const std::string url = test::unreachableLoopbackUrl();
    // Both routes get the same dead address, so falling back from one to the other cannot succeed
    // either.
    auto routes = std::make_shared<SupabaseRouteState>(url, url);
    auto client = std::make_shared<SupabaseClient>(
        SupabaseClientConfig{url, "publishable"},
        std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()), SupabaseAuthStorageOptions{});
    std::shared_ptr<SupabaseRuntime> runtime = SupabaseRuntime::startedWith(client);
    // The pairing endpoint has a client of its own and needs a separate override. The local check
    // runs the program of `pkexec_` in place of the system's pkexec, so no password prompt
    // appears.
    return {backendClientProvider.overrideWithValue(runtime),
            pairingEndpointProvider.overrideWithValue(
                std::make_shared<const PairingEndpoint>(PairingEndpoint{createSupabaseInnerClient(), url, "key"})),
            localAuthProgramProvider.overrideWithValue(std::make_shared<const std::string>(pkexec_.program()))};
  }
  template <class T>
  T* named(Gtk::Widget* root, const std::string& name) {
    // Takes the first widget that has both the type and the name; null if there is none, which the
    // tests use to assert absence as well.
    for (auto* widget : descendants<T>(root)) {
      if (widget->get_name() == name) return widget;
    }
    return nullptr;
  }
  // Shows `view` as the window's content.
  void showInWindow(Gtk::Widget& view) {
    // The overlay holds one content widget, so the present one must leave before `view` can be
    // added. The caller keeps ownership: the tests pass local objects that are destroyed before
    // the fixture's window.
    overlay_->remove();
    overlay_->add(view);
    view.show();
    pumpUntil([&] { return view.get_allocated_width() > 1; });
  }

  // With this value the device check fails, which the reveal sheet test depends on.
  test::PkexecStandIn pkexec_{126};
  test::LogCapture quiet_;
};

// Typing is filtered first and counted afterwards: "12a3-456" becomes the six digits 123456 and
// enables the button, while "1234567890" is cut to nine digits and submits by itself. The
// connection error is the evidence that an attempt was made, as no button is clicked.
TEST_F(AccountActionsViewsTest, the_ninth_digit_submits_the_code_and_six_wait_for_the_button) {
  ui::PairingCodeEntry entry(*container_, context_->l10n);
  showInWindow(entry);
  auto* field = named<Gtk::Entry>(&entry, "pairing-code-field");
  auto* connect = named<Gtk::Button>(&entry, "pairing-code-connect");
  auto* error = named<Gtk::Label>(&entry, "pairing-code-error");
  ASSERT_TRUE(field && connect && error);
  field->set_text("12a3-456");
  EXPECT_EQ(field->get_text(), "123456") << "digits only";
  EXPECT_TRUE(connect->get_sensitive());
  runUntilIdle();
  EXPECT_FALSE(error->get_visible()) << "six digits wait for the button";
  field->set_text("1234567890");
  EXPECT_EQ(field->get_text(), "123456789") << "at most nine";
  // The attempt has to fail on a real socket first, hence the explicit time limit.
  ASSERT_TRUE(pumpUntil([&] { return error->get_visible(); }, std::chrono::seconds(10)));
  EXPECT_EQ(error->get_text(), "Couldn't reach Vessa Link. Check your connection.");
  EXPECT_TRUE(connect->get_sensitive()) << "idle again after the attempt";
}

TEST_F(AccountActionsViewsTest, the_account_page_is_the_sign_in_form_until_signed_in_and_then_the_hint) {
  ui::AccountDetail page(*container_, context_->l10n, context_->theme, [](const std::string&) {});
  showInWindow(page);
  EXPECT_TRUE(page.showsSignIn());
  auto* link = named<Gtk::Box>(&page, "pairing-code-link");
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->get_visible()) << "on the e-mail step";

  signIn();
  ASSERT_TRUE(pumpUntil([&] { return !page.showsSignIn(); }));
  ASSERT_NE(page.otherDevicesHint(), nullptr);
  pumpUntil([&] { return page.get_allocated_height() > 1; });
  EXPECT_FALSE(page.otherDevicesHint()->showsHostRequiredNote()) << "while unknown";
  // An empty snapshot turns the host state from unknown into known with no hosts. The note must
  // wait for that, or it would appear while the answer is still open.
  container_->read(registeredHostStateProvider.notifier())->resolveSnapshot("user-1", {});
  ASSERT_TRUE(pumpUntil([&] { return page.otherDevicesHint()->showsHostRequiredNote(); }));
}

TEST_F(AccountActionsViewsTest, the_device_logout_dialog_says_signed_out_enables_with_six_digits_and_resets_on_cancel) {
  AccountHost device;
  device.id = "desk-id";
  device.name = "Desk";
  // The dialog's task lasts as long as the dialog, so it is spawned; waiting for it here would
  // keep the test from ever pressing a button.
  spawn(ui::showDeviceLogoutDialog(*overlay_, *container_, context_->l10n, context_->theme, device));
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Sign out Desk?"));
  // No session exists, and the dialog finds that out only after it is on screen.
  ASSERT_TRUE(pumpUntil([&] { return says("You're signed out. Sign in and try again."); }));
  auto* code = named<Gtk::Entry>(overlay_->topPanel(), "device-logout-code");
  auto* confirm = named<Gtk::Button>(overlay_->topPanel(), "device-logout-confirm");
  ASSERT_TRUE(code && confirm);
  // Five digits leave the button off and six turn it on, even with the signed-out message showing.
  code->set_text("12345");
  EXPECT_FALSE(confirm->get_sensitive());
  code->set_text("123456");
  EXPECT_TRUE(confirm->get_sensitive());
  ASSERT_TRUE(press("Cancel"));
  ASSERT_TRUE(closed());
  // The reset may run after the panel has gone, so the loop is drained before the step is read.
  runUntilIdle();
  EXPECT_EQ(container_->read(deviceLogoutProvider)->step, DeviceLogoutStep::idle);
}

TEST_F(AccountActionsViewsTest, the_deletion_dialog_switches_between_code_and_password_and_resets_on_cancel) {
  spawn(ui::showAccountDeletionDialog(*overlay_, *container_, context_->l10n, context_->theme));
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Delete account?"));
  // The fields are looked up once and used across both switches: changing the method shows or
  // hides them within the same panel.
  auto* panel = overlay_->topPanel();
  auto* code = named<Gtk::Entry>(panel, "account-deletion-code");
  auto* password = named<Gtk::Entry>(panel, "account-deletion-password");
  auto* remove = named<Gtk::Button>(panel, "confirm-account-deletion");
  ASSERT_TRUE(code && password && remove);
  EXPECT_TRUE(code->get_visible());
  EXPECT_FALSE(password->get_visible());
  // Six characters but only five digits, so the length of the raw text is not what enables the
  // button.
  code->set_text(" 12345");
  EXPECT_FALSE(remove->get_sensitive());
  code->set_text("123456");
  EXPECT_TRUE(remove->get_sensitive());
  ASSERT_TRUE(press("Use account password"));
  runUntilIdle();
  EXPECT_TRUE(password->get_visible());
  // Each switch clears the value of the method being left, so a code and a password are never held
  // together after it.
  EXPECT_EQ(container_->read(accountDeletionProvider)->code, "") << "the code is emptied";
  password->set_text("secret");
  EXPECT_TRUE(remove->get_sensitive());
  ASSERT_TRUE(press("Use email code"));
  runUntilIdle();
  EXPECT_EQ(container_->read(accountDeletionProvider)->password, "") << "the password is emptied";
  ASSERT_TRUE(press("Cancel"));
  ASSERT_TRUE(closed());
  runUntilIdle();
  EXPECT_EQ(container_->read(accountDeletionProvider)->step, AccountDeletionStep::idle);
}

TEST_F(AccountActionsViewsTest, the_reveal_sheet_offers_the_other_ways_after_a_failed_check_and_lists_no_devices) {
  // The task is started and kept, because its result is checked at the end, once the sheet has
  // been closed.
  auto shown = ui::showHiddenRevealVerification(*overlay_, *container_, context_->l10n).start();
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Show hidden sessions"));
  ASSERT_TRUE(pumpUntil([&] { return says("Couldn't verify on this device. Try another way."); },
                        std::chrono::seconds(10)));
  // A single line means the check ran once, started by the sheet itself.
  EXPECT_EQ(pkexec_.callsMade(), "/bin/true\n") << "verified at once, without a tap";
  ASSERT_TRUE(pumpUntil([&] { return named<Gtk::Button>(overlay_->topPanel(), "hidden-reveal-other-device"); }));
  EXPECT_NE(named<Gtk::Button>(overlay_->topPanel(), "hidden-reveal-this-device"), nullptr);
  named<Gtk::Button>(overlay_->topPanel(), "hidden-reveal-other-device")->clicked();
  // Without a session or a backend the account yields no devices, so the sheet shows this text and
  // no peer button.
  ASSERT_TRUE(pumpUntil([&] { return says("No other devices on your account yet."); }));
  EXPECT_EQ(named<Gtk::Button>(overlay_->topPanel(), "hidden-reveal-peer"), nullptr);
  overlay_->closeTop();
  ASSERT_TRUE(closed());
  // Closing the sheet without a successful check must end the task with false, so hidden sessions
  // stay hidden.
  EXPECT_FALSE(await(shown));
}

}  // namespace
}  // namespace vessa
