/*
 * Updates the local session list after a prompt was delivered, by the cheapest route that works. A
 * touch on the host returns the changed entry, which is merged into the database; otherwise the
 * selected project is refreshed. Both routes are injected as functions.
 */
#include "state/session_list/session_prompt_touch.h"

#include <exception>
#include <utility>

#include "core/base/log.h"
#include "database/app_database.h"
#include "services/session_catalog/host_session_catalog_client.h"
#include "state/agent_sessions/session_list_shared_state.h"
#include "state/app_core/core_providers.h"
#include "state/session_list/session_refresh_coordinator.h"

namespace vessa {

SessionPromptTouch::SessionPromptTouch(std::shared_ptr<AppDatabase> database, Touch touch,
                                       SelectedProjectRefresh refresh)
    : database_(std::move(database)), touch_(std::move(touch)), refresh_(std::move(refresh)) {}

Task<void> SessionPromptTouch::call(std::string hostId, std::optional<std::string> projectPath,
                                    AgentSessionKey key) const {
  // Without a project path there is nothing to address the touch to, so the call goes straight to
  // the refresh.
  if (projectPath) {
    try {
      CatalogTouchRequest request{
          .projectPath = *projectPath, .agent = key.agent, .piFlavor = key.piFlavor, .sessionId = key.sessionId};
      // Named: g++ 12 destroys a temporary made inside a co_await twice.
      auto touching = touch_(std::move(request));
      auto entry = co_await std::move(touching);
      if (entry) {
        // Awaited inside the try, so a failed merge also falls through to the refresh. Only a
        // completed merge returns early.
        co_await database_->mergeHostCatalogEntry(std::move(*entry), hostId);
        co_return;
      }
    } catch (...) {
      // The refresh below shows the prompt instead.
      logFailure("sessionPromptTouch", "touch failed", std::current_exception());
    }
  }
  // Placed after the handler because C++ forbids co_await inside a catch block. Its own failure is
  // logged and ends here.
  try {
    co_await refresh_();
  } catch (...) {
    logFailure("sessionPromptTouch", "refresh failed", std::current_exception());
  }
}

std::shared_ptr<const SelectedProjectRefresh> buildSelectedProjectRefresh(Ref ref) {
  auto coordinator = ref.read(sessionRefreshCoordinatorProvider);
  // The function shares ownership of the coordinator, so holding the function is enough to call
  // it.
  return std::make_shared<const SelectedProjectRefresh>([coordinator] { return coordinator->requestSelectedNow(); });
}

Task<void> touchDeliveredSessionPrompt(Ref ref, std::shared_ptr<SshHandle> handle, std::string hostId,
                                       AgentSessionKey key, std::optional<std::string> projectPath) {
  auto client = hostSessionCatalogClientFor(ref, handle, hostId);
  // Lives in this coroutine's frame until the awaited call ends, which the call needs because it
  // uses the object's members across suspensions.
  const SessionPromptTouch touch(
      ref.read(databaseProvider),
      [client](CatalogTouchRequest request) { return client->touchPrompt(std::move(request)); },
      *ref.read(selectedProjectRefreshProvider));
  co_await touch.call(std::move(hostId), std::move(projectPath), std::move(key));
}

const Provider<const SelectedProjectRefresh> selectedProjectRefreshProvider("selectedProjectRefresh",
                                                                                  buildSelectedProjectRefresh);

}  // namespace vessa
