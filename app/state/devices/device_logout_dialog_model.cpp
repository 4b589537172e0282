/*
 * Turns a notifier's state into the texts and flags of its dialog, keeping nothing between calls.
 * Both builders pass errors through shownError, which replaces the signed-out marker and rewords
 * known English failures in the user's language. Time enters only as a parameter, so the resend
 * countdown moves on only when the model is built again with a later now.
 */
#include "state/devices/device_logout_dialog_model.h"

#include "l10n/english_kept_texts.h"
#include "l10n/gen/app_localizations.h"
#include "state/auth/reauthentication_code.h"

namespace vessa {

namespace {

// The sentences shownError can recognise. A failure that a notifier stores in English but that is
// missing here would be shown in English.
constexpr FixedText kKeptInEnglish[] = {
    &AppLocalizations::profileLogoutCodeRefused,
    &AppLocalizations::profileLogoutNotRemote,
    &AppLocalizations::setupSomethingWentWrongTryAgain,
    &AppLocalizations::accountDeleteFailedTryAgain,
};

// The notifiers keep their own failures in English; a backend's or the
// keyring's text stays as it came.
std::optional<std::string> shownError(const std::optional<std::string>& error, const AppLocalizations& texts) {
  if (!error) return error;
  // Tested before the wording lookup because the marker is a signal, not one of the English
  // sentences.
  if (*error == kSignedOutMarker) return std::string(texts.commonReSignedOutSign());
  if (auto worded = rewordedFromEnglish(texts, *error, kKeptInEnglish)) return worded;
  return error;
}

}  // namespace

DeviceLogoutDialogModel deviceLogoutDialogModel(const DeviceLogoutState& state, const std::string& deviceName,
                                                const std::optional<std::string>& email, Instant now,
                                                const AppLocalizations& texts) {
  DeviceLogoutDialogModel model;
  model.title = texts.commonLogOut(deviceName);
  model.description = email ? std::string(texts.commonEnterDigitCodeSent(*email)) : std::string();
  model.codeHint = texts.setupDigitCode();
  const bool working = state.step == DeviceLogoutStep::sendingCode || state.step == DeviceLogoutStep::verifying;
  model.showsProgress = working;
  model.error = shownError(state.error, texts);
  // Zero without a stored wait and negative once the wait is over; both count as ready below.
  const std::int64_t leftMicros = state.resendAvailableAt ? state.resendAvailableAt->microsecondsSinceEpoch() -
                                                                now.microsecondsSinceEpoch()
                                                          : 0;
  if (leftMicros > 0) {
    // Rounded up, so the button never reads 0 while it is still waiting.
    model.resendLabel = texts.commonResendS(std::to_string((leftMicros + 999'999) / 1'000'000));
  } else {
    model.resendLabel = texts.commonResendCode();
  }
  // The wait may be over while a code is being sent or checked, so the working flag has to block
  // the button as well.
  model.resendEnabled = leftMicros <= 0 && !working;
  model.confirmLabel = texts.shellSignOut();
  // canConfirm requires the enterCode step, so the button is already disabled during both working
  // steps.
  model.confirmEnabled = state.canConfirm();
  return model;
}

AccountDeletionDialogModel accountDeletionDialogModel(const AccountDeletionState& state, const AppLocalizations& texts) {
  AccountDeletionDialogModel model;
  // Only the sending step hides the form. While deleting, the form stays visible and is locked
  // through the flags below.
  model.onlyProgress = state.step == AccountDeletionStep::sendingCode;
  model.removesNotice = texts.accountDeleteDeletionRemovesSignRegistered();
  model.keepsNotice = texts.accountDeleteDeletingAccountDoesNot();
  const bool deleting = state.step == AccountDeletionStep::deleting;
  model.passwordInput = state.method == AccountDeletionMethod::password;
  model.instruction = model.passwordInput ? std::string(texts.accountDeleteEnterAccountPasswordConfirm())
                                          : std::string(texts.accountDeleteEnterDigitCodeSent());
  model.inputHint = model.passwordInput ? std::string(texts.accountDeleteAccountPassword())
                                        : std::string(texts.accountDeleteDigitCode());
  model.inputEnabled = !deleting;
  model.error = shownError(state.error, texts);
  model.showsCancel = !deleting;
  model.deleteLabel = deleting ? std::string(texts.accountDeleteDeleting()) : std::string(texts.accountDeleteDeleteAccount2());
  model.deleteEnabled = state.canDelete();
  if (model.passwordInput) {
    model.switchLabel = texts.accountDeleteUseEmailCode();
  } else {
    model.switchLabel = texts.accountDeleteUseAccountPassword();
    // Set only for the code method; with a password there is no code to resend and the label stays
    // absent.
    model.resendLabel = std::string(texts.accountDeleteSendNewCode());
  }
  model.secondaryEnabled = !deleting;
  return model;
}

}  // namespace vessa
