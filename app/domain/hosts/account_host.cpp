/*
 * Builds an AccountHost from a device record plus what is known of its presence, and answers
 * questions about it: whether it's online, how long ago it was seen and whether it offers
 * unlocking over SSH. fromDevice merges the sources once; the other functions only read the
 * result. Those that depend on time take `now` as an argument, so one caller can judge a whole
 * list against the same moment.
 */
#include "domain/hosts/account_host.h"

#include <algorithm>
#include <chrono>

#include "core/base/errors.h"
#include "domain/devices/account_device_record.h"
#include "domain/devices/device_semantics.h"

namespace vessa {
namespace {

// Ten minutes; used by online() only when presence gives no answer.
constexpr auto onlineWithoutPresence = std::chrono::seconds(600);
constexpr auto recentlySeen = std::chrono::hours(24 * 14);

// The fallback when no semantics state supplies a value. A login is filled in only for a device
// that can host, with a user name and a port of at least 1; otherwise the name stands alone.
std::optional<DeviceSemantics> plainSemantics(const AccountDeviceRecord& device) {
  if (device.name.empty()) return std::nullopt;
  DeviceSemantics semantics{.name = device.name};
  if (device.canHost && device.sshUsername && !device.sshUsername->empty() && device.sshPort && *device.sshPort >= 1) {
    semantics.ssh = DeviceSshSemantics{*device.sshUsername, *device.sshPort};
  }
  return semantics;
}

// Anything but a JSON object is no setup state; a device's report is not
// ours to reject.
std::optional<Json> decodeSetupState(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  try {
    Json value = parseJson(*text);
    if (value.is_object()) return value;
  } catch (const FormatError&) {
    // Treated as absent, as a setup state of another JSON shape is.
  }
  return std::nullopt;
}

bool shareLanAddress(const AccountHost& a, const AccountHost& b) {
  return std::any_of(a.lanIps.begin(), a.lanIps.end(), [&](const std::string& address) {
    return std::find(b.lanIps.begin(), b.lanIps.end(), address) != b.lanIps.end();
  });
}

// `online` replaces `offline` when both can host and look like the same
// computer under a new installation.
bool replaces(const AccountHost& online, const AccountHost& offline) {
  return online.canHost && online.id != offline.id && online.name == offline.name &&
         online.sshUsername == offline.sshUsername && online.sshPort == offline.sshPort &&
         shareLanAddress(online, offline);
}

}  // namespace

AccountHost AccountHost::fromDevice(const AccountDeviceRecord& device, std::vector<std::string> lanIps,
                                    const DeviceSemanticsState* semanticsState, std::optional<bool> presenceOnline,
                                    HostPresenceOffers offers) {
  // A semantics state that exists but holds no semantics counts as absent, so the plain record is
  // used. If that has no name either, the platform's placeholder name is shown.
  std::optional<DeviceSemantics> chosen =
      semanticsState && semanticsState->semantics ? semanticsState->semantics : plainSemantics(device);
  AccountHost host;
  host.name = chosen ? chosen->name : devicePlaceholderName(device.platform);
  if (chosen && chosen->ssh) {
    host.sshUsername = chosen->ssh->username;
    host.sshPort = chosen->ssh->port;
  }
  host.platform = device.platform;
  host.appBuild = device.appBuild;
  host.lanIps = std::move(lanIps);
  host.lastSeenAt = device.lastSeenAt;
  host.id = device.installationId;
  host.publicKey = device.publicKey.value_or("");
  host.canHost = device.canHost;
  // A login without a user cannot be dialed either.
  host.waitingForConnectionDetails = device.canHost && (!chosen || !chosen->ssh || chosen->ssh->username.empty());
  host.setupState = decodeSetupState(device.setupState);
  host.presenceOnline = presenceOnline;
  // Offered endpoints go in ahead of the manual ones, and the combined list is normalized in one
  // call.
  std::vector<ReachableEndpoint> endpoints = std::move(offers.endpoints);
  for (auto& manual : parseManualReachableEndpoints(device.reachableEndpoints.empty() ? Json()
                                                                                      : Json(device.reachableEndpoints))) {
    endpoints.push_back(std::move(manual));
  }
  host.reachableEndpoints = normalizeReachableEndpoints(std::move(endpoints), offers.now);
  host.relayCapability = std::move(offers.relayCapability);
  host.irohPresence = std::move(offers.irohPresence);
  return host;
}

std::string AccountHost::shortId() const { return id.substr(0, 4); }

std::vector<AccountHost> sortedDevices(std::vector<AccountHost> hosts, std::string_view installationId) {
  std::sort(hosts.begin(), hosts.end(), [&](const AccountHost& a, const AccountHost& b) {
    const bool aOwn = a.id == installationId;
    const bool bOwn = b.id == installationId;
    if (aOwn != bOwn) return aOwn;
    // Hosts never seen go last. When both lack a time this returns false either way round, as
    // std::sort requires of equal elements; their relative order is then unspecified.
    if (!a.lastSeenAt || !b.lastSeenAt) return a.lastSeenAt.has_value() && !b.lastSeenAt.has_value();
    return *a.lastSeenAt > *b.lastSeenAt;
  });
  return hosts;
}

std::string relativeLastSeen(std::optional<Instant> lastSeen, Instant now) {
  using namespace std::chrono;
  if (!lastSeen) return "never";
  // Casts round down: 90 seconds reads "1m ago" and 47 hours "1d ago". A last-seen time ahead of
  // `now` gives a negative span and reads "just now".
  const auto elapsed = now - *lastSeen;
  if (elapsed < seconds(60)) return "just now";
  if (elapsed < hours(1)) return std::to_string(duration_cast<minutes>(elapsed).count()) + "m ago";
  if (elapsed >= hours(24)) return std::to_string(duration_cast<hours>(elapsed).count() / 24) + "d ago";
  return std::to_string(duration_cast<hours>(elapsed).count()) + "h ago";
}

bool isDeviceRecentlySeen(std::optional<Instant> lastSeen, Instant now) {
  // Exactly fourteen days still counts as recent.
  return lastSeen && now - *lastSeen <= recentlySeen;
}

std::optional<std::string> prebootSshHostKeyFor(const AccountHost& host) {
  if (!host.setupState) return std::nullopt;
  const auto entry = host.setupState->find("ssh_host_key_md5");
  if (entry == host.setupState->end() || !entry->is_string()) return std::nullopt;
  auto key = entry->get<std::string>();
  if (key.empty()) return std::nullopt;
  return key;
}

// Needs a macOS host whose setup state has remote_login as a real boolean true, plus a non-empty
// host key fingerprint.
bool supportsFileVaultSshUnlock(const AccountHost& host) {
  if (host.platform != "macos" || !host.setupState) return false;
  const auto remoteLogin = host.setupState->find("remote_login");
  return remoteLogin != host.setupState->end() && remoteLogin->is_boolean() && remoteLogin->get<bool>() &&
         prebootSshHostKeyFor(host).has_value();
}

bool AccountHost::online(Instant now) const {
  // A presence answer settles it both ways: false means offline even if the device was seen a
  // second ago. Without one, a device seen exactly 600 seconds ago is already offline.
  if (presenceOnline) return *presenceOnline;
  return lastSeenAt && now - *lastSeenAt < onlineWithoutPresence;
}

// Drops an offline host when an online one replaces it, and keeps the input order. Online hosts
// are never dropped, and two offline lookalikes both stay. Since only online hosts can replace, a
// dropped entry is never the reason for dropping another.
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
