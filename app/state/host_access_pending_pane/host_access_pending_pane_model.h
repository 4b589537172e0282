#pragma once

// What the pane shown while this device waits for its computers' sealed
// connection details says for the account's device list. GTK-free so every
// rule is tested as a table.

#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "domain/hosts/account_host.h"
#include "state/kit/kit_icon.h"

namespace vessa {

class AppLocalizations;

// One listed computer.
struct HostAccessPendingRow {
  std::string name;
  KitIcon icon = KitIcon::laptop;
  std::string status;
  // Drawn in the accent colour.
  bool online = false;
  bool operator==(const HostAccessPendingRow&) const = default;
};

struct HostAccessPendingPaneModel {
  bool syncing = false;
  std::string title;
  std::string body;
  // The first three listed computers.
  std::vector<HostAccessPendingRow> rows;
  // "+N more" for the listed computers beyond the rows.
  std::optional<std::string> more;
  std::optional<std::string> wakeHint;
  std::string refreshLabel;
  std::string accountSettingsLabel;
  bool operator==(const HostAccessPendingPaneModel&) const = default;
};

inline constexpr std::size_t kHostAccessShownRows = 3;

// The account's devices that can host, in the account list's order; phones
// and other devices never count.
std::vector<AccountHost> hostAccessListedComputers(const std::vector<AccountHost>& accountHosts);

KitIcon hostAccessPlatformIcon(const std::string& platform);

// "Online", "Offline" without a sighting, else "Last seen 2h ago".
HostAccessPendingRow hostAccessPendingRow(const AccountHost& host, Instant now, const AppLocalizations& texts);

HostAccessPendingPaneModel hostAccessPendingPaneModel(const std::vector<AccountHost>& accountHosts, Instant now,
                                                      const AppLocalizations& texts);

}  // namespace vessa
