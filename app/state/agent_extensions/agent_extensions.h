#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/providers/providers.h"
#include "domain/agent_extensions/agent_extension_detail.h"
#include "domain/agent_extensions/agent_extension_sources.h"

namespace vessa {

// Host id and project path (empty without a project).
using AgentExtensionsKey = std::pair<std::string, std::string>;

// Complete inventories by host and project, for the container's life: an
// installed extension rarely changes within one run and a scan costs a
// round trip. Main-loop only.
struct AgentExtensionsCache {
  std::map<AgentExtensionsKey, AgentExtensionInventory> inventories;
};
extern const Provider<AgentExtensionsCache> agentExtensionsCacheProvider;

// The inventory of one host and project; none when the host has no live
// connection or the scan failed. Only an existing connection is used, so
// opening the sheet never connects a host. A complete inventory is kept for
// the rest of the run; an incomplete one is scanned again on the next build.
class AgentExtensionsNotifier : public AsyncNotifier<std::optional<AgentExtensionInventory>> {
 public:
  explicit AgentExtensionsNotifier(AgentExtensionsKey key);
  Task<std::optional<AgentExtensionInventory>> build() override;

 private:
  AgentExtensionsKey key_;
};

extern const ProviderFamily<AsyncNotifierProvider<AgentExtensionsNotifier>, AgentExtensionsKey> agentExtensionsProvider;

// Host id and the item to read.
using AgentExtensionDetailKey = std::pair<std::string, AgentExtensionItem>;

// What is inside one item, read over the host's existing connection; none
// when there is none or the read failed.
Task<std::optional<AgentExtensionDetail>> readAgentExtensionDetail(Ref ref, const AgentExtensionDetailKey& key);
extern const ProviderFamily<FutureProvider<std::optional<AgentExtensionDetail>>, AgentExtensionDetailKey> agentExtensionDetailProvider;

}  // namespace vessa
