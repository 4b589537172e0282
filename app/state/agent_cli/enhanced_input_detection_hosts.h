#pragma once

#include <memory>
#include <set>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "services/agent_cli/hook_installer.h"

namespace vessa {

// The hosts on which the user switched on enhanced input detection (the
// Claude Code prompt-capture hooks and the Codex approval hook). The set
// survives restarts; when the hooks' version rises, each enabled host is
// brought up to date on its next connection.
class EnhancedInputDetectionHosts : public AsyncNotifier<std::set<std::string>> {
 public:
  Task<std::set<std::string>> build() override;

  // Installs the hooks and adds the host; fails with the Claude install's
  // error and leaves the set unchanged.
  Task<void> enable(std::string hostId);
  // Removes the hooks and the host; fails with the Claude uninstall's error.
  Task<void> disable(std::string hostId);
  // Reinstalls on an enabled host while the stored hook version is old;
  // failures are dropped (the next connection tries again).
  Task<void> refreshHostIfOutdated(std::string hostId);

 private:
  Task<void> install(std::string hostId);
  Task<void> persist(std::set<std::string> hosts);
  std::set<std::string> enabledNow() const;

  std::set<std::string> broughtUpToDate_;
};

extern const AsyncNotifierProvider<EnhancedInputDetectionHosts> enhancedInputDetectionHostsProvider;

}  // namespace vessa
