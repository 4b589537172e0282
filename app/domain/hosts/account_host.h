#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"
#include "domain/devices/account_device_record.h"
#include "domain/hosts/account_relay_capability.h"
#include "domain/routes/iroh_presence_descriptor.h"

namespace vessa {

struct DeviceSemanticsState;

// What route presence offers for one device beyond its LAN addresses.
struct HostPresenceOffers {
  // Dialed before the device's stored manual endpoints.
  std::vector<ReachableEndpoint> endpoints;
  // Verified and unexpired only.
  std::optional<PresenceAccountRelayCapability> relayCapability;
  std::optional<IrohPresenceDescriptor> irohPresence;
  // When endpoints expire; without it none does.
  std::optional<Instant> now;
};

// One machine of the signed-in account, as its device row and its route
// presence describe it. Only the facts the host list needs are here.
struct AccountHost {
  std::string name;
  std::string sshUsername;  // empty while unknown
  std::string platform;
  std::optional<std::int64_t> appBuild;
  // The LAN addresses the machine announces in its route presence.
  std::vector<std::string> lanIps;
  std::int64_t sshPort = 0;  // 0 while unknown
  std::optional<Instant> lastSeenAt;
  std::string id;  // the installation id
  // Its registered OpenSSH public key line; its listener proves itself with it.
  std::string publicKey;
  bool canHost = false;
  // It can host but has not shared its SSH login yet, so nobody may dial it.
  bool waitingForConnectionDetails = false;
  // The device's setup state when it is a JSON object; none otherwise.
  std::optional<Json> setupState;
  // The presence's own online flag, when there is a presence.
  std::optional<bool> presenceOnline;
  // Presence endpoints first, then the manual ones, normalised.
  std::vector<ReachableEndpoint> reachableEndpoints;
  std::optional<PresenceAccountRelayCapability> relayCapability;
  std::optional<IrohPresenceDescriptor> irohPresence;

  // The stored device as a host. Sealed semantics opened here win over the
  // row's plain name and login; a device without a name gets its platform's
  // placeholder, and SSH details need a user and a port of at least 1.
  // Stored manual endpoints that do not parse throw FormatError.
  static AccountHost fromDevice(const AccountDeviceRecord& device, std::vector<std::string> lanIps,
                                const DeviceSemanticsState* semanticsState, std::optional<bool> presenceOnline,
                                HostPresenceOffers offers = {});

  // The first four characters of the id, to tell devices of one name apart.
  std::string shortId() const;

  // A presence decides; without one, a machine seen less than 600 s ago
  // counts as online.
  bool online(Instant now) const;

  bool operator==(const AccountHost&) const = default;
};

// This installation first, then the latest seen, never-seen devices last.
std::vector<AccountHost> sortedDevices(std::vector<AccountHost> hosts, std::string_view installationId);

// "never", "just now", "5m ago", "3h ago", "2d ago"; fixed English.
std::string relativeLastSeen(std::optional<Instant> lastSeen, Instant now);
// Seen at most 14 days before now.
bool isDeviceRecentlySeen(std::optional<Instant> lastSeen, Instant now);

// The MD5 fingerprint of the host key a Mac reported for unlocking before
// login, when it reported one.
std::optional<std::string> prebootSshHostKeyFor(const AccountHost& host);
bool supportsFileVaultSshUnlock(const AccountHost& host);

// The machines in input order, without a capable offline machine that an
// online one with another installation id evidently replaced: same name,
// SSH user and port, and at least one LAN address in common. Machines that
// cannot host are never dropped and never cause a drop.
std::vector<AccountHost> deduplicateOfflineAccountHosts(const std::vector<AccountHost>& hosts, Instant now);

}  // namespace vessa
