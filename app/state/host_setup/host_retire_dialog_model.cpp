#include "state/host_setup/host_retire_dialog_model.h"

#include "l10n/gen/app_localizations.h"
#include "state/auth/reauthentication_code.h"

namespace vessa {

std::optional<std::string> hostRetireErrorMessage(const std::optional<std::string>& error,
                                                  const AppLocalizations& texts) {
  if (!error) return std::nullopt;
  if (*error == "invalid_or_expired_code") return std::string(texts.commonRemoveCodeInvalid());
  if (*error == "cannot_remove_current_device") return std::string(texts.commonRemoveSelfTarget());
  if (*error == kSignedOutMarker) return std::string(texts.commonReSignedOutSign());
  if (*error == "device_not_found") return std::string(texts.commonRemoveGone());
  return std::string(texts.commonRemoveFailed());
}

HostRetireDialogModel hostRetireDialogModel(const HostRetireState& state, const std::string& computerName,
                                            const std::string& email, Instant now, const AppLocalizations& texts) {
  HostRetireDialogModel model;
  model.title = texts.commonRemoveComputerTitle(computerName);
  model.description = texts.commonEnterDigitCodeSent(email);
  model.warning = texts.commonRemoveComputerWarning();
  model.codeHint = texts.setupDigitCode();
  const bool working = state.step == HostRetireStep::sendingCode || state.step == HostRetireStep::verifying;
  model.showsProgress = working;
  model.error = hostRetireErrorMessage(state.error, texts);
  const std::int64_t leftMicros =
      state.resendAvailableAt ? state.resendAvailableAt->microsecondsSinceEpoch() - now.microsecondsSinceEpoch() : 0;
  if (leftMicros > 0) {
    // Rounded up, so the button never reads 0 while it still waits.
    model.resendLabel = texts.commonResendS(std::to_string((leftMicros + 999'999) / 1'000'000));
  } else {
    model.resendLabel = texts.commonResendCode();
  }
  model.resendEnabled = leftMicros <= 0 && !working;
  model.confirmLabel = texts.commonRemoveComputerConfirm();
  model.confirmEnabled = state.canConfirm();
  return model;
}

}  // namespace vessa
