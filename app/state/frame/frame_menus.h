#pragma once

// What the profile bar's device and account menus offer, and what the frame
// does once one closes: GTK-free, so every row of the menus is a table case.

#include <optional>
#include <string>
#include <vector>

#include "domain/hosts/account_host.h"
#include "state/kit/kit_icon.h"
#include "state/kit/overlays/overlay_context.h"

namespace vessa {

class AppLocalizations;

// The texts a menu sheet closes with.
namespace menu_result {
inline constexpr const char* remove = "remove";
inline constexpr const char* logOut = "log-out";
inline constexpr const char* rotateKey = "rotate-key";
inline constexpr const char* signOut = "sign-out";
inline constexpr const char* deleteAccount = "delete-account";
inline constexpr const char* showPairingCode = "show-pairing-code";
}  // namespace menu_result

struct MenuButton {
  std::string label;
  ActionStyle style = ActionStyle::normal;
  std::optional<KitIcon> icon;
  // Names the button for tests and screen readers; empty when it has none.
  std::string key;
  std::string result;
  bool operator==(const MenuButton&) const = default;
};

struct MenuSheet {
  std::string title;
  std::optional<std::string> description;
  std::vector<MenuButton> buttons;
  bool operator==(const MenuSheet&) const = default;
};

// Another computer of the account that can host: its menu removes it
// rather than signing it out.
bool isRemoteHost(const AccountHost& host, const std::optional<std::string>& installationId);

// The device menu for the device expanded in the list, or for none.
MenuSheet deviceMenu(const AppLocalizations& texts, const std::optional<AccountHost>& device,
                     const std::optional<std::string>& installationId);
// The account menu; the description is the signed-in e-mail when known.
MenuSheet accountMenu(const AppLocalizations& texts, const std::optional<std::string>& email);

// What the frame does after a menu closed.
enum class MenuFollowUp {
  none,
  retireHost,
  confirmSignOut,
  logOutOtherDevice,
  confirmRotateKey,
  deleteAccount,
  showPairingCode,
};
MenuFollowUp deviceMenuFollowUp(const std::optional<std::string>& result, const std::optional<AccountHost>& device,
                                const std::optional<std::string>& installationId);
MenuFollowUp accountMenuFollowUp(const std::optional<std::string>& result);

}  // namespace vessa
