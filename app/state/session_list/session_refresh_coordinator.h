#pragma once

// Keeps the session lists of connected hosts fresh in the background. Its
// rounds' results reach the lists through the database and the shared
// session list state, not through this object.

#include <memory>
#include "core/providers.h"
#include "core/task.h"
#include "domain/session_list/project_key.h"
#include "domain/session_list/session_refresh_status.h"

namespace vessa {

class SessionRefreshCoordinator {
 public:
  explicit SessionRefreshCoordinator(Ref ref);

  // One round for the project the navigation has open; nothing when no
  // project is open or it has no host and path.
  Task<void> requestSelectedNow();

  // One background round for every project of a connected host, the open
  // project first; a host that is not connected is skipped, never connected.
  Task<void> refreshConnectedProjects();

 private:
  // Rounds outlive the call that started them, and so does this object.
  Ref ref_;
};

inline const Provider<SessionRefreshCoordinator> sessionRefreshCoordinatorProvider(
    "sessionRefreshCoordinator", [](Ref ref) { return std::make_shared<SessionRefreshCoordinator>(ref); });

}  // namespace vessa
