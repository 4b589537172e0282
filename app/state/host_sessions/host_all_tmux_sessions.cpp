#include "state/host_sessions/host_all_tmux_sessions.h"

#include <utility>

#include "database/app_database.h"
#include "state/app_core/core_providers.h"

namespace vessa {

TmuxSession tmuxSessionOfRow(const HostTmuxSessionRow& row) {
  TmuxSession session{.id = row.tmuxId,
                      .name = row.name,
                      .created = Instant::fromMillisecondsSinceEpoch(row.createdMs),
                      .attached = row.attached,
                      .windows = row.windows,
                      .activity = Instant::fromMillisecondsSinceEpoch(row.activityMs),
                      .paneCommand = row.paneCommand};
  // The store writes a binding only with its agent.
  if (row.bindingAgent) {
    session.binding = TmuxAgentBinding{.agent = *row.bindingAgent,
                                       .sessionId = row.bindingSessionId,
                                       .runtimeId = row.bindingRuntimeId,
                                       .launchId = row.bindingLaunchId,
                                       .projectPath = row.bindingProjectPath};
  }
  return session;
}

Stream<std::vector<TmuxSession>> watchHostAllTmuxSessions(Ref ref, const std::string& hostId) {
  auto database = ref.watch(databaseProvider);
  // The stream reads the database's tables: keep it while it delivers.
  return database->watchHostTmuxSessions(hostId, true).map([database](const std::vector<HostTmuxSessionRow>& rows) {
    std::vector<TmuxSession> sessions;
    sessions.reserve(rows.size());
    for (const auto& row : rows) sessions.push_back(tmuxSessionOfRow(row));
    return sessions;
  });
}

const ProviderFamily<StreamProvider<std::vector<TmuxSession>>, std::string> hostAllTmuxSessionsProvider(
    "hostAllTmuxSessions", watchHostAllTmuxSessions, {.autoDispose = true});

}  // namespace vessa
