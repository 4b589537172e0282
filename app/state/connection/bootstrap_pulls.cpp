#include "state/connection/bootstrap_pulls.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "database/app_database.h"
#include "domain/devices/pinned_path_meta.h"
#include "domain/devices/semantic_key.h"
#include "domain/hosts/host_catalog.h"
#include "domain/hosts/identity_bound_fetch.h"
#include "services/connection/host_connection.h"
#include "services/devices/semantic_key_cache.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/core_providers.h"
#include "state/auth/project_scope.h"
#include "state/connection/connection_manager.h"
#include "state/device_keys/device_key_providers.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/semantic_keys/idea_unlock.h"
#include "state/semantic_keys/sealed_project_hydration.h"

namespace vessa {

namespace {

// How long a pull waits for the host's connection to come up.
constexpr Duration kConnectedWait = seconds(35);

constexpr std::string_view kKeyFailed = "Semantic key fetch failed: ";
constexpr std::string_view kCatalogFailed = "Catalog fetch failed: ";

void requireMounted(const Ref& ref) {
  if (!ref.mounted()) throw StateError("Connection registry disposed");
}

Future<bool> startGuarded(const std::function<Task<bool>()>& task) {
  try {
    return callKeepingAlive(task).start();
  } catch (...) {
    return Future<bool>::fromError(std::current_exception());
  }
}

// Either sign is enough: taking a paired machine for a manual host would
// skip the identity check, and the account's list may be reloading.
bool isPairedMachine(const Ref& ref, const HostConfig& dialled) {
  // Only an account machine is dialled without a saved address.
  if (dialled.transport != HostTransport::local && dialled.address.empty()) return true;
  const auto machines = ref.read(accountHostsProvider);
  const auto* list = machines.valueOrNull();
  return list != nullptr && std::any_of(list->begin(), list->end(),
                                        [&](const AccountHost& machine) { return machine.id == dialled.id; });
}

std::string profileOrLocal(const Ref& ref) {
  auto profile = ref.read(projectScopeProfileIdProvider);
  return profile && *profile ? **profile : std::string("local");
}

Task<std::optional<SemanticKey>> cachedKey(std::shared_ptr<SemanticKeyCache> cache, std::string machineId) {
  const auto text = co_await cache->read(std::move(machineId));
  if (!text) co_return std::nullopt;
  co_return parseSemanticKeyJson(Json(*text));
}

Task<void> openPinnedPaths(std::shared_ptr<AppDatabase> database, SemanticKey key, std::string machineId) {
  auto pins = co_await database->lockedPinnedPathsForHost(std::move(machineId));
  for (const auto& pin : pins) {
    if (pin.sealedKeyVersion != key.version) continue;
    const auto meta = unsealPinnedPathMeta(pin.sealedMeta, key);
    if (!meta) continue;
    co_await database->hydratePinnedPath(pin.userId, pin.id, pin.sealedMeta, meta->path, meta->dev, meta->ino);
  }
}

// The payload of an identity-bound fetch of `payload` from `hostId`; none
// when the host does not prove to be it.
Task<std::optional<std::string>> fetchBound(std::shared_ptr<SshHandle> handle, std::string hostId,
                                            IdentityBoundPayload payload) {
  const auto fetch = buildIdentityBoundFetchCommand(payload);
  const std::string output = co_await handle->run(fetch.command);
  co_return parseIdentityBoundPayload(hostId, output, fetch.separator);
}

// Built outside any coroutine: GCC 12 can free a lambda converted to a
// std::function inside one twice.
SemanticKeyReader keyReaderOf(std::shared_ptr<SemanticKeyCache> cache) {
  return [cache](std::string machineId) { return cache->read(std::move(machineId)); };
}

std::function<Task<bool>()> pullTask(BootstrapPull pull, Ref ref, std::shared_ptr<SshHandle> handle,
                                     std::string hostId, bool pairedMachine) {
  if (pull == BootstrapPull::catalog) {
    return [ref, handle, hostId, pairedMachine] { return readHostCatalog(ref, handle, hostId, pairedMachine); };
  }
  return [ref, handle, hostId] { return fetchSemanticKey(ref, hostId, handle); };
}

}  // namespace

Future<bool> runBootstrapSingleFlight(const std::shared_ptr<BootstrapFlights>& flights, const std::string& hostId,
                                      const std::shared_ptr<SshHandle>& handle,
                                      const std::function<Task<bool>()>& task) {
  auto found = flights->records.find(hostId);
  if (found != flights->records.end() && found->second.handle == handle) return found->second.result;
  const auto run = ++flights->runs;
  auto result = startGuarded(task);
  flights->records[hostId] = BootstrapSingleFlightRecord{handle, result, run};
  result.onComplete([weak = std::weak_ptr<BootstrapFlights>(flights), hostId, run] {
    auto flights = weak.lock();
    if (!flights) return;
    auto record = flights->records.find(hostId);
    if (record != flights->records.end() && record->second.run == run) flights->records.erase(record);
  });
  return result;
}

Task<bool> applyPulledSemanticKey(std::shared_ptr<SemanticKeyCache> cache, std::shared_ptr<AppDatabase> database,
                                  std::string machineId, std::string profileId, std::string pulledText) {
  const auto pulled = parseSemanticKeyJson(Json(pulledText));
  if (!pulled) co_return false;
  const auto cached = co_await cachedKey(cache, machineId);
  if (cached && cached->version >= pulled->version) co_return true;
  co_await cache->write(machineId, pulledText);
  co_await database->markAllLocalComposerDraftsPending(profileId, machineId);
  co_await database->markAllLocalNavigationPending(machineId);
  co_await unlockIdeasWithKey(database, *pulled, machineId);
  auto readKey = keyReaderOf(cache);
  co_await hydrateLockedSealedProjects(database, profileId, std::move(readKey), machineId);
  co_await openPinnedPaths(database, *pulled, machineId);
  co_return true;
}

Task<bool> fetchSemanticKey(Ref ref, std::string hostId, std::shared_ptr<SshHandle> handle) {
  try {
    const auto payload = co_await fetchBound(handle, hostId, IdentityBoundPayload::semanticKey);
    requireMounted(ref);
    if (!payload) {
      logLine("Semantic key fetch rejected: host identity mismatch");
      co_return false;
    }
    auto cache = ref.read(semanticKeyCacheProvider);
    auto database = ref.read(databaseProvider);
    std::string text(trimWhiteSpace(*payload));
    auto profile = profileOrLocal(ref);
    co_return co_await applyPulledSemanticKey(std::move(cache), std::move(database), hostId, std::move(profile),
                                              std::move(text));
  } catch (...) {
    logLine(std::string(kKeyFailed) + describeError(std::current_exception()));
    co_return false;
  }
}

Task<bool> readHostCatalog(Ref ref, std::shared_ptr<SshHandle> handle, std::string hostId, bool pairedMachine) {
  try {
    const bool paired = pairedMachine;
    std::string payload;
    if (paired) {
      auto bound = co_await fetchBound(handle, hostId, IdentityBoundPayload::catalog);
      if (!bound) {
        logLine("Catalog fetch rejected: host identity mismatch");
        co_return false;
      }
      payload = std::move(*bound);
    } else {
      payload = co_await handle->run("cat ~/.vessalink/catalog.json");
    }
    requireMounted(ref);
    auto parsed = parseHostCatalog(payload);
    if (const auto* refused = std::get_if<HostCatalogRefused>(&parsed)) {
      logLine(std::string(kCatalogFailed) + refused->reason);
      co_return false;
    }
    auto entries = std::get<std::vector<HostCatalogEntry>>(std::move(parsed));
    const auto scope = *ref.read(projectScopeProfileIdProvider);
    std::optional<std::string> profile = paired ? std::nullopt : scope;
    auto database = ref.read(databaseProvider);
    co_await database->mergeCatalog(hostId, std::move(entries), std::move(profile), scope);
    co_return true;
  } catch (...) {
    logLine(std::string(kCatalogFailed) + describeError(std::current_exception()));
    co_return false;
  }
}

// ---- The registry's side

Future<bool> ConnectionManager::pullSemanticKey(const std::string& hostId) {
  return pullWhenConnected(weak_from_this(), ref_, hostId, BootstrapPull::semanticKey).start();
}

Future<bool> ConnectionManager::pullCatalog(const std::string& hostId) {
  return pullWhenConnected(weak_from_this(), ref_, hostId, BootstrapPull::catalog).start();
}

Task<bool> ConnectionManager::pullWhenConnected(std::weak_ptr<ConnectionManager> weak, Ref ref, std::string hostId,
                                                BootstrapPull pull) {
  const std::string_view failed = pull == BootstrapPull::catalog ? kCatalogFailed : kKeyFailed;
  try {
    auto manager = weak.lock();
    auto connection = manager ? manager->peek(hostId) : nullptr;
    manager.reset();
    if (!connection) co_return false;
    if (!co_await connection->waitConnected(kConnectedWait)) co_return false;
    auto handle = connection->currentHandle();
    manager = weak.lock();
    if (!handle || !manager || !ref.mounted()) co_return false;
    auto task = pullTask(pull, ref, handle, hostId, isPairedMachine(ref, connection->config()));
    auto flights = pull == BootstrapPull::catalog ? manager->catalogFlights_ : manager->semanticKeyFlights_;
    manager.reset();
    auto result = runBootstrapSingleFlight(flights, hostId, handle, task);
    co_return co_await result;
  } catch (...) {
    logLine(std::string(failed) + describeError(std::current_exception()));
    co_return false;
  }
}

ListenerRegistration ConnectionManager::startBootstrapPulls(const std::shared_ptr<HostConnection>& connection,
                                                            const std::string& hostId) {
  auto pullBoth = [weak = weak_from_this(), hostId](BootstrapPull first, BootstrapPull second) {
    auto manager = weak.lock();
    if (!manager) return;
    for (auto pull : {first, second}) {
      spawn(toTask(pull == BootstrapPull::catalog ? manager->pullCatalog(hostId) : manager->pullSemanticKey(hostId)),
            "bootstrap pull");
    }
  };
  std::weak_ptr<HostConnection> weakConnection = connection;
  auto registration = connection->state().addListener([weakConnection, pullBoth] {
    auto connection = weakConnection.lock();
    if (!connection || connection->currentState().phase != ConnPhase::connected) return;
    pullBoth(BootstrapPull::semanticKey, BootstrapPull::catalog);
  });
  pullBoth(BootstrapPull::catalog, BootstrapPull::semanticKey);
  return registration;
}

}  // namespace vessa
