#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

// Renames a Claude Code or Codex session in the agent's own store on the host
// and, once the host confirmed the name, in the local catalog. One rename per
// session at a time. Uses the host's connection only when it is connected:
// renaming never opens one. Every failure reaches the caller; nothing is
// written locally unless the host confirmed.
class SessionRenamer {
 public:
  explicit SessionRenamer(Ref ref) : ref_(std::move(ref)) {}

  // `projectPath` comes with the session actions' call and is not needed.
  Task<void> rename(std::string hostId, std::string projectPath, AgentSessionRef session, std::string title);

 private:
  Ref ref_;
  std::shared_ptr<std::set<AgentSessionKey>> renaming_ = std::make_shared<std::set<AgentSessionKey>>();
};

extern const Provider<SessionRenamer> sessionRenamerProvider;

}  // namespace vessa
