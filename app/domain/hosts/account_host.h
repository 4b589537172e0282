#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/instant.h"

namespace vessa {

// One machine of the signed-in account, as its device row and its route
// presence describe it. Only the facts the host list needs are here.
struct AccountHost {
  std::string installationId;
  std::string displayName;
  std::string sshUsername;  // empty while unknown
  std::optional<std::int64_t> sshPort;
  // What the machine reports in its route presence.
  std::vector<std::string> lanAddresses;
  bool canHost = false;
  // The presence's own online flag, when there is a presence.
  std::optional<bool> presenceOnline;
  std::optional<Instant> lastSeen;

  // A presence decides; without one, a machine seen less than 600 s ago
  // counts as online.
  bool online(Instant now) const;
  // It can host but has not shared its SSH login yet.
  bool connectionDetailsAwaited() const { return canHost && (sshUsername.empty() || !sshPort); }

  bool operator==(const AccountHost&) const = default;
};

// The machines in input order, without a capable offline machine that an
// online one with another installation id evidently replaced: same name,
// SSH user and port, and at least one LAN address in common. Machines that
// cannot host are never dropped and never cause a drop.
std::vector<AccountHost> deduplicateOfflineAccountHosts(const std::vector<AccountHost>& hosts, Instant now);

}  // namespace vessa
