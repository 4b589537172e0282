/*
 * Builds the pane's texts and rows from the account's devices and the given time. The devices are
 * first filtered to those that can host, and the syncing state, the wording, the rows and the
 * remainder all rest on that filtered list. Nothing is stored, so online states and last-seen
 * texts are as old as the time passed in.
 */
#include "state/host_access_pending_pane/host_access_pending_pane_model.h"

#include <algorithm>

#include "l10n/gen/app_localizations.h"

namespace vessa {

std::vector<AccountHost> hostAccessListedComputers(const std::vector<AccountHost>& accountHosts) {
  std::vector<AccountHost> listed;
  std::copy_if(accountHosts.begin(), accountHosts.end(), std::back_inserter(listed),
               [](const AccountHost& host) { return host.canHost; });
  return listed;
}

// Matches the exact lower-case names; other values, the empty string included, get the plain
// laptop.
KitIcon hostAccessPlatformIcon(const std::string& platform) {
  if (platform == "macos") return KitIcon::laptopMac;
  if (platform == "linux") return KitIcon::terminal;
  if (platform == "windows") return KitIcon::desktopWindows;
  return KitIcon::laptop;
}

HostAccessPendingRow hostAccessPendingRow(const AccountHost& host, Instant now, const AppLocalizations& texts) {
  HostAccessPendingRow row;
  row.name = host.name;
  row.icon = hostAccessPlatformIcon(host.platform);
  row.online = host.online(now);
  // Online is tested first, so a last-seen time shows only for a computer that is offline.
  if (row.online) {
    row.status = std::string(texts.profileOnline());
  } else if (!host.lastSeenAt) {
    row.status = std::string(texts.hostAccessOffline());
  } else {
    row.status = texts.profileLastSeen2(relativeLastSeen(host.lastSeenAt, now));
  }
  return row;
}

HostAccessPendingPaneModel hostAccessPendingPaneModel(const std::vector<AccountHost>& accountHosts, Instant now,
                                                      const AppLocalizations& texts) {
  const auto listed = hostAccessListedComputers(accountHosts);
  HostAccessPendingPaneModel model;
  // Listed computers all can host, so a missing login means its sealed
  // details have not reached this device yet.
  model.syncing = std::any_of(listed.begin(), listed.end(),
                              [](const AccountHost& host) { return host.waitingForConnectionDetails; });
  // An empty list would pass none_of, so it is ruled out first: without computers there is none to
  // wake.
  const bool allAsleep =
      !listed.empty() && std::none_of(listed.begin(), listed.end(), [&](const AccountHost& host) { return host.online(now); });

  if (model.syncing) {
    model.title = std::string(texts.hostAccessSyncingTitle());
    model.body = std::string(texts.hostAccessSyncingBody());
  } else {
    model.title = std::string(texts.hostAccessRegisteredTitle());
    // Only a lone computer is named; none or several share the general text.
    model.body = listed.size() == 1 ? texts.hostAccessWaitingBodyHost(listed.front().name)
                                    : std::string(texts.hostAccessWaitingBodyHosts());
  }
  const std::size_t shown = std::min(listed.size(), kHostAccessShownRows);
  model.rows.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) model.rows.push_back(hostAccessPendingRow(listed[i], now, texts));
  // Five computers give three rows and a remainder of 2; up to three leave this unset.
  if (listed.size() > shown) {
    model.more = texts.hostAccessMoreDevices(static_cast<std::int64_t>(listed.size() - shown));
  }
  // The hint waits until syncing is over, even if all computers are offline.
  if (!model.syncing && allAsleep) model.wakeHint = std::string(texts.hostAccessWakeHint());
  model.refreshLabel = std::string(texts.commonRefresh());
  model.accountSettingsLabel = std::string(texts.commonAccountSettings());
  return model;
}

}  // namespace vessa
