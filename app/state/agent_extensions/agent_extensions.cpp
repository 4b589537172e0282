/*
 * Reads a host's agent extensions over a connection that already exists, as a whole inventory per
 * project or as the detail of one item. Both reads ask the connection manager for the host's
 * connection, wait a limited time for its handle and pass that to a service object made for the
 * one call. An AppError is logged and becomes an empty result, so callers see no difference
 * between a failed read and a host without a connection. Complete inventories go through a shared
 * cache that outlives the auto-disposed notifiers.
 */
#include "state/agent_extensions/agent_extensions.h"

#include "core/base/errors.h"
#include "core/base/log.h"
#include "services/agent_extensions/agent_extensions_service.h"
#include "services/connection/host_connection.h"
#include "state/connection/connection_manager.h"

namespace vessa {
namespace {

constexpr Duration kInventoryHandleWait = seconds(30);
constexpr Duration kDetailHandleWait = seconds(15);

// Peeks instead of connecting, so a host without a connection yields null at once. Both callers
// turn a null handle into an empty result.
Task<std::shared_ptr<SshHandle>> existingHandle(Ref ref, std::string hostId, Duration wait) {
  auto connection = ref.read(connectionManagerProvider)->peek(hostId);
  if (!connection) co_return nullptr;
  co_return co_await connection->readyHandle(wait);
}

}  // namespace

AgentExtensionsNotifier::AgentExtensionsNotifier(AgentExtensionsKey key) : key_(std::move(key)) {}

Task<std::optional<AgentExtensionInventory>> AgentExtensionsNotifier::build() {
  // Key and ref are copied before the first suspension, so nothing after a co_await has to read
  // them through the notifier.
  const auto key = key_;
  const Ref ref = this->ref();
  auto cache = ref.read(agentExtensionsCacheProvider);
  if (const auto cached = cache->inventories.find(key); cached != cache->inventories.end()) co_return cached->second;
  try {
    auto handle = co_await existingHandle(ref, key.first, kInventoryHandleWait);
    if (!handle) co_return std::nullopt;
    auto inventory = co_await AgentExtensionsService(std::move(handle)).probe(key.second);
    // An incomplete inventory is still returned and shown, but not stored, so the next build scans
    // again.
    if (inventory.complete) cache->inventories.insert_or_assign(key, inventory);
    co_return inventory;
  } catch (const AppError& error) {
    logFailure("agent extensions", "scanning " + key.first, error.what());
  }
  co_return std::nullopt;
}

Task<std::optional<AgentExtensionDetail>> readAgentExtensionDetail(Ref ref, const AgentExtensionDetailKey& key) {
  // Copied before the first co_await: key is a reference, and the coroutine frame does not keep
  // what it refers to alive.
  const auto hostId = key.first;
  const auto item = key.second;
  try {
    auto handle = co_await existingHandle(ref, hostId, kDetailHandleWait);
    if (!handle) co_return std::nullopt;
    co_return co_await AgentExtensionsService(std::move(handle)).detail(item);
  } catch (const AppError& error) {
    logFailure("agent extensions", "reading " + item.name + " on " + hostId, error.what());
  }
  co_return std::nullopt;
}

const Provider<AgentExtensionsCache> agentExtensionsCacheProvider(
    "agentExtensionsCache", [](Ref) { return std::make_shared<AgentExtensionsCache>(); });
const ProviderFamily<AsyncNotifierProvider<AgentExtensionsNotifier>, AgentExtensionsKey> agentExtensionsProvider(
        "agentExtensions",
        [](const AgentExtensionsKey& key) { return std::make_shared<AgentExtensionsNotifier>(key); },
        {.autoDispose = true, .retry = noRetryPolicy});
const ProviderFamily<FutureProvider<std::optional<AgentExtensionDetail>>, AgentExtensionDetailKey> agentExtensionDetailProvider("agentExtensionDetail", readAgentExtensionDetail,
                                 {.autoDispose = true, .retry = noRetryPolicy});

}  // namespace vessa
