#pragma once

// What the last reads of each watched agent pane showed: status line, turn
// and context pressure.

#include <map>
#include <optional>

#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "domain/observation/agent_compaction.h"
#include "domain/observation/agent_live_key.h"
#include "domain/observation/agent_status_line.h"
#include "domain/observation/agent_turn_phase.h"

namespace vessa {

struct AgentLiveStatusObservation {
  std::optional<AgentTurnState> turn;
  std::optional<AgentStatusLine> statusLine;
  // When status or turn last changed; lastObservedAt tells when the pane was
  // last read.
  Instant at;

  bool operator==(const AgentLiveStatusObservation&) const = default;
};

using AgentLiveStatuses = std::map<AgentLiveKey, AgentLiveStatusObservation>;

class AgentLiveStatusNotifier : public Notifier<AgentLiveStatuses> {
 public:
  // How old an observation may be for its turn to count.
  static constexpr auto kTurnFreshness = std::chrono::seconds(30);

  AgentLiveStatuses build() override { return {}; }

  // Notifies only when status or turn change; every call moves the read time.
  void record(const AgentLiveKey& key, std::optional<AgentStatusLine> statusLine, std::optional<Instant> at = {},
              std::optional<AgentTurnState> turn = {});
  void forget(const AgentLiveKey& key);
  std::optional<Instant> lastObservedAt(const AgentLiveKey& key) const;
  std::optional<AgentTurnState> turnFor(const AgentLiveKey& key, Instant now) const;

 private:
  // Not state: a read that changes nothing must not rebuild watchers.
  std::map<AgentLiveKey, Instant> observedAt_;
};

// A key mapping to none was read without a pressure reading; a missing key
// was never read.
using AgentContextPressures = std::map<AgentLiveKey, std::optional<ContextPressure>>;

class AgentContextPressureNotifier : public Notifier<AgentContextPressures> {
 public:
  AgentContextPressures build() override { return {}; }
  void record(const AgentLiveKey& key, const std::optional<ContextPressure>& pressure);
};

extern const NotifierProvider<AgentLiveStatusNotifier> agentLiveStatusProvider;
extern const NotifierProvider<AgentContextPressureNotifier> agentContextPressureProvider;

}  // namespace vessa
