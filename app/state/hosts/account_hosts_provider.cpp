#include "state/hosts/account_hosts_provider.h"

#include <optional>
#include <string>

#include "core/async/event_loop.h"
#include "database/app_database.h"
#include "domain/devices/account_device_record.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/diagnostics/connection_diagnostics_provider.h"
#include "state/routes/device_routes.h"

namespace vessa {
namespace {

AccountDeviceRecord recordOf(const AccountDeviceRow& row) {
  AccountDeviceRecord record;
  record.userId = row.userId;
  record.installationId = row.installationId;
  record.name = row.name;
  record.platform = row.platform;
  record.appBuild = row.appBuild;
  record.canHost = row.canHost;
  record.sshUsername = row.sshUsername;
  record.sshPort = row.sshPort;
  record.lastSeenAt = row.lastSeenAt;
  record.setupState = row.setupState;
  record.revokedAt = row.revokedAt;
  record.publicKey = row.publicKey;
  record.reachableEndpoints = row.reachableEndpoints;
  return record;
}

std::string signedInUserId(const AsyncValue<std::optional<AuthUser>>& user) {
  const auto* value = user.valueOrNull();
  return value != nullptr && *value ? (*value)->id : std::string();
}

}  // namespace

std::vector<AccountHost> accountHostsFromDevices(const std::vector<AccountDeviceRow>& rows,
                                                 const DeviceRoutes& routes, Instant now,
                                                 const DeviceSemanticsStates& semantics,
                                                 const PresenceVerifyRecorder& record) {
  std::vector<AccountHost> hosts;
  hosts.reserve(rows.size());
  for (const auto& row : rows) {
    if (row.revokedAt) continue;
    const auto lan = routes.lanIps.find(row.installationId);
    const bool tracked = lan != routes.lanIps.end();
    std::optional<bool> presenceOnline;
    if (routes.isLive && (row.canHost || row.platform == "android")) presenceOnline = tracked;
    const auto opened = semantics.find(row.installationId);
    HostPresenceOffers offers{.endpoints = routes.reachableEndpointsFor(row.installationId, row.publicKey, now, record),
                              .irohPresence = routes.irohPresenceFor(row.installationId, row.publicKey, now, record),
                              .now = now};
    const auto capability = routes.accountRelays.find(row.installationId);
    if (capability != routes.accountRelays.end()) offers.relayCapability = verified(capability->second, row.publicKey, now);
    hosts.push_back(AccountHost::fromDevice(recordOf(row), tracked ? lan->second : std::vector<std::string>{},
                                            opened == semantics.end() ? nullptr : &opened->second, presenceOnline,
                                            std::move(offers)));
  }
  return hosts;
}

const StreamProvider<std::vector<AccountHost>> accountHostsProvider("accountHosts", [](Ref ref) {
  if (*ref.watch(authSignedOutProvider)) return Stream<std::vector<AccountHost>>::fromValues({{}});
  ref.watch(authUserProvider.select(signedInUserId));
  const auto routes = ref.watch(deviceRoutesProvider);
  const auto semantics = ref.watch(deviceEnvelopeSyncProvider);
  auto database = ref.watch(databaseProvider);
  const PresenceVerifyRecorder record = presenceVerifyDiagnostics(ref.read(connectionDiagnosticsLogProvider));
  // The watch reads the database's tables: keep the database while it runs.
  return database->watchDevices().map([database, routes, semantics, record](const std::vector<AccountDeviceRow>& rows) {
    return accountHostsFromDevices(rows, *routes, EventLoop::current().clock().now(), *semantics, record);
  });
});

}  // namespace vessa
