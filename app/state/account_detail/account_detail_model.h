#pragma once

// What the account page shows when signed in, and the hint that invites the
// account's other devices. GTK-free so both states are tested as tables.

#include <optional>
#include <string>

#include "state/hosts/registered_host_state.h"

namespace vessa {

class AppLocalizations;

struct AccountSignedInModel {
  std::string title;
  // Empty when the account has none.
  std::string email;
  bool operator==(const AccountSignedInModel&) const = default;
};

struct AccountOtherDevicesHintModel {
  std::string title;
  std::string body;
  // The download page as shown, without its scheme, and as opened or copied.
  std::string shownAddress;
  std::string address;
  std::string copyTooltip;
  std::string copiedMessage;
  // Only for a signed-in account that certainly has no host.
  std::optional<std::string> hostRequiredNote;
  bool operator==(const AccountOtherDevicesHintModel&) const = default;
};

AccountSignedInModel accountSignedInModel(const std::optional<std::string>& email, const AppLocalizations& texts);

AccountOtherDevicesHintModel accountOtherDevicesHintModel(bool signedIn, RegisteredHostState hosts,
                                                          const std::string& downloadPage,
                                                          const AppLocalizations& texts);

// "https://a.b/c" is shown as "a.b/c".
std::string addressWithoutScheme(const std::string& address);

}  // namespace vessa
