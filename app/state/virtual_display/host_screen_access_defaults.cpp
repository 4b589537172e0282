/*
 * Reads and writes, per host, whether screen access is on by default. The value lives in the
 * account's device row when screenAccessDefaultInstallationId names an installation for the host,
 * and otherwise in a JSON map in this device's preferences. Reading and writing choose the place
 * by the same call, so a write is found by the next read; a change to a device row also goes to
 * the backend. A separate provider composes both places into one map that follows their changes.
 */
#include "state/virtual_display/host_screen_access_defaults.h"

#include "config/backend_client/backend_client.h"
#include "core/async/stream.h"
#include "database/app_database.h"
#include "domain/virtual_display/screen_access_defaults.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/hosts/hosts_provider.h"
#include "state/settings/device_preferences.h"

namespace vessa {
namespace {

std::vector<DeviceScreenAccessDefault> screenAccessDefaultsOf(const std::vector<AccountDeviceRow>& rows) {
  std::vector<DeviceScreenAccessDefault> devices;
  devices.reserve(rows.size());
  for (const auto& row : rows) devices.push_back({row.installationId, row.screenAccessDefault});
  return devices;
}

const StreamProvider<std::vector<DeviceScreenAccessDefault>> screenAccessDevicesProvider(
    "screenAccessDevices", [](Ref ref) {
      auto database = ref.watch(databaseProvider);
      // The watch reads the database's tables: keep the database while it runs.
      return database->watchDevices().map(
          [database](const std::vector<AccountDeviceRow>& rows) { return screenAccessDefaultsOf(rows); });
    });

}  // namespace

Task<bool> HostScreenAccessDefaults::enabledFor(std::string hostId) const {
  auto database = ref_.read(databaseProvider);
  const auto installation = co_await database->installationId();
  const auto rows = co_await database->currentDevices();
  const auto devices = screenAccessDefaultsOf(rows);
  if (const auto device = screenAccessDefaultInstallationId(hostId, installation, devices)) {
    for (const auto& row : devices) {
      // A device row without a value means off, and the local map is not asked. Only when no row
      // matches does the search go on to the local map.
      if (row.installationId == *device) co_return row.screenAccessDefault.value_or(false);
    }
  }
  const auto row = co_await database->devicePreferencesRow();
  const auto local = decodeScreenAccessDefaults(row ? row->screenAccessDefaultsJson : std::nullopt);
  const auto found = local.find(hostId);
  // A host without an entry is off.
  co_return found != local.end() && found->second;
}

Task<void> HostScreenAccessDefaults::set(std::string hostId, bool enabled) const {
  auto database = ref_.read(databaseProvider);
  auto backend = ref_.read(backendClientProvider);
  const auto installation = co_await database->installationId();
  const auto rows = co_await database->currentDevices();
  const auto owner = screenAccessDefaultInstallationId(hostId, installation, screenAccessDefaultsOf(rows));
  if (!owner) {
    const auto row = co_await database->devicePreferencesRow();
    auto local = decodeScreenAccessDefaults(row ? row->screenAccessDefaultsJson : std::nullopt);
    // The whole map is decoded, changed and stored again, so other hosts keep their entries: {a:
    // true} with b switched on becomes {a: true, b: true}.
    local[hostId] = enabled;
    co_await database->setScreenAccessDefaultsJson(encodeScreenAccessDefaults(local));
    co_return;
  }
  const std::string device = *owner;
  // Stays empty when the row had no value, so the rollback restores "not set" and not false.
  std::optional<bool> previous;
  for (const auto& row : rows) {
    if (row.installationId == device) previous = row.screenAccessDefault;
  }
  // Stored locally first, so watchers see the change without waiting for the backend.
  co_await database->setDeviceScreenAccessDefault(device, enabled);
  // C++ forbids co_await inside a catch handler, so the error is carried out and the rollback
  // awaited afterwards.
  std::exception_ptr failure;
  try {
    auto client = co_await backend->ready();
    Json params{{"p_machine_installation_id", device}, {"p_enabled", enabled}};
    co_await client->rpc("set_screen_access_default", std::move(params));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Runs when the client does not become ready as well as when the call fails; the caller gets
    // the error after the old value is back.
    co_await database->setDeviceScreenAccessDefault(device, previous);
    std::rethrow_exception(failure);
  }
}

const Provider<HostScreenAccessDefaults> hostScreenAccessDefaultsWriterProvider(
    "hostScreenAccessDefaultsWriter", [](Ref ref) { return std::make_shared<HostScreenAccessDefaults>(ref); });

const Provider<const std::map<std::string, bool>> hostScreenAccessDefaultsProvider(
    "hostScreenAccessDefaults", [](Ref ref) {
      const auto row = ref.watch(devicePreferencesRowProvider);
      const auto devices = ref.watch(screenAccessDevicesProvider);
      const auto installation = ref.watch(installationIdProvider);
      std::optional<std::string> stored;
      // Two checks: the pointer is null while no value is available, and the optional behind it is
      // empty when there is no preferences row.
      if (const auto* value = row.valueOrNull(); value && *value) stored = (*value)->screenAccessDefaultsJson;
      const auto* rows = devices.valueOrNull();
      std::optional<std::string> own;
      if (const auto* id = installation.valueOrNull()) own = *id;
      // Sources without a value count as empty, so the map may be partial at first; it is composed
      // again when a watched source changes.
      return std::make_shared<const std::map<std::string, bool>>(
          composeScreenAccessDefaults(stored, rows ? *rows : std::vector<DeviceScreenAccessDefault>{}, own));
    });

}  // namespace vessa
