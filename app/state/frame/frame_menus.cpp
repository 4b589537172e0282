#include "state/frame/frame_menus.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

bool isThisDevice(const std::optional<AccountHost>& device, const std::optional<std::string>& installationId) {
  return device && installationId && device->id == *installationId;
}

}  // namespace

bool isRemoteHost(const AccountHost& host, const std::optional<std::string>& installationId) {
  if (installationId && host.id == *installationId) return false;
  return host.canHost;
}

MenuSheet deviceMenu(const AppLocalizations& texts, const std::optional<AccountHost>& device,
                     const std::optional<std::string>& installationId) {
  MenuSheet sheet;
  if (!device) {
    sheet.title = std::string(texts.profileDevices());
  } else {
    sheet.title = device->name + " (" + device->shortId() + ")";
    sheet.description = isThisDevice(device, installationId) ? std::string(texts.shellDeviceSignedAccount())
                                                             : texts.shellSignedAccount(device->platform);
  }
  if (device && isRemoteHost(*device, installationId)) {
    sheet.buttons.push_back({std::string(texts.shellRemoveComputer()), ActionStyle::destructive, std::nullopt,
                             "device-remove", menu_result::remove});
  } else if (device) {
    sheet.buttons.push_back(
        {std::string(texts.shellSignOut()), ActionStyle::destructive, KitIcon::logout, "", menu_result::logOut});
  }
  sheet.buttons.push_back({std::string(texts.shellRotateSemanticKey()), ActionStyle::normal, KitIcon::key, "",
                           menu_result::rotateKey});
  return sheet;
}

MenuSheet accountMenu(const AppLocalizations& texts, const std::optional<std::string>& email) {
  MenuSheet sheet;
  sheet.title = std::string(texts.shellAccount());
  if (email && !email->empty()) sheet.description = *email;
  sheet.buttons.push_back({std::string(texts.shellSignOut()), ActionStyle::normal, KitIcon::logout,
                           "account-menu-sign-out", menu_result::signOut});
  // Another computer joins the account by typing the code in, without a mailed one.
  sheet.buttons.push_back({std::string(texts.commonShowPairingCode()), ActionStyle::normal, std::nullopt,
                           "account-menu-pairing-code", menu_result::showPairingCode});
  sheet.buttons.push_back({std::string(texts.accountDeleteDeleteAccount2()), ActionStyle::destructive, std::nullopt,
                           "account-menu-delete", menu_result::deleteAccount});
  return sheet;
}

MenuFollowUp deviceMenuFollowUp(const std::optional<std::string>& result, const std::optional<AccountHost>& device,
                                const std::optional<std::string>& installationId) {
  if (!result) return MenuFollowUp::none;
  if (*result == menu_result::rotateKey) return MenuFollowUp::confirmRotateKey;
  if (!device) return MenuFollowUp::none;
  if (*result == menu_result::remove) return MenuFollowUp::retireHost;
  if (*result == menu_result::logOut) {
    return isThisDevice(device, installationId) ? MenuFollowUp::confirmSignOut : MenuFollowUp::logOutOtherDevice;
  }
  return MenuFollowUp::none;
}

MenuFollowUp accountMenuFollowUp(const std::optional<std::string>& result) {
  if (result == menu_result::signOut) return MenuFollowUp::confirmSignOut;
  if (result == menu_result::deleteAccount) return MenuFollowUp::deleteAccount;
  if (result == menu_result::showPairingCode) return MenuFollowUp::showPairingCode;
  return MenuFollowUp::none;
}

}  // namespace vessa
