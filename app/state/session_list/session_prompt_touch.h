#pragma once

// After a prompt reached an agent, the session lists show at once that the
// session got a prompt and works: the host's catalog records the prompt time
// and answers with the entry, which is merged into the local copy. When that
// cannot be done, the open project is refreshed instead.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/discovery/agent_session_key.h"
#include "domain/session_catalog/host_catalog_protocol.h"
#include "domain/session_catalog/session_catalog_entry.h"

namespace vessa {

class AppDatabase;
class SshHandle;

// An immediate refresh of the project open in the navigation, as the
// session list's refresh coordinator runs it.
using SelectedProjectRefresh = std::function<Task<void>()>;
std::shared_ptr<const SelectedProjectRefresh> buildSelectedProjectRefresh(Ref ref);
extern const Provider<const SelectedProjectRefresh> selectedProjectRefreshProvider;

class SessionPromptTouch {
 public:
  // The catalog's touch; none when the host's catalog has no such session.
  using Touch = std::function<Task<std::optional<SessionCatalogEntry>>(CatalogTouchRequest)>;

  SessionPromptTouch(std::shared_ptr<AppDatabase> database, Touch touch, SelectedProjectRefresh refresh);

  // Never fails: at worst the lists show the prompt after the next round.
  Task<void> call(std::string hostId, std::optional<std::string> projectPath, AgentSessionKey key) const;

 private:
  std::shared_ptr<AppDatabase> database_;
  Touch touch_;
  SelectedProjectRefresh refresh_;
};

// Through the handle's catalog client; started right after a delivery,
// without waiting for it.
Task<void> touchDeliveredSessionPrompt(Ref ref, std::shared_ptr<SshHandle> handle, std::string hostId,
                                       AgentSessionKey key, std::optional<std::string> projectPath);

}  // namespace vessa
