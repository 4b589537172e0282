/*
 * Checks the texts and enabled flags that the sign-out and account deletion dialogs get from their
 * state. Both model functions are called with plain state values, the English texts and, for the
 * sign-out dialog, a fixed current time, so no container or timer is involved. Later checks often
 * change or copy an earlier state, so the fields set before still count.
 */
#include "state/devices/device_logout_dialog_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "state/auth/reauthentication_code.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// A fixed current time makes the countdown exact; `after` places the resend time relative to it.
const Instant kNow = Instant::fromMillisecondsSinceEpoch(1'800'000'000'000, true);

Instant after(std::int64_t ms) { return Instant::fromMillisecondsSinceEpoch(kNow.millisecondsSinceEpoch() + ms, true); }

// Remaining milliseconds are rounded up to whole seconds: 59'001 ms shows 60s and 1 ms shows 1s,
// so the label does not reach 0s while the button is still disabled. At exactly 0 ms the resend is
// available. With no resend time the label is the plain one, but the button also needs the code
// step, so it is disabled while verifying.
TEST(DeviceLogoutDialogModelTest, the_resend_button_counts_down_in_whole_seconds_rounded_up) {
  struct Case {
    std::optional<std::int64_t> availableInMs;
    DeviceLogoutStep step;
    const char* label;
    bool enabled;
  };
  const Case cases[] = {
      {60'000, DeviceLogoutStep::enterCode, "Resend (60s)", false},
      {59'001, DeviceLogoutStep::enterCode, "Resend (60s)", false},
      {1, DeviceLogoutStep::enterCode, "Resend (1s)", false},
      {0, DeviceLogoutStep::enterCode, "Resend code", true},
      {std::nullopt, DeviceLogoutStep::enterCode, "Resend code", true},
      {std::nullopt, DeviceLogoutStep::verifying, "Resend code", false},
  };
  for (const auto& [inMs, step, label, enabled] : cases) {
    DeviceLogoutState state;
    state.step = step;
    if (inMs) state.resendAvailableAt = after(*inMs);
    const auto model = deviceLogoutDialogModel(state, "Desk", std::string("me@example.com"), kNow, *test::english);
    // The -1 only labels cases without a resend time in a failure message.
    EXPECT_EQ(model.resendLabel, label) << inMs.value_or(-1);
    EXPECT_EQ(model.resendEnabled, enabled) << inMs.value_or(-1);
  }
}

TEST(DeviceLogoutDialogModelTest, titles_name_the_device_and_the_signed_out_marker_reads_as_its_notice) {
  DeviceLogoutState state;
  state.step = DeviceLogoutStep::enterCode;
  // The state holds a marker and not a text; the model replaces it with the localized notice.
  state.error = kSignedOutMarker;
  auto model = deviceLogoutDialogModel(state, "Desk", std::string("me@example.com"), kNow, *test::english);
  EXPECT_EQ(model.title, "Sign out Desk?");
  EXPECT_EQ(model.description, "Enter the 6-digit code sent to me@example.com.");
  EXPECT_EQ(model.error, "You're signed out. Sign in and try again.");
  EXPECT_FALSE(model.confirmEnabled);
  // A code of six digits enables confirming even though the error is still set.
  state.code = "123456";
  EXPECT_TRUE(deviceLogoutDialogModel(state, "Desk", std::nullopt, kNow, *test::english).confirmEnabled);
  // Without an address the description is empty, so no sentence appears with a gap in it.
  EXPECT_EQ(deviceLogoutDialogModel(state, "Desk", std::nullopt, kNow, *test::english).description, "");
}

TEST(AccountDeletionDialogModelTest, each_step_and_method_shows_its_input_and_buttons) {
  AccountDeletionState sending;
  sending.step = AccountDeletionStep::sendingCode;
  EXPECT_TRUE(accountDeletionDialogModel(sending, *test::english).onlyProgress);

  AccountDeletionState code;
  code.step = AccountDeletionStep::enterCode;
  // Five digits are one short, so deleting stays disabled while the other controls are shown.
  code.code = "12345";
  auto model = accountDeletionDialogModel(code, *test::english);
  EXPECT_FALSE(model.passwordInput);
  EXPECT_EQ(model.instruction, "Enter the 6-digit code sent to your email.");
  EXPECT_EQ(model.switchLabel, "Use account password");
  EXPECT_EQ(model.resendLabel, "Send new code");
  EXPECT_EQ(model.deleteLabel, "Delete account");
  EXPECT_FALSE(model.deleteEnabled) << "five digits";

  // The copy keeps the five-digit code, so an enabled delete button shows that only the password
  // counts under this method. There is also no code to send again, hence no resend label.
  AccountDeletionState password = code;
  password.method = AccountDeletionMethod::password;
  password.password = "secret";
  model = accountDeletionDialogModel(password, *test::english);
  EXPECT_TRUE(model.passwordInput);
  EXPECT_EQ(model.inputHint, "Account password");
  EXPECT_EQ(model.switchLabel, "Use email code");
  EXPECT_EQ(model.resendLabel, std::nullopt);
  EXPECT_TRUE(model.deleteEnabled);

  // The password is still filled in, so what is disabled here comes from the step alone. Cancel
  // disappears too once deletion is under way.
  AccountDeletionState deleting = password;
  deleting.step = AccountDeletionStep::deleting;
  model = accountDeletionDialogModel(deleting, *test::english);
  EXPECT_EQ(model.deleteLabel, "Deleting…");
  EXPECT_FALSE(model.showsCancel);
  EXPECT_FALSE(model.inputEnabled);
  EXPECT_FALSE(model.secondaryEnabled);
}

}  // namespace
}  // namespace vessa
