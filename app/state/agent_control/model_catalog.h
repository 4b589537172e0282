#pragma once

// The models each agent brand offers on each host, answered at once and
// improved: a live probe, else what this run saw, else what the device
// stored, else the built-in list. Transient probe failures are retried
// after 5, 15 and 60 s while the host is connected; a reconnect probes again.

#include <compare>
#include <map>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/text/hashing.h"
#include "core/providers/providers.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/agent_control/model_catalog_snapshot.h"
#include "services/agent_cli/model_probe_service.h"
#include "services/connection/conn_state.h"
#include "state/agent_control/probe_host_links.h"
#include "state/agent_control/vendor_endpoints_provider.h"
#include "state/connection/connection_manager.h"

namespace vessa {

struct ModelCatalogKey {
  AgentBrand brand = AgentBrand::claude;
  std::string hostId;

  auto operator<=>(const ModelCatalogKey&) const = default;
  bool operator==(const ModelCatalogKey&) const = default;
  std::size_t hash() const { return hashValues(brand, hostId); }
};

using ModelCatalogEntries = std::map<ModelCatalogKey, ModelCatalogSnapshot>;

// The newest snapshot of each key this run: live, or the stored one before.
class ModelCatalogMemory : public Notifier<ModelCatalogEntries> {
 public:
  ModelCatalogEntries build() override { return {}; }
  void put(const ModelCatalogKey& key, ModelCatalogSnapshot snapshot);
};
extern const NotifierProvider<ModelCatalogMemory> modelCatalogMemoryProvider;

// Retries already scheduled per key; outlives each catalog provider.
extern const Provider<std::map<ModelCatalogKey, int>> modelProbeAttemptsProvider;

extern const Provider<ModelProbeService> modelProbeServiceProvider;
extern const Provider<CliOptionsProbeService> cliOptionsProbeServiceProvider;

// 5, 15 or 60 s after 0, 1 or 2 earlier retries of a transient failure on a
// connected host; none otherwise.
std::optional<Duration> modelProbeRetryDelay(const ModelProbeException& failure, ConnPhase phase, int retriesSoFar);

Task<ModelCatalogSnapshot> buildModelCatalog(Ref ref, const ModelCatalogKey& key);
extern const ProviderFamily<FutureProvider<ModelCatalogSnapshot>, ModelCatalogKey> availableModelsProvider;

// For views, never waiting: the provider's value (its previous one while it
// probes again), else the memory entry, else the brand's built-in list.
ModelCatalogSnapshot watchModelCatalog(const Ref& ref, const ModelCatalogKey& key);

// Empty lists when the probe fails.
Task<CliAgentOptions> buildCliOptions(Ref ref, const std::string& hostId);
extern const ProviderFamily<FutureProvider<CliAgentOptions>, std::string> cliOptionsProvider;

}  // namespace vessa
