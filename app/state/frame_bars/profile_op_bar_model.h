#pragma once

// The operation bar's buttons while the account surface is up: back to the
// agents, the account or sign-in buttons of the form's step, the device
// button, or the buttons of a host being edited.

#include <optional>
#include <string>
#include <vector>

#include "domain/hosts/account_host.h"
#include "state/host_setup/host_edit.h"
#include "state/kit/kit_icon.h"
#include "state/kit/overlays/overlay_context.h"
#include "state/navigation/shell_nav.h"
#include "state/sign_in/auth_form_state.h"

namespace vessa {

class AppLocalizations;

enum class ProfileOpAction {
  backToAgents,
  showAccountMenu,
  backToEmail,
  verifySignInCode,
  signInWithPassword,
  sendSignInCode,
  showDeviceMenu,
  deleteEditingHost,
  cancelHostEdit,
  saveHost,
};

struct ProfileOpButton {
  ProfileOpAction action = ProfileOpAction::backToAgents;
  // The button's widget name.
  std::string key;
  std::string label;
  // None: the label serves.
  std::optional<std::string> tooltip;
  ActionStyle style = ActionStyle::normal;
  std::optional<KitIcon> icon;
  // A button without an action is shown disabled.
  bool enabled = true;

  bool operator==(const ProfileOpButton&) const = default;
};

struct ProfileOpBarInputs {
  ShellNavState nav;
  bool signedOut = true;
  // A user is signed in (the user stream's value).
  bool userSignedIn = false;
  AuthFormState form;
  // The form's address is the one that signs in with a password.
  bool reviewerEmail = false;
  std::optional<HostDraft> hostDraft;
  std::vector<AccountHost> devices;
  std::optional<std::string> expandedDeviceId;
};

std::vector<ProfileOpButton> accountOpButtons(const AppLocalizations& texts, const ProfileOpBarInputs& inputs);
// The expanded account device, when it is one of the account's.
std::optional<AccountHost> selectedDevice(const ProfileOpBarInputs& inputs);
std::optional<ProfileOpButton> deviceMenuOpButton(const AppLocalizations& texts, const ProfileOpBarInputs& inputs);
// Delete (not for a host not stored yet), Cancel, and Save while it can save.
std::vector<ProfileOpButton> hostDraftOpBar(const AppLocalizations& texts, const HostDraft& draft);
// In bar order; empty when the bar has nothing to show.
std::vector<ProfileOpButton> profileOpBar(const AppLocalizations& texts, const ProfileOpBarInputs& inputs);

}  // namespace vessa
