/*
 * Tests removing a computer from the account through the dialog, against a real local backend that
 * mails the confirmation code. The fixture signs in one client for the app and uses another to
 * report the computer to be removed, so the backend has it on record. The first test goes through
 * typing limits, the resend countdown, a wrong code and the mailed one; the second covers refusal
 * of the device in use. Backend answers take real time and are waited for, while the countdown is
 * moved by the fake clock.
 */
#include "ui/host_setup/host_retire_dialog.h"

#include <gtkmm/entry.h>

#include <memory>
#include <string>
#include <vector>

#include "config/backend_client/supabase_runtime.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/host_setup/host_retire.h"
#include "support/backend_process.h"
#include "support/log_capture.h"
#include "support/signed_in_client.h"
#include "test_paths.h"
#include "../frame/frame_overlay_fixture.h"

namespace vessa {
namespace {

constexpr char kEmail[] = "retire@example.com";
constexpr char kStudioId[] = "studio-installation";

// The dialog over the window's overlay, signed in to the local backend, with
// a second computer of the account that has reported itself.
class HostRetireDialogTest : public test::FrameOverlayFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    // The backend's tokens run on the real clock.
    matchRealWallClock();
    client_ = test::backendClientOf(driver_, backend_, kEmail);
    return {backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(client_))};
  }
  void SetUp() override {
    FrameOverlayFixture::SetUp();
    // When the base set-up is skipped there is no window to test in, so nothing is sent to the
    // backend either.
    if (IsSkipped()) return;
    // The studio's own app reports it, as on every sign-in there.
    auto studio = test::backendClientOf(driver_, backend_, kEmail);
    // Sent by a separate client signed in to the same account, which makes studio a second device
    // and not the one running the dialog.
    run(studio->rpc("report_device", Json{{"device_installation_id", kStudioId},
                                          {"device_name", "studio"},
                                          {"device_can_host", true}}));
    // The signed-in user carries the same address as the client; the dialog names it as the place
    // the code was sent to.
    users_.add(AuthUser{"account", std::string(kEmail)});
    runUntilIdle();
  }

  // Looks only in the topmost panel and returns null when no widget of that type has the name.
  template <class T>
  T* named(const std::string& name) {
    for (auto* widget : descendants<T>(overlay_->topPanel())) {
      if (widget->get_name() == name) return widget;
    }
    return nullptr;
  }
  // Returns a copy of the state at the moment of the call, so it is asked again after each step.
  HostRetireState state() { return *container_->read(hostRetireProvider); }

  test::BackendProcess backend_{VESSA_BACKEND_BINARY};
  std::shared_ptr<SupabaseClient> client_;
  test::LogCapture quiet_;
};

TEST_F(HostRetireDialogTest, six_typed_digits_enable_remove_the_resend_counts_down_and_the_mailed_code_removes) {
  AccountHost studio;
  // Has to be the id reported in SetUp, as the backend knows the computer by it.
  studio.id = kStudioId;
  studio.name = "studio";
  studio.canHost = true;
  auto shown = ui::showHostRetireDialog(*context_, studio).start();
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Remove studio"));
  EXPECT_TRUE(says("Enter the 6-digit code sent to retire@example.com."));
  EXPECT_TRUE(says("This computer and its projects will be removed from your account. Your saved conversations stay "
                   "on this device."));
  auto* code = named<Gtk::Entry>("host-retire-code-field");
  auto* remove = named<Gtk::Button>("host-retire-confirm");
  auto* resend = named<Gtk::Button>("host-retire-resend");
  ASSERT_TRUE(code && remove && resend);
  // The code goes out through the backend, so this waits up to 10 real seconds where the later
  // countdown checks need only the fake clock.
  ASSERT_TRUE(pumpUntil([&] { return resend->get_label() == "Resend (60s)"; }, std::chrono::seconds(10)))
      << "counting down once the code was mailed";
  EXPECT_FALSE(resend->get_sensitive());
  EXPECT_TRUE(code->is_focus()) << "the field takes the keys at once";
  EXPECT_EQ(code->get_placeholder_text(), "6-digit code");

  // The letter, dash and space are dropped and the digits keep their order.
  code->set_text("1a2-34 5");
  EXPECT_EQ(code->get_text(), "12345") << "digits only";
  EXPECT_FALSE(remove->get_sensitive());
  // Activating the entry is what pressing Enter does, so the keyboard path must obey the same
  // six-digit rule as the button.
  code->activate();
  runUntilIdle();
  EXPECT_EQ(state().step, HostRetireStep::enterCode) << "submitting five digits does nothing";
  EXPECT_EQ(overlay_->routeCount(), 1);
  code->set_text("1234567");
  EXPECT_EQ(code->get_text(), "123456") << "at most six";
  EXPECT_TRUE(remove->get_sensitive());

  // 60 less 30 leaves 30; another 30 brings the wait to its end and frees the button.
  advance(seconds(30));
  ASSERT_TRUE(pumpUntil([&] { return resend->get_label() == "Resend (30s)"; }));
  EXPECT_FALSE(resend->get_sensitive());
  advance(seconds(30));
  ASSERT_TRUE(pumpUntil([&] { return resend->get_label() == "Resend code"; }));
  EXPECT_TRUE(resend->get_sensitive());

  // Six digits satisfy the field's own check, so the refusal has to come back from the backend.
  code->set_text("000000");
  remove->clicked();
  ASSERT_TRUE(pumpUntil([&] { return says("That code is invalid or expired. Request a new one."); },
                        std::chrono::seconds(10)));
  EXPECT_EQ(code->get_text(), "000000") << "the field keeps what was typed";
  EXPECT_FALSE(remove->get_sensitive()) << "until it is edited again";

  // Setting new text counts as an edit, which clears the refusal and enables the button again
  // before the mailed code is sent.
  code->set_text(backend_.lastCode(kEmail));
  ASSERT_TRUE(remove->get_sensitive());
  remove->clicked();
  ASSERT_TRUE(closed());
  ASSERT_TRUE(pumpUntil([&] { return shown.isCompleted(); }));
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->message, "Computer removed.");
  EXPECT_EQ(bar()->kind, SnackBarKind::success);
  // The removed id stays in the state after the flow has returned to idle.
  EXPECT_EQ(state().removedIds, std::set<std::string>{kStudioId});
  EXPECT_EQ(state().step, HostRetireStep::idle);
}

TEST_F(HostRetireDialogTest, this_computer_is_refused_at_once_and_closing_leaves_the_flow_idle) {
  AccountHost self;
  // This device's own id is what makes the dialog refuse; the name plays no part in the test.
  self.id = installationId();
  self.name = "desk";
  auto shown = ui::showHostRetireDialog(*context_, self).start();
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(pumpUntil([&] {
    return says("You can't remove the computer you're using. Sign out from this device instead.");
  }));
  auto* code = named<Gtk::Entry>("host-retire-code-field");
  auto* remove = named<Gtk::Button>("host-retire-confirm");
  ASSERT_TRUE(code && remove);
  // A mailed code would have started the 60-second countdown, so the plain label shows that none
  // was requested.
  EXPECT_EQ(named<Gtk::Button>("host-retire-resend")->get_label(), "Resend code") << "no code went out";
  code->set_text("123456");
  EXPECT_TRUE(remove->get_sensitive()) << "typing clears the message";
  EXPECT_FALSE(says("You can't remove the computer you're using. Sign out from this device instead."));
  ASSERT_TRUE(press("Cancel"));
  ASSERT_TRUE(closed());
  ASSERT_TRUE(pumpUntil([&] { return shown.isCompleted(); }));
  // Compares the whole state with a fresh one, so neither the refusal nor a removed id is left
  // behind.
  EXPECT_EQ(state(), HostRetireState{});
  // Cancelling removes nothing and so announces nothing.
  EXPECT_EQ(bar(), nullptr);
}

}  // namespace
}  // namespace vessa
