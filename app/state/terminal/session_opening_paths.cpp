/*
 * Opens session tabs along two paths that differ in when the host connection must exist. The agent
 * path opens its tab within the call, with whatever connection is already there, and later binds
 * or fails a missing one by tab id. The tmux path suspends until the connection is there and only
 * then touches the tab list, so an exception from the wait leaves no tab behind.
 */
#include "state/terminal/session_opening_paths.h"

#include "core/base/errors.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "domain/session_catalog/session_reactive_projection.h"
#include "state/connection/connection_manager.h"
#include "state/terminal/open_tabs.h"

namespace vessa {

void openAgentSessionTab(ProviderContainer& container, const ProjectEntry& entry,
                         const std::optional<std::string>& targetName, const AgentSessionRef& session,
                         const OpenAgentSessionArgs& args) {
  const auto connections = container.read(connectionManagerProvider);
  const auto tabs = container.read(tabsProvider.notifier());
  const auto& project = entry.project;
  // A null result selects the late binding below and also goes into openAgentSession, which then
  // opens the tab without a connection.
  auto connection = connections->peek(project.hostId);
  const std::string tabId = agentSessionTabId(project.hostId, session);
  if (!connection) {
    // The tab is opened below in this same turn, so it exists before the
    // connection can complete and be bound to it by id.
    std::weak_ptr<TabsNotifier> weakTabs = tabs;
    connections->get(project.hostId).onCompleteWith([weakTabs, tabId](const Future<std::shared_ptr<HostConnection>>& done) {
      const auto tabs = weakTabs.lock();
      // The tab list may be gone once the connection settles; the weak pointer keeps this callback
      // from prolonging its life.
      if (!tabs) return;
      if (const auto error = done.error()) {
        tabs->failConnection(tabId, describeError(error));
      } else {
        tabs->bindConnection(tabId, done.value());
      }
    });
  }
  std::optional<std::string> attach;
  // Without a target name attach stays empty, so the tab gets no command to run.
  if (targetName) attach = attachExistingShellCommand(*targetName);
  tabs->openAgentSession(std::move(attach), std::move(connection), project.hostId, project.id,
                         project.path, session,
                         {.select = args.select,
                          .attachNow = args.attachNow,
                          .liveTerminalSessionName = args.liveTerminalSessionName,
                          .liveTerminalOwner = args.liveTerminalOwner,
                          .terminalTargetAuthoritative = args.terminalTargetAuthoritative});
}

Task<void> attachSessionTab(ProviderContainer& container, std::string hostId, std::string projectId,
                            std::string sessionName, AttachSessionArgs args) {
  const auto connections = container.read(connectionManagerProvider);
  // The strings live in the coroutine frame across this wait, but container is a reference and
  // must outlive the task.
  auto connection = co_await connections->get(hostId);
  container.read(tabsProvider.notifier())
      ->openOrSelect(std::nullopt, std::move(connection), hostId, std::move(projectId), std::move(sessionName),
                     std::move(args.tmuxSessionId),
                     {.dir = std::move(args.dir), .projectPath = std::move(args.projectPath), .select = args.select});
}

}  // namespace vessa
