#include "state/agent_control/model_catalog.h"

#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/async/timer.h"
#include "domain/agent_control/model_catalog_baseline.h"
#include "services/connection/host_connection.h"
#include "state/device_keys/device_key_providers.h"

namespace vessa {
namespace {

constexpr Duration kLiveResultKept = seconds(300);
constexpr Duration kRetryDelays[] = {seconds(5), seconds(15), seconds(60)};

ModelCatalogSnapshot baselineSnapshot(AgentBrand brand) {
  return ModelCatalogSnapshot{modelCatalogBaseline(brand), ModelCatalogSource::baseline, std::nullopt};
}

// What one build of a catalog provider keeps beyond its own run.
struct CatalogLife {
  KeepAliveLink keepAlive;
  Timer releaseTimer;
  Timer retryTimer;
  bool completed = false;
  ConnPhase phase = ConnPhase::idle;
  ListenerRegistration connectionListener;
};

}  // namespace

void ModelCatalogMemory::put(const ModelCatalogKey& key, ModelCatalogSnapshot snapshot) {
  auto next = state();
  next.insert_or_assign(key, std::move(snapshot));
  setState(std::move(next));
}

std::optional<Duration> modelProbeRetryDelay(const ModelProbeException& failure, ConnPhase phase, int retriesSoFar) {
  if (!failure.isTransient() || phase != ConnPhase::connected) return std::nullopt;
  if (retriesSoFar < 0 || retriesSoFar >= static_cast<int>(std::size(kRetryDelays))) return std::nullopt;
  return kRetryDelays[retriesSoFar];
}

Task<ModelCatalogSnapshot> buildModelCatalog(Ref ref, const ModelCatalogKey& key) {
  auto life = std::make_shared<CatalogLife>();
  life->keepAlive = ref.keepAlive();
  auto attempts = ref.read(modelProbeAttemptsProvider);
  ref.onDispose([life, attempts, key] {
    life->releaseTimer.cancel();
    if (life->retryTimer.isActive()) {
      attempts->erase(key);
      life->retryTimer.cancel();
    }
    life->connectionListener.remove();
  });

  auto connection = co_await ref.watch(connectionManagerProvider)->get(key.hostId);
  life->phase = connection->currentState().phase;
  std::weak_ptr<HostConnection> weakConnection = connection;
  life->connectionListener = connection->state().addListener([ref, life, weakConnection] {
    auto live = weakConnection.lock();
    if (!live) return;
    auto phase = live->currentState().phase;
    bool cameBack = phase == ConnPhase::connected && life->phase != ConnPhase::connected;
    life->phase = phase;
    if (cameBack && life->completed && ref.mounted()) ref.invalidateSelf();
  });

  auto memoryBefore = *ref.read(modelCatalogMemoryProvider);
  auto memory = ref.read(modelCatalogMemoryProvider.notifier());
  auto store = ref.read(modelCatalogCacheStoreProvider);
  auto brandName = std::string(enumName(key.brand));
  auto disk = co_await store->load(key.hostId, brandName);
  if (disk && !memoryBefore.contains(key)) memory->put(key, *disk);

  std::optional<ModelProbeException> failure;
  try {
    auto models = co_await ref.read(modelProbeServiceProvider)->probe(key.brand, key.hostId);
    ModelCatalogSnapshot snapshot{std::move(models), ModelCatalogSource::live,
                                  EventLoop::current().clock().now().toUtc()};
    attempts->erase(key);
    memory->put(key, snapshot);
    spawn(store->save(key.hostId, brandName, snapshot), "saving the model catalog");
    life->releaseTimer = Timer::oneShot(kLiveResultKept, [life] { life->keepAlive.close(); });
    life->completed = true;
    life->phase = connection->currentState().phase;
    co_return snapshot;
  } catch (const ModelProbeException& error) {
    failure = error;
  } catch (...) {
    life->completed = true;
    life->phase = connection->currentState().phase;
    throw;
  }

  life->keepAlive.close();
  int retries = attempts->contains(key) ? attempts->at(key) : 0;
  if (auto delay = modelProbeRetryDelay(*failure, connection->currentState().phase, retries)) {
    (*attempts)[key] = retries + 1;
    life->retryTimer = Timer::oneShot(*delay, [ref, life] {
      if (ref.mounted()) ref.invalidateSelf();
    });
  } else {
    attempts->erase(key);
  }
  life->completed = true;
  life->phase = connection->currentState().phase;
  if (auto remembered = memoryBefore.find(key); remembered != memoryBefore.end()) {
    co_return remembered->second.copyWith(ModelCatalogSource::memory);
  }
  if (disk) co_return *disk;
  co_return baselineSnapshot(key.brand);
}

ModelCatalogSnapshot watchModelCatalog(const Ref& ref, const ModelCatalogKey& key) {
  auto value = ref.watch(availableModelsProvider(key));
  if (auto snapshot = value.valueOrNull()) return *snapshot;
  auto memory = ref.watch(modelCatalogMemoryProvider);
  if (auto found = memory->find(key); found != memory->end()) return found->second;
  return baselineSnapshot(key.brand);
}

Task<CliAgentOptions> buildCliOptions(Ref ref, const std::string& hostId) {
  auto link = std::make_shared<KeepAliveLink>(ref.keepAlive());
  auto release = std::make_shared<Timer>(Timer::oneShot(kLiveResultKept, [link] { link->close(); }));
  ref.onDispose([release] { release->cancel(); });
  try {
    co_return co_await ref.read(cliOptionsProbeServiceProvider)->probe(hostId);
  } catch (const AppError& error) {
    logFailure("agent control", "reading the CLI options of " + hostId, error.what());
    co_return CliAgentOptions{};
  }
}

const NotifierProvider<ModelCatalogMemory> modelCatalogMemoryProvider("modelCatalogMemory");
const Provider<std::map<ModelCatalogKey, int>> modelProbeAttemptsProvider(
    "modelProbeAttempts", [](Ref) { return std::make_shared<std::map<ModelCatalogKey, int>>(); });
const Provider<ModelProbeService> modelProbeServiceProvider("modelProbeService", [](Ref ref) {
  return std::make_shared<RealModelProbeService>(
      std::make_shared<ConnectionProbeHostLinks>(ref.watch(connectionManagerProvider)),
      ref.read(vendorEndpointsProvider)->models);
});
const Provider<CliOptionsProbeService> cliOptionsProbeServiceProvider("cliOptionsProbeService", [](Ref ref) {
  return std::make_shared<RealCliOptionsProbeService>(
      std::make_shared<ConnectionProbeHostLinks>(ref.watch(connectionManagerProvider)));
});
const ProviderFamily<FutureProvider<ModelCatalogSnapshot>, ModelCatalogKey> availableModelsProvider(
    "availableModels", buildModelCatalog, {.autoDispose = true, .retry = noRetryPolicy});
const ProviderFamily<FutureProvider<CliAgentOptions>, std::string> cliOptionsProvider(
    "cliOptions", buildCliOptions, {.autoDispose = true, .retry = noRetryPolicy});

}  // namespace vessa
