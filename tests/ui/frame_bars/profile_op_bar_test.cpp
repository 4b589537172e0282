/*
 * Walks a sign-in through the bar's buttons, once by mailed code and once by password, and checks
 * which buttons each stage puts on screen. The email, code and password go in through the form's
 * notifier, while sending, going back, verifying and signing in go through the buttons themselves.
 * Each stage waits until shown() equals the expected list before the next click, because state
 * changes reach the widgets as the loop runs.
 */
#include "ui/frame_bars/profile_op_bar.h"

#include <memory>
#include <string>
#include <vector>

#include "state/auth/auth_providers.h"
#include "ui/kit/action_button.h"
#include "ui/sign_in/sign_in_backend_test.h"

namespace vessa {
namespace {

// The profile bar over the real sign-in form and the local backend.
class ProfileOpBarTest : public test::SignInBackendTest {
 protected:
  void SetUp() override {
    test::SignInBackendTest::SetUp();
    // A skip in the base set-up returns from that function alone, so this one has to stop by
    // itself.
    if (IsSkipped()) return;
    bar_ = std::make_unique<ui::ProfileOpBar>(*container_, L10nContext{}, [] { return AppTheme::light(0xFF4682B4); },
                                              ui::ProfileOpBarActions{});
    window_->add(*bar_);
    window_->show_all();
  }
  void TearDown() override {
    // The bar was given a reference to the container, so it goes before the base fixture's
    // tear-down.
    bar_.reset();
    test::SignInBackendTest::TearDown();
  }

  // The bar's buttons on screen, by widget name, "(off)" when disabled.
  std::vector<std::string> shown() {
    std::vector<std::string> names;
    for (auto* child : bar_->get_children()) {
      // Unmapped buttons are still children of the bar, so being a child is not enough to count as
      // shown.
      if (auto* button = dynamic_cast<ui::AppActionButton*>(child); button && button->get_mapped()) {
        names.push_back(button->get_name() + (button->get_sensitive() ? "" : " (off)"));
      }
    }
    return names;
  }
  ui::AppActionButton& button(const std::string& name) {
    for (auto* child : bar_->get_children()) {
      if (child->get_name() == name) return dynamic_cast<ui::AppActionButton&>(*child);
    }
    throw std::runtime_error("no button " + name);
  }
  // The whole list has to match: an extra button, another order or a wrong enabled state runs into
  // the time limit.
  bool shows(const std::vector<std::string>& names) {
    return pumpUntil([&] { return shown() == names; });
  }
  AuthFormNotifier& notifier() { return *container_->read(authFormProvider.notifier()); }

  std::unique_ptr<ui::ProfileOpBar> bar_;
};

TEST_F(ProfileOpBarTest, the_code_steps_buttons_send_go_back_and_verify_into_a_signed_in_bar) {
  ASSERT_TRUE(shows({"profile-send-code (off)"}));
  notifier().updateEmail("bar@example.com");
  ASSERT_TRUE(shows({"profile-send-code"}));
  button("profile-send-code").clicked();
  ASSERT_TRUE(pumpUntil([&] { return form().step == AuthStep::enterCode && !form().isLoading; }));
  ASSERT_TRUE(shows({"profile-sign-in-back", "profile-verify (off)"}));
  EXPECT_EQ(button("profile-verify").get_accessible()->get_name(), "Verify");

  button("profile-sign-in-back").clicked();
  ASSERT_TRUE(shows({"profile-send-code"}));
  // The address survives the way back, which is why the send button is enabled without entering it
  // again.
  EXPECT_EQ(form().email, "bar@example.com");
  button("profile-send-code").clicked();
  ASSERT_TRUE(pumpUntil([&] { return form().step == AuthStep::enterCode && !form().isLoading; }));
  notifier().updateCode(mailedCode("bar@example.com"));
  ASSERT_TRUE(shows({"profile-sign-in-back", "profile-verify"}));
  button("profile-verify").clicked();
  ASSERT_TRUE(pumpUntil([&] { return client_->currentSession().has_value(); }));
  // Signed in on the default devices section: the device button alone.
  ASSERT_TRUE(shows({"device-menu"}));
  EXPECT_EQ(button("device-menu").get_accessible()->get_name(), "Open device actions");
}

TEST_F(ProfileOpBarTest, the_password_address_signs_in_from_the_bar_once_a_password_is_typed) {
  notifier().updateEmail(test::kReviewer);
  // This address alone brings up a sign-in button in place of the send button.
  ASSERT_TRUE(shows({"profile-sign-in (off)"}));
  EXPECT_EQ(button("profile-sign-in").get_accessible()->get_name(), "Sign in");
  notifier().updatePassword(test::kReviewerPassword);
  ASSERT_TRUE(shows({"profile-sign-in"}));
  button("profile-sign-in").clicked();
  ASSERT_TRUE(pumpUntil([&] { return client_->currentSession().has_value(); }, std::chrono::seconds(10)));
  ASSERT_TRUE(shows({"device-menu"}));
}

}  // namespace
}  // namespace vessa
