#include "domain/hosts/account_host.h"

#include <algorithm>
#include <chrono>

namespace vessa {
namespace {

constexpr auto onlineWithoutPresence = std::chrono::seconds(600);

bool shareLanAddress(const AccountHost& a, const AccountHost& b) {
  return std::any_of(a.lanAddresses.begin(), a.lanAddresses.end(), [&](const std::string& address) {
    return std::find(b.lanAddresses.begin(), b.lanAddresses.end(), address) != b.lanAddresses.end();
  });
}

// `online` replaces `offline` when both can host and look like the same
// computer under a new installation.
bool replaces(const AccountHost& online, const AccountHost& offline) {
  return online.canHost && online.installationId != offline.installationId &&
         online.displayName == offline.displayName && online.sshUsername == offline.sshUsername &&
         online.sshPort == offline.sshPort && shareLanAddress(online, offline);
}

}  // namespace

bool AccountHost::online(Instant now) const {
  if (presenceOnline) return *presenceOnline;
  return lastSeen && now - *lastSeen < onlineWithoutPresence;
}

std::vector<AccountHost> deduplicateOfflineAccountHosts(const std::vector<AccountHost>& hosts, Instant now) {
  std::vector<bool> isOnline;
  isOnline.reserve(hosts.size());
  for (const auto& host : hosts) isOnline.push_back(host.online(now));

  std::vector<AccountHost> kept;
  kept.reserve(hosts.size());
  for (std::size_t i = 0; i < hosts.size(); ++i) {
    bool dropped = false;
    if (hosts[i].canHost && !isOnline[i]) {
      for (std::size_t j = 0; j < hosts.size() && !dropped; ++j) {
        dropped = j != i && isOnline[j] && replaces(hosts[j], hosts[i]);
      }
    }
    if (!dropped) kept.push_back(hosts[i]);
  }
  return kept;
}

}  // namespace vessa
