#pragma once

#include <map>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/async/timer.h"
#include "domain/discovery/agent_session_key.h"

namespace vessa {

// A permission switch the transcript does not show yet.
struct AgentPermissionOverride {
  std::optional<std::string> permissionMode;
  std::optional<std::string> sandboxPolicy;
  std::optional<std::string> approvalPolicy;
  // Local time of the switch.
  Instant at = Instant::fromMicrosecondsSinceEpoch(0);
  // Counts for 600 s after `at` only.
  bool expires = true;

  bool operator==(const AgentPermissionOverride&) const = default;
};

inline constexpr Duration kPermissionOverrideLifetime = seconds(600);

using AgentPermissionOverrides = std::map<AgentSessionKey, AgentPermissionOverride>;

// Views read an override only while this holds.
bool agentPermissionOverrideIsActive(const AgentPermissionOverride& override);

// In memory only, for the application's life. Main loop only.
class AgentPermissionOverridesNotifier : public Notifier<AgentPermissionOverrides> {
 public:
  AgentPermissionOverrides build() override { return {}; }

  struct Fields {
    std::optional<std::string> permissionMode;
    std::optional<std::string> sandboxPolicy;
    std::optional<std::string> approvalPolicy;
    bool expires = true;
  };
  void record(const AgentSessionKey& key, Fields fields);
  // An observation at or after the switch confirms it, whatever it says.
  void clearIfConfirmed(const AgentSessionKey& key, std::optional<Instant> permissionAt);

 private:
  void removeIfRecordedAt(const AgentSessionKey& key, Instant at);

  std::map<AgentSessionKey, Timer> expiryTimers_;
};

extern const NotifierProvider<AgentPermissionOverridesNotifier> agentPermissionOverridesProvider;

}  // namespace vessa
