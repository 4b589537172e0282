/*
 * Turns the account surface's state into an ordered list of buttons, each carrying an action for
 * the caller to carry out. profileOpBar puts the bar together: the back button first, then either
 * the buttons of a host draft or those for the account and the device. The functions keep no state
 * and work from the inputs alone, so the bar has to be built again when an input changes.
 */
#include "state/frame_bars/profile_op_bar_model.h"

#include "l10n/gen/app_localizations.h"
#include "state/settings/profile_sections.h"

namespace vessa {

namespace {

ProfileOpButton button(ProfileOpAction action, std::string key, std::string_view label, ActionStyle style,
                       bool enabled = true, std::optional<KitIcon> icon = std::nullopt,
                       std::optional<std::string> tooltip = std::nullopt) {
  return {action, std::move(key), std::string(label), std::move(tooltip), style, icon, enabled};
}

// The host draft only counts where it is edited.
std::optional<HostDraft> shownDraft(const ProfileOpBarInputs& inputs) {
  // A draft may still be held while another section is open; it is ignored there, so the bar falls
  // back to its usual buttons.
  if (inputs.signedOut || inputs.nav.profileSection != "devices") return std::nullopt;
  return inputs.hostDraft;
}

}  // namespace

std::vector<ProfileOpButton> accountOpButtons(const AppLocalizations& texts, const ProfileOpBarInputs& inputs) {
  // The section is resolved against signedOut first, so the test is on the section in effect,
  // which need not be the one stored in nav.
  if (effectiveProfileSection(inputs.signedOut, inputs.nav.profileSection) != "account") return {};
  if (inputs.userSignedIn) {
    return {button(ProfileOpAction::showAccountMenu, "account-menu", texts.shellManageAccount(), ActionStyle::normal,
                   true, std::nullopt, std::string(texts.shellSignOutDeleteAccount()))};
  }
  const auto& form = inputs.form;
  // Back is disabled while the form is loading, so the step cannot be left through it during a
  // request.
  auto back = [&] {
    return button(ProfileOpAction::backToEmail, "profile-sign-in-back", texts.commonBack(), ActionStyle::normal,
                  !form.isLoading);
  };
  auto signIn = [&] {
    return button(ProfileOpAction::signInWithPassword, "profile-sign-in", texts.setupSign(), ActionStyle::primary,
                  form.canSignInWithPassword(), KitIcon::login);
  };
  switch (form.step) {
    case AuthStep::enterCode:
      return {back(), button(ProfileOpAction::verifySignInCode, "profile-verify", texts.bootstrapVerify(),
                             ActionStyle::primary, form.canVerify())};
    case AuthStep::enterPassword:
      return {back(), signIn()};
    case AuthStep::enterEmail:
      // An address that signs in with a password gets the sign-in button already at this step, in
      // place of the one that sends a code. There is no Back here, as the form is already at the
      // email.
      if (inputs.reviewerEmail) return {signIn()};
      return {button(ProfileOpAction::sendSignInCode, "profile-send-code", texts.shellSendCode(), ActionStyle::primary,
                     form.canSendCode())};
  }
  // Reached only for a step that none of the cases names; the bar then gets no account buttons.
  return {};
}

// Gives a copy, so the result does not depend on the inputs staying alive. An expanded id that is
// no longer in the list counts as no selection.
std::optional<AccountHost> selectedDevice(const ProfileOpBarInputs& inputs) {
  if (!inputs.expandedDeviceId) return std::nullopt;
  for (const auto& device : inputs.devices) {
    if (device.id == *inputs.expandedDeviceId) return device;
  }
  return std::nullopt;
}

std::optional<ProfileOpButton> deviceMenuOpButton(const AppLocalizations& texts, const ProfileOpBarInputs& inputs) {
  if (inputs.signedOut || inputs.nav.profileSection != "devices") return std::nullopt;
  const auto device = selectedDevice(inputs);
  // The button is enabled even when no device is selected; only the tooltip differs, naming the
  // device when there is one.
  return button(ProfileOpAction::showDeviceMenu, "device-menu", texts.shellManageDevice(), ActionStyle::normal, true,
                std::nullopt,
                device ? texts.shellOpenActions(device->name) : std::string(texts.shellOpenDeviceActions()));
}

std::vector<ProfileOpButton> hostDraftOpBar(const AppLocalizations& texts, const HostDraft& draft) {
  std::vector<ProfileOpButton> items;
  // A host not stored yet has nothing to delete: Cancel drops it.
  if (!draft.isNew) {
    items.push_back(button(ProfileOpAction::deleteEditingHost, "host-draft-delete", texts.commonDelete(),
                           ActionStyle::destructive, true, KitIcon::deleteOutline));
  }
  items.push_back(
      button(ProfileOpAction::cancelHostEdit, "host-draft-cancel", texts.commonCancel(), ActionStyle::normal));
  // Save is added even when the draft cannot be saved, and is then disabled. A new host thus has
  // two buttons and a stored one three.
  items.push_back(button(ProfileOpAction::saveHost, "host-draft-save", texts.sessionSave(), ActionStyle::primary,
                         draft.canSave()));
  return items;
}

std::vector<ProfileOpButton> profileOpBar(const AppLocalizations& texts, const ProfileOpBarInputs& inputs) {
  std::vector<ProfileOpButton> items;
  if (inputs.nav.profileOpen()) {
    items.push_back(button(ProfileOpAction::backToAgents, "profile-back-to-agents", texts.shellBackToAgents(),
                           ActionStyle::normal, true, KitIcon::arrowBack));
  }
  // A draft takes over the rest of the bar. For a stored host with the profile open the order is
  // back, delete, cancel, save, and the account and device buttons are left out.
  if (const auto draft = shownDraft(inputs)) {
    for (auto& each : hostDraftOpBar(texts, *draft)) items.push_back(std::move(each));
    return items;
  }
  for (auto& each : accountOpButtons(texts, inputs)) items.push_back(std::move(each));
  if (auto device = deviceMenuOpButton(texts, inputs)) items.push_back(std::move(*device));
  return items;
}

}  // namespace vessa
