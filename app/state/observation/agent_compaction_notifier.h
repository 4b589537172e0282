#pragma once

// The compaction each watched agent reports through its tmux session's
// marker, moved onto this device's clock.

#include <map>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "domain/observation/agent_compaction.h"
#include "domain/observation/agent_live_key.h"

namespace vessa {

// A key maps to no observation once a probe showed no valid marker; a key
// never probed (or cleared) is missing.
using AgentCompactions = std::map<AgentLiveKey, std::optional<CompactionObservation>>;

class AgentCompactionNotifier : public Notifier<AgentCompactions> {
 public:
  AgentCompactions build() override { return {}; }

  // One probe of the key's marker (absent when the option is unset). The
  // same marker again only refreshes observedAt.
  void record(const AgentLiveKey& key, Instant hostNow, const std::optional<std::string>& marker);
  // The watch of the session ended.
  void clear(const AgentLiveKey& key);
  // This device's time of the key's last record.
  std::optional<Instant> observedAt(const AgentLiveKey& key) const;

 private:
  // A key without an entry has seen no marker yet, which equals an absent one.
  std::map<AgentLiveKey, std::optional<std::string>> lastMarkers_;
  std::map<AgentLiveKey, Instant> observedAt_;
};

extern const NotifierProvider<AgentCompactionNotifier> agentCompactionProvider;

}  // namespace vessa
