#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "domain/agent_control/agent_inject_outcome.h"
#include "domain/discovery/agent_session_key.h"

namespace vessa {

// A model switch the transcript does not show yet; views show it in place
// of the transcript's model until a newer model observation arrives.
struct PendingModelOverride {
  std::string model;
  std::string effort;
  // The newest model observation reported when the switch was recorded.
  std::optional<Instant> baselineObservedAt;

  bool operator==(const PendingModelOverride&) const = default;
};

using PendingModelOverrides = std::map<AgentSessionKey, PendingModelOverride>;

// In memory only, for the application's life. Main loop only.
class PendingModelOverridesNotifier : public Notifier<PendingModelOverrides> {
 public:
  PendingModelOverrides build() override { return {}; }

  void record(const AgentSessionKey& key, std::string model, std::string effort);
  std::optional<std::string> modelFor(const AgentSessionKey& key) const;
  // The model, removing the override; nothing (and no change) without one.
  std::optional<std::string> consume(const AgentSessionKey& key);
  // Any model observation newer than the baseline confirms the switch,
  // whatever model it names. Called for every chat data the stream emits.
  void clearIfConfirmed(const AgentSessionKey& key, std::optional<Instant> modelAt,
                        std::optional<Instant> modelReceiptAt);

 private:
  // Newest model observation last reported per session; not state, so
  // reporting it wakes no view.
  std::map<AgentSessionKey, std::optional<Instant>> lastObservedAt_;
};

extern const NotifierProvider<PendingModelOverridesNotifier> pendingModelOverridesProvider;

// An operation that restarted the agent with the pending model consumed it.
void consumeAppliedModelPin(ProviderContainer& container, const AgentSessionKey& key,
                            const AgentInjectOutcome& outcome, const std::optional<std::string>& pinnedModel);

}  // namespace vessa
