/*
 * Opens, updates, activates and closes the terminal tabs, and works out which one is on show.
 * Opening a tab builds its controller, publishes a new tab list, hands the selection to the
 * navigation writer and may then release terminals that are over the attach budget. The selected
 * tab is not stored here: buildCurrentTab finds it by matching the navigation state against the
 * list, and the display name is built on that result. Published tabs are immutable, so a change
 * replaces one entry in a copied list while the shared controller carries on.
 */
#include "state/terminal/open_tabs.h"

#include <set>

#include "domain/host_sessions/tmux_session_control.h"
#include "domain/observation/agent_tmux_routing.h"
#include "domain/session_catalog/session_reactive_projection.h"
#include "domain/terminal/terminal_attach_budget.h"
#include "services/connection/host_connection.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/nav_context.h"
#include "state/session_catalog/reactive_session_catalog.h"
#include "state/terminal/terminal_model_factory.h"
#include "state/terminal/terminal_session_controller.h"
#include "state/theme/terminal_surface_colors_provider.h"

namespace vessa {

namespace {

std::optional<std::size_t> indexOfTab(const TabsState& state, const std::string& tabId) {
  for (std::size_t i = 0; i < state.tabs.size(); ++i) {
    if (state.tabs[i]->id == tabId) return i;
  }
  return std::nullopt;
}

// The index must be in range. Copying the state copies only shared pointers, so the other tabs
// keep their identity and anyone still holding the replaced tab can go on reading it.
TabsState withTabAt(const TabsState& state, std::size_t index, OpenTab tab) {
  TabsState next = state;
  next.tabs[index] = std::make_shared<const OpenTab>(std::move(tab));
  return next;
}

std::optional<std::string> listedSessionTitle(const AgentSessionsResult* listing,
                                              const std::optional<std::string>& sessionId) {
  if (!listing || !sessionId) return std::nullopt;
  // The first match by id ends the search, and the sessions list is read before the spawned one.
  for (const auto* sessions : {listing->sessions.get(), listing->spawned.get()}) {
    for (const auto& session : *sessions) {
      if (session.id == *sessionId) return session.title;
    }
  }
  return std::nullopt;
}

}  // namespace

void TabsNotifier::recordSelection(std::optional<std::string> projectId, std::optional<std::string> sessionId,
                                   std::optional<std::string> sessionKind) {
  if (!sessionId) return;
  // The lambda captures nothing and takes all it needs as parameters, which are kept in the
  // coroutine frame. Captures would die with the temporary lambda at the end of this statement,
  // while the write may still be running.
  spawn([](std::shared_ptr<ActiveNavigationWriter> writer, std::optional<std::string> projectId,
           std::optional<std::string> sessionKind, std::optional<std::string> sessionId) -> Task<void> {
    co_await writer->record(std::move(projectId), std::move(sessionKind), std::move(sessionId));
  }(ref().read(activeNavigationWriterProvider), std::move(projectId), std::move(sessionKind), std::move(sessionId)),
        "tab selection");
}

void TabsNotifier::openOrSelect(std::optional<std::string> attachCommand, std::shared_ptr<HostConnection> connection,
                                std::string hostId, std::optional<std::string> projectId, std::string sessionName,
                                std::optional<std::string> tmuxSessionId, OpenOrSelectOptions options) {
  // Host and session name together identify a tab: "main" on host "h1" gives "h1/main", so opening
  // it again reuses that tab, while "main" on another host gets its own.
  const std::string tabId = hostId + "/" + sessionName;
  const auto& current = state();
  // A tab that is already open keeps its controller; the attach command, connection and prepare
  // command passed in serve only a new tab.
  if (const auto index = indexOfTab(current, tabId)) {
    const auto& tab = *current.tabs[*index];
    // The project path wins over the directory, and the tab's old path stays when neither is
    // given. If path and project are both unchanged, no new state is published.
    auto path = options.projectPath ? options.projectPath : options.dir ? options.dir : tab.path;
    if (path != tab.path || projectId != tab.projectId) {
      OpenTab next = tab;
      next.projectId = projectId;
      next.path = std::move(path);
      if (tmuxSessionId) {
        next.sessionKind = "tmux";
        next.sessionId = tmuxSessionId;
      }
      setState(withTabAt(current, *index, std::move(next)));
    }
    if (options.select) {
      // Read from state() again because setState may just have replaced this tab. The index still
      // holds, as the tab was swapped in place.
      const auto& shown = *state().tabs[*index];
      recordSelection(projectId, tmuxSessionId ? tmuxSessionId : shown.sessionId,
                      tmuxSessionId ? std::optional<std::string>("tmux") : shown.sessionKind);
    }
  } else {
    if (!attachCommand) attachCommand = attachShellCommand(options.dir, sessionName);
    // The literal true stands where openAgentSession passes attachNow.
    auto controller = std::make_shared<TerminalSessionController>(std::move(attachCommand), std::move(connection),
                                                                  true, (*ref().read(terminalModelFactoryProvider))());
    // The prepare command and colours are set before start(), so that they are in place for an
    // attach begun there.
    controller->setPrepareCommand(std::move(options.prepare));
    controller->setSurfaceColors(ref().read(terminalSurfaceColorsProvider));
    controller->start();
    OpenTab tab{.id = tabId,
                .hostId = std::move(hostId),
                .title = sessionName,
                .controller = std::move(controller),
                .projectId = projectId,
                .sessionKind = tmuxSessionId ? std::optional<std::string>("tmux") : std::nullopt,
                .sessionId = tmuxSessionId,
                .path = options.projectPath ? options.projectPath : options.dir};
    TabsState next = current;
    next.tabs.push_back(std::make_shared<const OpenTab>(std::move(tab)));
    setState(std::move(next));
    if (options.select) recordSelection(projectId, tmuxSessionId, "tmux");
  }
  // Runs even when the tab was not selected, and only after setState, because markTerminalActive
  // drops ids missing from the published list.
  markTerminalActive(tabId);
}

void TabsNotifier::openAgentSession(std::optional<std::string> attachCommand,
                                    std::shared_ptr<HostConnection> connection, std::string hostId,
                                    std::optional<std::string> projectId, std::optional<std::string> projectPath,
                                    AgentSessionRef session, OpenAgentSessionOptions options) {
  const std::string tabId = agentSessionTabId(hostId, session);
  const auto& current = state();
  // Copied because session is moved into the tab below, while its id is still needed to record the
  // selection.
  const std::string sessionId = session.id;
  const auto index = indexOfTab(current, tabId);
  std::shared_ptr<TerminalSessionController> controller;
  std::string title;
  if (index) {
    const auto& tab = *current.tabs[*index];
    controller = tab.controller;
    // The command is updated when a new one is given, when the caller names a live terminal owner
    // or calls its target authoritative, or when the tab has none so far. In the middle two cases
    // even an absent command is passed on. Otherwise a call without a command leaves the tab's
    // existing one alone.
    if (attachCommand || options.liveTerminalOwner || options.terminalTargetAuthoritative ||
        !controller->attachCommand().value()) {
      // Comes before the command update, which is told whether to attach now and so may need the
      // prepare command.
      if (options.prepare) controller->setPrepareCommand(options.prepare);
      controller->updateAttachCommand(attachCommand, options.attachNow);
    }
    title = session.title ? *session.title : tab.title;
  } else {
    controller =
        std::make_shared<TerminalSessionController>(std::move(attachCommand), std::move(connection), options.attachNow,
                                                    (*ref().read(terminalModelFactoryProvider))());
    controller->setPrepareCommand(options.prepare);
    controller->setSurfaceColors(ref().read(terminalSurfaceColorsProvider));
    controller->setGrokCanvas(session.agent == AgentKind::grok);
    controller->start();
    // An untitled session in a new tab is named after its tmux session; in a tab already open it
    // keeps the title shown so far.
    title = session.title ? *session.title : agentTmuxSessionName(sessionId);
  }
  // Built afresh even for an open tab, so the project, path and live terminal fields take this
  // call's values, including none.
  OpenTab tab{.id = tabId,
              .hostId = std::move(hostId),
              .title = std::move(title),
              .controller = std::move(controller),
              .projectId = projectId,
              .sessionKind = "agent",
              .sessionId = sessionId,
              .path = std::move(projectPath),
              .agentSession = std::move(session),
              .liveTerminalOwner = std::move(options.liveTerminalOwner),
              .liveTerminalSessionName = std::move(options.liveTerminalSessionName)};
  if (index) {
    setState(withTabAt(current, *index, std::move(tab)));
  } else {
    TabsState next = current;
    next.tabs.push_back(std::make_shared<const OpenTab>(std::move(tab)));
    setState(std::move(next));
  }
  if (options.select) recordSelection(projectId, sessionId, "agent");
  // A tab opened in the background without attaching does not count as recent, so it cannot push
  // attached terminals down the order.
  if (options.select || options.attachNow) markTerminalActive(tabId);
}

void TabsNotifier::bindConnection(const std::string& tabId, std::shared_ptr<HostConnection> connection) {
  // The tab may have been closed while the connection was being opened; its id is then not found
  // and nothing happens.
  if (const auto index = indexOfTab(state(), tabId)) state().tabs[*index]->controller->bindConnection(std::move(connection));
}

void TabsNotifier::failConnection(const std::string& tabId, std::string error) {
  if (const auto index = indexOfTab(state(), tabId)) state().tabs[*index]->controller->failConnection(std::move(error));
}

void TabsNotifier::markTerminalActive(const std::string& tabId) {
  // Erasing first moves the id to the front without a duplicate: activating c in the order a, b, c
  // gives c, a, b.
  std::erase(activityOrder_, tabId);
  activityOrder_.insert(activityOrder_.begin(), tabId);
  const auto& tabs = state().tabs;
  // Drops ids that have no open tab, which includes tabId itself if it names none.
  std::erase_if(activityOrder_, [&](const std::string& id) { return !indexOfTab(state(), id); });
  // The budget counts tabs that hold an attach slot, not open tabs: with five open and two
  // attached, nothing is released.
  std::set<std::string> holders;
  for (const auto& tab : tabs) {
    if (tab->controller->holdsAttachSlot()) holders.insert(tab->id);
  }
  if (holders.size() <= 2) return;
  const auto released = terminalAttachesToRelease(holders, activityOrder_);
  for (const auto& tab : tabs) {
    if (released.contains(tab->id)) tab->controller->releaseAttachSlot();
  }
}

bool TabsNotifier::updateAgentSessionSource(const std::string& transcriptPath, const AgentSessionRef& session,
                                            const std::string& tabId) {
  if (transcriptPath.empty()) return false;
  const auto& current = state();
  const auto index = indexOfTab(current, tabId);
  if (!index) return false;
  const auto& tab = *current.tabs[*index];
  // The index key must match, so a path belonging to another session cannot land on this tab. An
  // unchanged path returns early because every published state counts as a change.
  if (!tab.agentSession || tab.agentSession->indexKey() != session.indexKey() ||
      tab.agentSession->filePath == transcriptPath) {
    return false;
  }
  OpenTab next = tab;
  next.agentSession = tab.agentSession->withFilePath(transcriptPath);
  setState(withTabAt(current, *index, std::move(next)));
  return true;
}

Task<void> TabsNotifier::selectByNavigation(std::string projectId, std::string sessionId) {
  co_await ref().read(activeNavigationWriterProvider)->record(std::move(projectId), "agent", std::move(sessionId));
}

Task<void> TabsNotifier::deselect(std::optional<std::string> projectId) {
  if (!projectId) projectId = ref().read(navFinalProvider)->activeProjectId;
  if (!projectId) co_return;
  co_await ref().read(activeNavigationWriterProvider)->clearProjectSession(std::move(*projectId));
}

void TabsNotifier::close(const std::string& tabId) {
  const auto& current = state();
  const auto index = indexOfTab(current, tabId);
  if (!index) return;
  // Disposed explicitly, since holders of an earlier tab list may keep the controller object alive
  // after its tab is gone.
  current.tabs[*index]->controller->dispose();
  TabsState next = current;
  next.tabs.erase(next.tabs.begin() + static_cast<std::ptrdiff_t>(*index));
  setState(std::move(next));
  std::erase(activityOrder_, tabId);
}

std::shared_ptr<const std::optional<std::shared_ptr<const OpenTab>>> buildCurrentTab(Ref ref) {
  using Value = std::optional<std::shared_ptr<const OpenTab>>;
  const auto nav = ref.watch(navFinalProvider);
  // The profile item and a missing session id both give an empty value, before the tab list is
  // watched.
  if (nav->activeNavItemKind == "profile" || !nav->selectedSessionId) return std::make_shared<const Value>();
  const auto tabs = ref.watch(tabsProvider);
  for (const auto& tab : tabs->tabs) {
    // The kind is compared as well, so an agent tab is not taken for a tmux session that has the
    // same id, or the reverse.
    if (tab->projectId == nav->activeProjectId && tab->sessionKind == nav->selectedSessionKind &&
        tab->sessionId == nav->selectedSessionId)
      return std::make_shared<const Value>(tab);
  }
  return std::make_shared<const Value>();
}

std::shared_ptr<const std::optional<std::string>> buildCurrentTabDisplayName(Ref ref) {
  using Value = std::optional<std::string>;
  const auto current = ref.watch(currentTabProvider);
  // The shared pointer itself is set on every path of buildCurrentTab; the optional inside it is
  // what is empty when no tab is on show.
  if (!*current) return std::make_shared<const Value>();
  const auto& tab = **current;
  // Tabs without an agent session stop at their own title, and so do those without a path, which
  // the listing below needs for its key.
  if (!tab->agentSession || !tab->path) return std::make_shared<const Value>(tab->title);
  const auto& session = *tab->agentSession;
  // The catalog's title is preferred unless it is empty, then the one from the project's listing,
  // then the tab's own.
  const auto catalogTitle = ref.watch(
      catalogSessionTitleProvider(AgentSessionKey{session.agent, tab->hostId, session.piFlavor, session.id}));
  if (*catalogTitle && !(*catalogTitle)->empty()) return std::make_shared<const Value>(**catalogTitle);
  // A loading or failed listing still holds its last list, which is searched.
  const auto listedTitle = ref.watch(agentSessionsProvider(ProjectKey{tab->hostId, *tab->path})
                                         .select([sessionId = tab->sessionId](const AsyncValue<AgentSessionsResult>& listing) {
                                           return listedSessionTitle(listing.valueOrNull(), sessionId);
                                         }));
  if (listedTitle) return std::make_shared<const Value>(listedTitle);
  return std::make_shared<const Value>(tab->title);
}

const NotifierProvider<TabsNotifier> tabsProvider("tabs");
const Provider<const std::optional<std::shared_ptr<const OpenTab>>> currentTabProvider("currentTab",
                                                                                               buildCurrentTab);
const Provider<const std::optional<std::string>> currentTabDisplayNameProvider(
    "currentTabDisplayName", buildCurrentTabDisplayName, {.autoDispose = true});

}  // namespace vessa
