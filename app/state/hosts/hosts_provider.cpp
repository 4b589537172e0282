#include "state/hosts/hosts_provider.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "core/async/event_loop.h"
#include "core/text/text_trim.h"
#include "data/keyring/key_store.h"
#include "database/app_database.h"
#include "domain/hosts/account_host.h"
#include "state/auth/auth_providers.h"
#include "state/hosts/account_hosts_provider.h"

namespace vessa {
namespace {

// The saved SSH hosts, again after every change of the table.
const StreamProvider<std::vector<HostConfig>> sshHostRowsProvider("sshHostRows", [](Ref ref) {
  auto database = ref.watch(databaseProvider);
  // The watch reads the database's tables: keep the database while it runs.
  return database->watchSshHosts().map([database](const std::vector<HostConfig>& hosts) { return hosts; });
});

// An input's current value; before its first one, that first one.
template <class T>
Task<T> currentOrFirst(AsyncValue<T> state, Future<T> first) {
  if (state.hasError()) std::rethrow_exception(state.error());
  if (state.hasValue()) co_return *state.valueOrNull();
  co_return co_await first;
}

// An empty address is what marks an account machine for the connection
// registry: it connects through the account and never asks the keyring.
HostConfig accountMachineEntry(const AccountHost& machine) {
  return HostConfig{
      .id = machine.id,
      .name = machine.name,
      .address = "",
      .port = machine.sshPort,
      .username = machine.sshUsername,
      .auth = HostAuth::key,
      .transport = HostTransport::direct,
      .relayHostname = std::nullopt,
  };
}

std::vector<HostConfig> composeHostList(const std::vector<HostConfig>& saved, const std::vector<AccountHost>& machines,
                                        const std::string& installationId, Instant now) {
  std::vector<HostConfig> hosts;
  hosts.reserve(1 + saved.size() + machines.size());
  hosts.push_back(localHost());
  hosts.insert(hosts.end(), saved.begin(), saved.end());
  for (const auto& machine : deduplicateOfflineAccountHosts(machines, now)) {
    if (machine.id == installationId || !machine.canHost || machine.waitingForConnectionDetails) continue;
    hosts.push_back(accountMachineEntry(machine));
  }
  return hosts;
}

}  // namespace

HostConfig localHost() {
  return HostConfig{
      .id = "local",
      .name = "This computer",
      .address = "localhost",
      .port = 0,
      .username = envVar("USER"),
      .auth = HostAuth::password,
      .transport = HostTransport::local,
      .relayHostname = std::nullopt,
  };
}

std::string envVar(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? std::string() : std::string(value);
}

bool sameHostConfig(const HostConfig& a, const HostConfig& b) {
  return a.id == b.id && a.name == b.name && a.address == b.address && a.port == b.port &&
         a.username == b.username && a.auth == b.auth && a.transport == b.transport &&
         a.relayHostname == b.relayHostname;
}

bool sameHostConfigs(const std::vector<HostConfig>& a, const std::vector<HostConfig>& b) {
  if (&a == &b) return true;
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameHostConfig);
}

Task<std::vector<HostConfig>> HostsNotifier::build() {
  // ref() follows the latest build; this one keeps its own.
  Ref ref = this->ref();
  ref.watch(authUserProvider.select(signedInUserIdOf));
  if (*ref.watch(authSignedOutProvider)) co_return std::vector<HostConfig>{};

  auto rows = ref.watch(sshHostRowsProvider);
  auto machines = ref.watch(accountHostsProvider);
  auto installation = ref.watch(installationIdProvider);
  auto firstRows = ref.read(sshHostRowsProvider.future());
  auto firstMachines = ref.read(accountHostsProvider.future());
  auto firstInstallation = ref.read(installationIdProvider.future());
  // An input that arrives later rebuilds the list; until then it stays loading.
  auto saved = co_await currentOrFirst(std::move(rows), std::move(firstRows));
  auto accountMachines = co_await currentOrFirst(std::move(machines), std::move(firstMachines));
  auto installationId = co_await currentOrFirst(std::move(installation), std::move(firstInstallation));
  if (!ref.mounted()) co_return std::vector<HostConfig>{};  // superseded; the result is dropped

  auto hosts = composeHostList(saved, accountMachines, installationId, EventLoop::current().clock().now());
  // Handing back the previous list lets the container keep its object, so
  // unchanged means unchanged under sameHostConfigs and nothing else.
  auto previous = state().sharedValue();
  if (previous && sameHostConfigs(*previous, hosts)) co_return *previous;
  co_return hosts;
}

Task<void> HostsNotifier::upsert(HostConfig host, std::string secret) {
  if (host.id == localHost().id) co_return;
  // Both read before the wait: a rebuild may replace this notifier's ref.
  auto database = ref().read(databaseProvider);
  auto keys = ref().read(keyStoreProvider);
  co_await database->upsertSshHost(host);
  if (trimWhiteSpace(secret).empty()) co_return;
  // A password may begin or end with blanks; a pasted key often ends with a
  // line feed that is no part of it.
  auto stored = host.auth == HostAuth::key ? std::string(trimWhiteSpace(secret)) : std::move(secret);
  co_await keys->write(host.id, std::move(stored));
}

Task<void> HostsNotifier::remove(std::string hostId) {
  if (hostId == localHost().id) co_return;
  auto database = ref().read(databaseProvider);
  auto keys = ref().read(keyStoreProvider);
  co_await database->deleteSshHost(hostId);
  co_await keys->remove(std::move(hostId));
}

const FutureProvider<std::string> installationIdProvider("installationId", [](Ref ref) -> Task<std::string> {
  auto database = ref.watch(databaseProvider);
  co_return co_await database->installationId();
});
const AsyncNotifierProvider<HostsNotifier> hostsProvider(
    "hosts", [] { return std::make_shared<HostsNotifier>(); }, {.retry = noRetryPolicy});

}  // namespace vessa
