#include "state/settings_pane/host_form_model.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

HostFormModel hostFormModel(const AppLocalizations& texts, const HostDraft& creating, const HostDraft& current,
                            const HostFormToggles& toggles) {
  HostFormModel model;
  model.title = creating.isNew ? std::string(texts.profileNewSshHost()) : texts.profileEdit(creating.name);
  if (current.transport == HostTransport::direct) {
    model.target = HostTargetField::address;
    model.targetLabel = texts.profileComputerAddress();
    model.targetHint = texts.profileEnterIpAddressHostname();
  } else {
    model.target = HostTargetField::relayHostname;
    model.targetLabel = texts.profileRelayHostname();
    model.targetHint = texts.profileGetHostnameWhenPair();
  }
  if (current.auth == HostAuth::password) {
    model.secretLabel = texts.profilePassword();
    model.secretHint = texts.profileLeaveBlankKeepCurrent();
    model.secretMultiline = false;
    model.secretMasked = toggles.obscureSecret;
  } else {
    model.secretLabel = texts.profilePrivateKeyOpensshPem();
    model.secretHint = texts.profileLeaveBlankKeepCurrent2();
    model.secretMultiline = true;
    model.secretMasked = false;
  }
  model.visibilityIcon = toggles.obscureSecret ? KitIcon::visibility : KitIcon::visibilityOff;
  model.visibilityTooltip = toggles.obscureSecret ? texts.profilePasswordHiddenSelectShow()
                                                  : texts.profilePasswordVisibleSelectHide();
  model.advancedIcon = toggles.showAdvanced ? KitIcon::expandLess : KitIcon::expandMore;
  if (current.portOutOfRange()) model.portError = texts.profileSshPortRangeError();
  return model;
}

HostDraft withAuthChosen(const HostDraft& draft, HostAuth auth) {
  return draft.copyWith({.auth = auth, .secret = ""});
}

HostDraft withTransportChosen(const HostDraft& draft, std::optional<HostTransport> transport) {
  if (!transport) return draft;
  return draft.copyWith({.transport = *transport});
}

}  // namespace vessa
