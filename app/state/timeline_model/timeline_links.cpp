/*
 * Supplies the timeline's links: lookups of spawned sessions for the shown tab, and the callbacks
 * that open files, web pages, tasks and threads. setShown stores what is shown and follow then
 * subscribes to four providers of that project. A change in one of them goes through read, which
 * replaces the lookups when a source differs, and then asks for a rebuild. The Codex opener is
 * created on first use and kept.
 */
#include "state/timeline_model/timeline_links.h"

#include "core/async/task.h"
#include "state/chat_links/web_link_router.h"
#include "state/agent_sessions/session_list_shared_state.h"
#include "state/chat_links/codex_links.h"
#include "state/composer/chat_composer_model.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_handle.h"
#include "state/files/open_host_file_path.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/terminal/open_tabs.h"
#include "state/timeline/subagent_drilldown.h"

namespace vessa {

TimelineLinks::TimelineLinks(ProviderContainer& container, L10nContext l10n, std::function<void()> rebuild)
    : container_(container), l10n_(std::move(l10n)), rebuild_(std::move(rebuild)) {}

TimelineLinks::~TimelineLinks() = default;

void TimelineLinks::setShown(std::shared_ptr<const OpenTab> tab, std::string sessionId, std::string hostId) {
  // Only stores. Listeners and lookups stay those of the earlier project until follow runs, so a
  // change of host or path needs that call next.
  tab_ = std::move(tab);
  sessionId_ = std::move(sessionId);
  hostId_ = std::move(hostId);
}

void TimelineLinks::follow() {
  // Clearing comes before the path test, so a tab without a path ends with empty lookups instead
  // of those of the project before.
  sources_ = SpawnLookupSources{};
  lookups_ = SpawnLookups{};
  spawnedSub_ = {};
  byAgentSub_ = {};
  byTaskSub_ = {};
  codexJobsSub_ = {};
  if (!tab_ || !tab_->path) return;
  const auto key = projectKey();
  // Generic parameters let one handler serve four value types. It rebuilds even when read finds
  // the sources unchanged, and calls rebuild_ untested, so the constructor must be given a real
  // function.
  auto again = [this](const auto&, const auto&) {
    read();
    rebuild_();
  };
  spawnedSub_ = container_.listen(spawnedAgentSessionsProvider(key), again);
  byAgentSub_ = container_.listen(spawnByAgentIdProvider(key), again);
  byTaskSub_ = container_.listen(spawnByTaskIdProvider(key), again);
  codexJobsSub_ = container_.listen(codexSpawnJobsBySessionIdProvider(key), again);
  // Fills the lookups from the present values without waiting for a change.
  read();
}

void TimelineLinks::read() {
  if (!tab_ || !tab_->path) return;
  const auto key = projectKey();
  SpawnLookupSources next;
  next.spawned = container_.read(spawnedAgentSessionsProvider(key))->sessions;
  next.byAgentId = container_.read(spawnByAgentIdProvider(key));
  next.byTaskId = container_.read(spawnByTaskIdProvider(key));
  next.codexJobs = container_.read(codexSpawnJobsBySessionIdProvider(key));
  next.sessionId = sessionId_;
  // The values keep their objects while unchanged: the cards keep theirs.
  if (sources_.spawned && next.spawned == sources_.spawned && next.byAgentId == sources_.byAgentId &&
      next.byTaskId == sources_.byTaskId && next.codexJobs == sources_.codexJobs &&
      next.sessionId == sources_.sessionId) {
    // Not reached while sources_.spawned is empty, as follow leaves it, so the first read builds
    // the lookups.
    return;
  }
  sources_ = std::move(next);
  lookups_ = spawnLookupsFor(sources_);
}

ProjectKey TimelineLinks::projectKey() const {
  return ProjectKey{hostId_, tab_ && tab_->path ? *tab_->path : std::string()};
}

FilePathLinkCallbacks TimelineLinks::openers(const std::string& transcriptPath) {
  // Needs a tab from setShown. The callbacks copy this origin, so they go on opening files for
  // this tab after another is shown.
  HostFileOrigin files{tab_->hostId, tab_->projectId, tab_->path, tab_->sessionKind, tab_->sessionId};
  // The composer's image preview and the dock's links answer to one owner.
  if (const auto& session = tab_->agentSession) {
    files.ownerKey =
        composerPreviewOwnerForSession(AgentSessionKey{session->agent, tab_->hostId, session->piFlavor, session->id});
  } else {
    files.ownerKey = "tab:" + tab_->id;
  }
  FilePathLinkCallbacks openers;
  // A missing project leaves its place empty: host "h1" and transcript "t" give "timeline|h1||t".
  openers.identity = "timeline|" + files.hostId + "|" + files.projectId.value_or("") + "|" + transcriptPath;
  openers.openPath = [this, files](const std::string& path, std::optional<int> line,
                                   const FilePathOpenOptions& options) {
    openHostFilePath(container_, files, line, path, options);
  };
  openers.openWebLink = [this, hostId = files.hostId](const std::string& uri) { routeWebLink(container_, uri, hostId); };
  // Called for its effect: the two callbacks below use codexLinks_ directly and need it to exist.
  codexLinks();
  openers.openTask = [this](const std::string& text) {
    // Read when the link is opened, so tasks that became known after the callbacks were made are
    // included.
    codexLinks_->setKnownTasks(
        container_.read(sessionListSharedStateProvider)->spawnIndexFor(projectKey())->threadByTaskId);
    spawn(codexLinks_->openCodexTask(text), "open a Codex task");
  };
  openers.openRollout = [this](const std::string& id) { spawn(codexLinks_->openRollout(id), "open a memory rollout"); };
  return openers;
}

void TimelineLinks::openCodexThread(const std::string& threadId) {
  spawn(codexLinks().openCodexThread(threadId), "open a Codex thread");
}

CodexLinkOpener& TimelineLinks::codexLinks() {
  if (codexLinks_) return *codexLinks_;
  CodexLinkHooks hooks;
  auto connections = container_.read(connectionManagerProvider);
  hooks.handle = [connections, hostId = hostId_] { return currentHostHandle(connections, hostId); };
  // Shown here means that this object still exists, not that its tab is in front.
  hooks.shown = [links = weakRefs_.weakRef()] { return static_cast<bool>(links); };
  hooks.push = [links = weakRefs_.weakRef()](const SubagentDrill& drill) {
    // An opening can finish late. The drill goes to the tab held at that moment, and nowhere if
    // the object or its tab is gone.
    if (links && links->tab_) {
      links->container_.read(subagentDrilldownProvider.notifier())->push(links->tab_->id, drill);
    }
  };
  auto snackBars = container_.read(snackBarSlotProvider);
  // Captures the slot itself, so a warning can be posted without this object.
  hooks.warn = [snackBars](const std::string& message) {
    SnackBarData bar;
    bar.kind = SnackBarKind::warning;
    bar.message = message;
    snackBars->post(std::move(bar));
  };
  codexLinks_ = std::make_unique<CodexLinkOpener>(std::move(hooks), l10n_.l10n());
  return *codexLinks_;
}

}  // namespace vessa
