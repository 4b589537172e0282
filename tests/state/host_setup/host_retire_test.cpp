#include "state/host_setup/host_retire.h"

#include <gtest/gtest.h>

#include <exception>
#include <optional>
#include <string>

#include "config/backend_client/session_storage.h"
#include "config/backend_client/supabase_client.h"
#include "core/base/errors.h"
#include "state/auth/reauthentication_code.h"
#include "state/host_setup/host_retire_dialog_model.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

const Instant kNow = Instant::fromMillisecondsSinceEpoch(1'800'000'000'000, true);

Instant after(std::int64_t ms) { return Instant::fromMillisecondsSinceEpoch(kNow.millisecondsSinceEpoch() + ms, true); }

template <class E>
std::exception_ptr failure(E error) {
  return std::make_exception_ptr(std::move(error));
}

BackendApiError refused(std::string message, std::string errorCode = {}) {
  return BackendApiError(400, "P0001", std::move(message), std::nullopt, std::nullopt, std::move(errorCode));
}

TEST(HostRetireStateTest, remove_needs_exactly_six_digits_at_the_code_step) {
  struct Case {
    HostRetireStep step;
    const char* code;
    bool can;
  };
  const Case cases[] = {
      {HostRetireStep::enterCode, "123456", true},     {HostRetireStep::enterCode, " 123456\n", true},
      {HostRetireStep::enterCode, "12345", false},     {HostRetireStep::enterCode, "1234567", false},
      {HostRetireStep::enterCode, "12345a", false},    {HostRetireStep::enterCode, "123 456", false},
      {HostRetireStep::enterCode, "１２３４５６", false},  // full-width digits are no decimal digits
      {HostRetireStep::sendingCode, "123456", false},  {HostRetireStep::verifying, "123456", false},
      {HostRetireStep::idle, "123456", false},
  };
  for (const auto& [step, code, can] : cases) {
    HostRetireState state;
    state.step = step;
    state.code = code;
    EXPECT_EQ(state.canConfirm(), can) << "\"" << code << "\" at step " << static_cast<int>(step);
  }
}

TEST(HostRetireStateTest, copy_with_sets_or_clears_what_it_names_and_always_keeps_the_target_and_the_retired) {
  HostRetireState state;
  state.step = HostRetireStep::enterCode;
  state.targetInstallationId = "studio-id";
  state.targetName = "studio";
  state.code = "123";
  state.error = "device_not_found";
  state.resendAvailableAt = kNow;
  state.removedIds = {"gone-id"};

  const auto cleared = state.copyWith({.error = [] { return std::optional<std::string>(); },
                                       .resendAvailableAt = [] { return std::optional<Instant>(); }});
  EXPECT_EQ(cleared.error, std::nullopt);
  EXPECT_EQ(cleared.resendAvailableAt, std::nullopt);
  EXPECT_EQ(cleared.code, "123") << "a field not named keeps its value";

  const auto moved = state.copyWith({.step = HostRetireStep::verifying, .code = ""});
  EXPECT_EQ(moved.step, HostRetireStep::verifying);
  EXPECT_EQ(moved.code, "");
  EXPECT_EQ(moved.error, state.error);
  EXPECT_EQ(moved.resendAvailableAt, state.resendAvailableAt);
  for (const auto& next : {cleared, moved}) {
    EXPECT_EQ(next.targetInstallationId, "studio-id");
    EXPECT_EQ(next.targetName, "studio");
    EXPECT_EQ(next.removedIds, state.removedIds);
  }
}

// What the backend answers, through the parse, to what the dialog shows.
TEST(HostRetireStateTest, each_answer_of_the_backend_function_shows_its_message) {
  const std::string generic = "Couldn't remove that computer. Try again.";
  struct Case {
    const char* answer;
    bool ok;
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {R"({"ok": true})", true, std::nullopt},
      {R"({"ok": true, "error": "device_not_found"})", true, std::nullopt},
      {R"({"ok": false})", false, generic},
      {R"({"ok": "true"})", false, generic},
      {R"({"ok": false, "error": "device_not_found"})", false, "That computer is no longer in your account."},
      {R"({"error": "invalid_or_expired_code"})", false, "That code is invalid or expired. Request a new one."},
      {R"({"error": "cannot_remove_current_device"})", false,
       "You can't remove the computer you're using. Sign out from this device instead."},
      {R"({"error": "rate_limited"})", false, generic},
      {R"({"error": 7})", false, generic},
      {R"([{"ok": true}])", false, generic},
      {R"(true)", false, generic},
      {R"(null)", false, generic},
  };
  for (const auto& [answer, ok, shown] : cases) {
    const auto result = parseHostRetireRpcResult(Json::parse(answer));
    EXPECT_EQ(result.ok, ok) << answer;
    if (ok) {
      EXPECT_EQ(result.error, std::nullopt) << answer;
      continue;
    }
    EXPECT_EQ(hostRetireErrorMessage(result.error, *test::english), shown) << answer;
  }
  EXPECT_EQ(parseHostRetireRpcResult(Json::parse(R"({"ok": false})")).error, "invalid_server_response");
  EXPECT_EQ(hostRetireErrorMessage(std::string(kSignedOutMarker), *test::english),
            "You're signed out. Sign in and try again.");
  EXPECT_EQ(hostRetireErrorMessage(std::nullopt, *test::english), std::nullopt);
}

TEST(HostRetireStateTest, a_failure_becomes_the_code_the_dialog_knows_or_its_own_text) {
  struct Case {
    const char* what;
    std::exception_ptr error;
    std::string text;
  };
  const Case cases[] = {
      {"the auth service", failure(AuthApiError(429, "over_request_rate_limit", "Wait 60 seconds.")),
       "Wait 60 seconds."},
      {"a refusal naming this device", failure(refused("P0001: cannot_remove_current_device")),
       "cannot_remove_current_device"},
      {"a refusal coded as this device", failure(refused("refused", "cannot_remove_current_device")),
       "cannot_remove_current_device"},
      {"a refused code by its wording", failure(refused("invalid or expired code")), "invalid_or_expired_code"},
      {"a refused code by its name", failure(refused("x invalid_or_expired_code")), "invalid_or_expired_code"},
      {"a refused code by its error code", failure(refused("refused", "invalid_or_expired_code")),
       "invalid_or_expired_code"},
      {"another refusal", failure(refused("permission denied for table devices")),
       "permission denied for table devices"},
      {"anything else", failure(std::runtime_error("boom")), "unknown_error"},
      {"a state error", failure(StateError("device_not_found")), "unknown_error"},
  };
  for (const auto& [what, error, text] : cases) EXPECT_EQ(hostRetireFailureText(error), text) << what;
  const SecureStorageUnavailableException keyring("Locked", "the keyring is locked");
  EXPECT_EQ(hostRetireFailureText(failure(keyring)), secureStorageUnavailableMessageFor(keyring));
}

TEST(HostRetireDialogModelTest, the_resend_button_counts_down_in_whole_seconds_and_waits_for_work_in_flight) {
  struct Case {
    std::optional<std::int64_t> availableInMs;
    HostRetireStep step;
    const char* label;
    bool enabled;
  };
  const Case cases[] = {
      {60'000, HostRetireStep::enterCode, "Resend (60s)", false},
      {30'000, HostRetireStep::enterCode, "Resend (30s)", false},
      {29'001, HostRetireStep::enterCode, "Resend (30s)", false},
      {1, HostRetireStep::enterCode, "Resend (1s)", false},
      {0, HostRetireStep::enterCode, "Resend code", true},
      {-5'000, HostRetireStep::enterCode, "Resend code", true},
      {std::nullopt, HostRetireStep::enterCode, "Resend code", true},
      {std::nullopt, HostRetireStep::sendingCode, "Resend code", false},
      {-1, HostRetireStep::verifying, "Resend code", false},
  };
  for (const auto& [inMs, step, label, enabled] : cases) {
    HostRetireState state;
    state.step = step;
    if (inMs) state.resendAvailableAt = after(*inMs);
    const auto model = hostRetireDialogModel(state, "studio", "me@example.com", kNow, *test::english);
    EXPECT_EQ(model.resendLabel, label) << inMs.value_or(-1);
    EXPECT_EQ(model.resendEnabled, enabled) << inMs.value_or(-1);
    EXPECT_EQ(model.showsProgress, step != HostRetireStep::enterCode) << inMs.value_or(-1);
  }
}

TEST(HostRetireDialogModelTest, the_dialog_names_the_computer_and_the_address_the_code_went_to) {
  HostRetireState state;
  state.step = HostRetireStep::enterCode;
  state.code = "123456";
  const auto model = hostRetireDialogModel(state, "studio", "me@example.com", kNow, *test::english);
  EXPECT_EQ(model.title, "Remove studio");
  EXPECT_EQ(model.description, "Enter the 6-digit code sent to me@example.com.");
  EXPECT_EQ(model.warning,
            "This computer and its projects will be removed from your account. Your saved conversations stay on this "
            "device.");
  EXPECT_EQ(model.codeHint, "6-digit code");
  EXPECT_EQ(model.confirmLabel, "Remove");
  EXPECT_TRUE(model.confirmEnabled);
  EXPECT_EQ(hostRetireDialogModel(state, "studio", "", kNow, *test::english).description,
            "Enter the 6-digit code sent to .")
      << "nobody signed in: an empty address";
}

}  // namespace
}  // namespace vessa
