/*
 * Checks the rules and messages behind signing out a device and deleting an account, without a
 * backend. State objects are filled by hand to test when confirming is allowed, and errors are
 * wrapped as exception pointers to test which text each one becomes. One test uses a bare provider
 * container, for the choice of the expanded device card.
 */
#include "state/devices/device_logout.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "config/backend_client/session_storage.h"
#include "config/backend_client/supabase_client.h"
#include "core/base/errors.h"
#include "core/providers/provider_container.h"
#include "state/auth/account_deletion.h"

namespace vessa {
namespace {

// Takes the error by value, so the exception pointer holds an object of its own type `E` and the
// message functions can tell the types apart.
template <class E>
std::exception_ptr failure(E error) {
  return std::make_exception_ptr(std::move(error));
}

// Status and code are the same for each refusal built here, so only the message can decide which
// text is shown.
BackendApiError refused(std::string message) {
  return BackendApiError(400, "P0001", std::move(message), std::nullopt, std::nullopt);
}

// Spaces around the code are not counted: " 123456 " has eight characters but six after trimming,
// so it can be confirmed. Five or seven cannot. The step matters as well, since a complete code is
// not enough while it is being sent or verified.
TEST(DeviceLogoutStateTest, confirming_needs_six_characters_once_the_code_was_asked_for) {
  struct Case {
    DeviceLogoutStep step;
    const char* code;
    bool can;
  };
  const Case cases[] = {
      {DeviceLogoutStep::enterCode, "123456", true},   {DeviceLogoutStep::enterCode, " 123456 ", true},
      {DeviceLogoutStep::enterCode, "12345", false},   {DeviceLogoutStep::enterCode, "1234567", false},
      {DeviceLogoutStep::sendingCode, "123456", false}, {DeviceLogoutStep::verifying, "123456", false},
  };
  for (const auto& [step, code, can] : cases) {
    DeviceLogoutState state;
    state.step = step;
    state.code = code;
    EXPECT_EQ(state.canConfirm(), can) << code << " at step " << static_cast<int>(step);
  }
}

// Two error shapes lead to the same texts. A `StateError` carries an exact word such as
// "invalid_or_expired_code", while an RPC refusal carries a sentence that may have more around it,
// as in "invalid or expired code (P0001)". They differ when nothing matches: an unknown
// `StateError` gives the generic text, an unknown RPC message is shown as it is.
TEST(DeviceLogoutStateTest, each_failure_shows_its_text_in_the_order_of_the_rows) {
  const std::string codeRefused = "That code did not work. Request a new one if it expired.";
  const std::string notRemote = "This device cannot be logged out remotely.";
  const std::string generic = "Something went wrong. Please try again.";
  struct Case {
    const char* what;
    std::exception_ptr error;
    std::string text;
  };
  const Case cases[] = {
      {"the function's code error", failure(StateError("invalid_or_expired_code")), codeRefused},
      {"the function's own-device error", failure(StateError("cannot_logout_current_device")), notRemote},
      {"an unexpected answer", failure(StateError("invalid_server_response")), generic},
      {"the auth API", failure(AuthApiError(429, "over_email_send_rate_limit", "Slow down.")), "Slow down."},
      {"the RPC's code message", failure(refused("invalid or expired code (P0001)")), codeRefused},
      {"the RPC's own-device message", failure(refused("cannot log out current device")), notRemote},
      {"the RPC's eligibility message", failure(refused("target is not eligible")), notRemote},
      {"another RPC message", failure(refused("no such device")), "no such device"},
      {"anything else", failure(std::runtime_error("boom")), generic},
  };
  for (const auto& [what, error, text] : cases) EXPECT_EQ(deviceLogoutMessage(error), text) << what;
  const SecureStorageUnavailableException keyring("Locked", "the keyring is locked");
  // The expected text is worked out from the same exception, so this checks that the error is
  // passed to the keyring message function and not what that function says.
  EXPECT_EQ(deviceLogoutMessage(failure(keyring)), secureStorageUnavailableMessageFor(keyring));
}

// The provider holds a single id or none. Toggling "b" while "a" is open replaces it, and toggling
// the id already held clears it.
TEST(DeviceLogoutStateTest, one_card_is_expanded_at_a_time_and_a_second_toggle_folds_it) {
  ProviderContainer container;
  auto notifier = container.read(expandedAccountDeviceProvider.notifier());
  notifier->toggle("a");
  EXPECT_EQ(*container.read(expandedAccountDeviceProvider), "a");
  notifier->toggle("b");
  EXPECT_EQ(*container.read(expandedAccountDeviceProvider), "b");
  notifier->toggle("b");
  EXPECT_EQ(*container.read(expandedAccountDeviceProvider), std::nullopt);
}

// The chosen method decides which field counts. "12345" with a filled password is refused under
// the code method, and a full code with an empty password is refused under the password method.
// The code is trimmed before its six characters are counted, but a password is not, so a single
// space is enough. Outside the code step neither input helps.
TEST(AccountDeletionStateTest, deleting_needs_a_six_character_code_or_any_password_at_the_code_step) {
  struct Case {
    AccountDeletionStep step;
    AccountDeletionMethod method;
    const char* code;
    const char* password;
    bool can;
  };
  const auto code = AccountDeletionMethod::emailCode;
  const auto password = AccountDeletionMethod::password;
  const Case cases[] = {
      {AccountDeletionStep::enterCode, code, " 123456 ", "", true},
      {AccountDeletionStep::enterCode, code, "12345", "secret", false},
      {AccountDeletionStep::enterCode, password, "123456", "", false},
      {AccountDeletionStep::enterCode, password, "", " ", true},
      {AccountDeletionStep::deleting, code, "123456", "", false},
      {AccountDeletionStep::sendingCode, password, "", "secret", false},
  };
  for (const auto& [step, method, typed, typedPassword, can] : cases) {
    AccountDeletionState state;
    state.step = step;
    state.method = method;
    state.code = typed;
    state.password = typedPassword;
    EXPECT_EQ(state.canDelete(), can) << typed << "/" << typedPassword << " at step " << static_cast<int>(step);
  }
}

// Text from the auth API reaches the user unchanged, even with an empty error code. Other errors
// do not show their own words: "boom" must not appear.
TEST(AccountDeletionStateTest, the_auth_API_speaks_for_itself_and_everything_else_is_the_generic_text) {
  EXPECT_EQ(accountDeletionMessage(failure(AuthApiError(401, "", "Session expired."))), "Session expired.");
  EXPECT_EQ(accountDeletionMessage(failure(std::runtime_error("boom"))),
            "Your account could not be deleted. Please try again or contact support.");
}

}  // namespace
}  // namespace vessa
