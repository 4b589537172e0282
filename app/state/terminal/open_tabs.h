#pragma once

// The tabs of this run: one per tmux terminal or agent session the user
// opened, each owning the controller that attaches its terminal. Tabs live
// only in memory.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/host_sessions/host_command.h"

namespace vessa {

class HostConnection;
class TerminalSessionController;

// Replaced whole on every change; the controller object is carried over.
struct OpenTab {
  std::string id;
  std::string hostId;
  std::string title;
  std::shared_ptr<TerminalSessionController> controller;
  std::optional<std::string> projectId;
  // "tmux", "agent", or none for a terminal opened without a session id.
  std::optional<std::string> sessionKind;
  std::optional<std::string> sessionId;
  std::optional<std::string> path;
  std::optional<AgentSessionRef> agentSession;
  // The agent session whose live tmux terminal serves this tab, and its name.
  std::optional<AgentSessionRef> liveTerminalOwner;
  std::optional<std::string> liveTerminalSessionName;
};

// No value equality: every published state is a change.
struct TabsState {
  std::vector<std::shared_ptr<const OpenTab>> tabs;
};

struct OpenOrSelectOptions {
  std::optional<std::string> dir;
  std::optional<std::string> projectPath;
  bool select = true;
  // Run before the attaches of a new tab until one succeeds.
  std::optional<HostCommandWithInput> prepare;
};

struct OpenAgentSessionOptions {
  bool select = true;
  bool attachNow = false;
  std::optional<std::string> liveTerminalSessionName;
  std::optional<AgentSessionRef> liveTerminalOwner;
  bool terminalTargetAuthoritative = false;
  // Run before the attaches until one succeeds; replaces the tab's own.
  std::optional<HostCommandWithInput> prepare;
};

// Main loop only. The tab list lives for the whole run.
class TabsNotifier : public Notifier<TabsState> {
 public:
  TabsState build() override { return {}; }

  void openOrSelect(std::optional<std::string> attachCommand, std::shared_ptr<HostConnection> connection,
                    std::string hostId, std::optional<std::string> projectId, std::string sessionName,
                    std::optional<std::string> tmuxSessionId, OpenOrSelectOptions options = {});
  // The connection may be none while it is still being opened; the caller
  // then binds it or reports its failure by tab id.
  void openAgentSession(std::optional<std::string> attachCommand, std::shared_ptr<HostConnection> connection,
                        std::string hostId, std::optional<std::string> projectId,
                        std::optional<std::string> projectPath, AgentSessionRef session,
                        OpenAgentSessionOptions options = {});
  void bindConnection(const std::string& tabId, std::shared_ptr<HostConnection> connection);
  void failConnection(const std::string& tabId, std::string error);
  // Keeps at most two terminals attached once three or more would be.
  void markTerminalActive(const std::string& tabId);
  bool updateAgentSessionSource(const std::string& transcriptPath, const AgentSessionRef& session,
                                const std::string& tabId);
  // Through the navigation writer: nothing happens for a project that is
  // not one of the profile's.
  Task<void> selectByNavigation(std::string projectId, std::string sessionId);
  // Without a project id, the project of the navigation context.
  Task<void> deselect(std::optional<std::string> projectId = std::nullopt);
  void close(const std::string& tabId);

 private:
  // Without a session id nothing is recorded; the write is not awaited.
  void recordSelection(std::optional<std::string> projectId, std::optional<std::string> sessionId,
                       std::optional<std::string> sessionKind);

  // Most recently activated first; orders the attach budget.
  std::vector<std::string> activityOrder_;
};

extern const NotifierProvider<TabsNotifier> tabsProvider;

// The tab of the navigation context's selected session, or none.
std::shared_ptr<const std::optional<std::shared_ptr<const OpenTab>>> buildCurrentTab(Ref ref);
extern const Provider<const std::optional<std::shared_ptr<const OpenTab>>> currentTabProvider;

std::shared_ptr<const std::optional<std::string>> buildCurrentTabDisplayName(Ref ref);
extern const Provider<const std::optional<std::string>> currentTabDisplayNameProvider;

}  // namespace vessa
