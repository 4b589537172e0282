#include "state/account_detail/account_detail_model.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

AccountSignedInModel accountSignedInModel(const std::optional<std::string>& email, const AppLocalizations& texts) {
  return {std::string(texts.accountSigned()), email.value_or("")};
}

AccountOtherDevicesHintModel accountOtherDevicesHintModel(bool signedIn, RegisteredHostState hosts,
                                                          const std::string& downloadPage,
                                                          const AppLocalizations& texts) {
  AccountOtherDevicesHintModel model;
  model.title = texts.accountOtherDevicesTitle();
  model.body = texts.accountOtherDevicesBody();
  model.shownAddress = addressWithoutScheme(downloadPage);
  model.address = downloadPage;
  model.copyTooltip = texts.previewCopyLink();
  model.copiedMessage = texts.previewLinkCopied();
  if (signedIn && hosts == RegisteredHostState::absent) model.hostRequiredNote = texts.accountHostRequiredNote();
  return model;
}

std::string addressWithoutScheme(const std::string& address) {
  const auto scheme = address.find("://");
  return scheme == std::string::npos ? address : address.substr(scheme + 3);
}

}  // namespace vessa
