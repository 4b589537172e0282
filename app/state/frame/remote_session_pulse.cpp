/*
 * Listens for a changed session pulse in the remote signals and invalidates the session list of
 * the project they name. The pulse is just the trigger; refetch reads the project id itself.
 */
#include "state/frame/remote_session_pulse.h"

#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/navigation/navigation_remote_signals.h"
#include "state/projects/projects_provider.h"

namespace vessa {

RemoteSessionPulse::RemoteSessionPulse(ProviderContainer& container) : container_(container) {
  pulse_ = container_.listen(
      navigationRemoteSignalsProvider.select([](const auto& signals) { return signals->sessionPulse; }),
      std::function<void(const std::optional<std::int64_t>&, const std::int64_t&)>(
          [this](const auto&, const auto&) { refetch(); }));
}

// A missing id, projects without a value, an id not in the list or an empty path each end this
// without an invalidation.
void RemoteSessionPulse::refetch() {
  const auto projectId = container_.read(navigationRemoteSignalsProvider)->pulseProjectId;
  if (!projectId) return;
  const auto projects = container_.read(projectsProvider);
  if (!projects.hasValue()) return;
  for (const auto& project : projects.requireValue()) {
    if (project.id != *projectId) continue;
    if (!project.path.empty()) container_.invalidate(agentSessionsProvider(ProjectKey{project.hostId, project.path}));
    return;
  }
}

}  // namespace vessa
