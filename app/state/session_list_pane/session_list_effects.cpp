/*
 * Runs three background jobs for the project whose session list is shown: it clears launches that
 * have reached the list, opens the selected session's tab without selecting it, and records a
 * new-session draft when the project proves empty. listen ties provider changes to the jobs, and
 * schedule gathers them into at most one queued run per job. Each job reads the current provider
 * values instead of the change that woke it, so it does not matter in which order changes arrive.
 * What was already done is kept in Memory, which stops the jobs from repeating themselves and is
 * reset when setEntry moves to another project.
 */
#include "state/session_list_pane/session_list_effects.h"

#include <algorithm>

#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "domain/session_catalog/session_projection.h"
#include "state/discovery/project_discovery.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/nav_context.h"
#include "state/session_cards/catalog_session_card_data.h"
#include "state/session_catalog/reactive_session_catalog.h"
#include "state/session_list/session_list_state.h"
#include "state/agent_sessions/session_hints.h"
#include "state/session_list/session_list_transport.h"
#include "state/terminal/session_opening_paths.h"

namespace vessa {
namespace {

// A launch with an empty tmux name is treated like one without a name, so the projection is never
// handed an empty one.
std::set<std::string> launchTmuxNames(const ProjectReachingStates& states) {
  std::set<std::string> names;
  for (const auto& launch : states.launches) {
    if (launch.tmuxSessionName && !launch.tmuxSessionName->empty()) names.insert(*launch.tmuxSessionName);
  }
  return names;
}

// Loading and failed values look like an empty list here. A caller that must tell them apart has
// to check hasValue first, as buildSessionListProjectEmpty does.
std::vector<TmuxSession> tmuxValue(const AsyncValue<std::vector<TmuxSession>>& value) {
  const auto* sessions = value.valueOrNull();
  return sessions ? *sessions : std::vector<TmuxSession>{};
}

}  // namespace

// Answers true only when every source has loaded and none holds anything; whatever is still
// unknown counts as not empty, because a true result can lead to a recorded draft. An early return
// also skips the watches below it, so those providers are first watched by a later run that gets
// that far.
std::shared_ptr<const bool> buildSessionListProjectEmpty(Ref ref, const SessionListEffectKey& key) {
  const auto no = std::make_shared<const bool>(false);
  if (!ref.watch(projectCatalogSessionStructureProvider(key.catalogKey))->rowsLoaded) return no;
  const auto tmux = ref.watch(projectTmuxSessionsProvider(key.catalogKey));
  if (!tmux.hasValue()) return no;
  if (ref.watch(sessionListTransportProvider(key.projectKey))->failure) return no;
  const auto page = ref.watch(catalogProjectPageStateProvider(key.catalogKey));
  // A page that has more to load cannot prove the project empty, even if nothing is listed yet.
  if (!page->page || page->page->hasMore) return no;
  const auto refs = ref.watch(projectSessionRefsProvider(key.catalogKey));
  if (!refs->refs.empty()) return no;
  const auto launches = ref.watch(projectReachingStatesProvider(key.projectId));
  // The refs are known to be empty at this point, so only tmux sessions the projection leaves
  // visible can still make a difference.
  if (!buildProjectSessionProjection(refs->refs, tmuxValue(tmux), launchTmuxNames(*launches)).visible.empty()) return no;
  if (!ref.watch(sessionListPendingReachingProvider(key))->empty()) return no;
  return std::make_shared<const bool>(true);
}

// What the jobs remember between runs for one project.
struct SessionListEffects::Memory {
  // An agent session id or a tmux session name, depending on which kind is being opened.
  std::optional<std::string> restoreInFlight;
  // Set when a restore starts, not when it succeeds, so a failed one is not tried again until
  // another session has been restored or the project changes.
  std::optional<std::string> lastRestored;
  // Keeps the restore priority from being recorded again on each run while the selection stays the
  // same.
  std::optional<std::string> lastPriorityId;
  bool autoDraftInFlight = false;
  std::set<std::string> finishedLaunchIds;
  std::set<std::string> discoveryRefreshedLaunchIds;
  // One flag per job, indexed by the numeric value of Work. A further job needs a larger array
  // here and in setEntry.
  bool scheduled[3] = {false, false, false};
};

SessionListEffects::SessionListEffects(ProviderContainer& container, ProjectEntry entry, AfterFrame afterFrame)
    : container_(container), entry_(std::move(entry)), afterFrame_(std::move(afterFrame)), memory_(std::make_unique<Memory>()) {
  // Without a frame hook the work goes through a zero-length timer, so it still runs after the
  // current call has returned and not inside the provider change that asked for it.
  if (!afterFrame_) {
    afterFrame_ = [](std::function<void()> work) {
      EventLoop::current().clock().startTimer(Duration::zero(), [work = std::move(work)] { work(); });
    };
  }
  listen();
  // Handles the state that is already there, without waiting for a first change.
  schedule(Work::reaching);
  schedule(Work::restore);
  schedule(Work::autoDraft);
}

// Defined here because Memory is complete only in this file, and the unique_ptr needs the full
// type to delete it.
SessionListEffects::~SessionListEffects() = default;

SessionListEffectKey SessionListEffects::key() const {
  return SessionListEffectKey::of(entry_.project.id, entry_.project.hostId, entry_.project.path);
}

// A new host or path for the same project renews the listeners but keeps the memory, so a session
// already restored is not opened again. If id, host and path are all equal, only the stored entry
// is replaced.
void SessionListEffects::setEntry(ProjectEntry entry) {
  // Both comparisons must come before the move below, which replaces the old entry.
  const bool otherProject = entry.project.id != entry_.project.id;
  const bool otherKeys = otherProject || entry.project.hostId != entry_.project.hostId || entry.project.path != entry_.project.path;
  entry_ = std::move(entry);
  if (otherProject) {
    // The flags survive the reset because their callbacks are still queued. If restore were queued
    // and its flag cleared, the schedule call below would queue it a second time.
    const bool scheduled[3] = {memory_->scheduled[0], memory_->scheduled[1], memory_->scheduled[2]};
    *memory_ = Memory{};
    std::copy(std::begin(scheduled), std::end(scheduled), memory_->scheduled);
  }
  if (otherKeys) {
    // The awaited card belongs to a session looked up under the old keys.
    awaitedCard_.reset();
    listen();
    schedule(Work::reaching);
    schedule(Work::restore);
    schedule(Work::autoDraft);
  }
}

void SessionListEffects::listen() {
  // Drops the listeners for the previous keys, which would otherwise go on waking the jobs.
  subscriptions_.clear();
  const auto k = key();
  // Makes a listener that ignores the changed values and only schedules the given jobs. The list
  // is copied into a vector because the array behind an initializer_list is gone by the time the
  // listener runs.
  const auto on = [this](std::initializer_list<Work> works) {
    std::vector<Work> list(works);
    return [this, list](const auto&, const auto&) {
      for (const Work work : list) schedule(work);
    };
  };
  using enum Work;
  subscriptions_.push_back(container_.listen(projectNavSelectionProvider(k.projectId), on({restore, autoDraft})));
  subscriptions_.push_back(
      container_.listen(projectCatalogSessionStructureProvider(k.catalogKey), on({reaching, restore, autoDraft})));
  subscriptions_.push_back(container_.listen(projectSessionRefsProvider(k.catalogKey), on({reaching, restore})));
  subscriptions_.push_back(container_.listen(sessionListReachedLaunchIdsProvider(k), on({reaching})));
  subscriptions_.push_back(container_.listen(projectReachingStatesProvider(k.projectId), on({reaching, autoDraft})));
  subscriptions_.push_back(container_.listen(projectTmuxSessionsProvider(k.catalogKey), on({restore, autoDraft})));
  subscriptions_.push_back(container_.listen(catalogProjectPageStateProvider(k.catalogKey), on({autoDraft})));
  using Failure = std::optional<SessionListTransportFailure>;
  // Listens to the failure alone, as nothing else in the transport matters to the jobs. The
  // std::function gives the generic listener its concrete parameter types.
  subscriptions_.push_back(container_.listen(
      sessionListTransportProvider(k.projectKey).select(
          [](const std::shared_ptr<const SessionListTransport>& transport) { return transport->failure; }),
      std::function<void(const std::optional<Failure>&, const Failure&)>(on({autoDraft}))));
  subscriptions_.push_back(container_.listen(selectedTabIdProvider, on({restore})));
  subscriptions_.push_back(container_.listen(sessionListProjectEmptyProvider(k), on({autoDraft})));
}

// Several changes before the next frame lead to one run: while the flag is set, further calls
// return at once.
void SessionListEffects::schedule(Work work) {
  bool& flag = memory_->scheduled[static_cast<int>(work)];
  if (flag) return;
  flag = true;
  afterFrame_([this, weak = weak_.weakRef(), work] {
    // The callback may outlive this object, so the weak reference is tested before any member is
    // used.
    if (!weak) return;
    // Cleared before the job runs, so that a change the job itself causes can queue another run
    // instead of being lost.
    memory_->scheduled[static_cast<int>(work)] = false;
    switch (work) {
      case Work::reaching:
        reconcileReaching();
        break;
      case Work::restore:
        reconcileRestore();
        break;
      case Work::autoDraft:
        reconcileAutoDraft();
        break;
    }
  });
}

// Does two things for the launches in progress: it asks for one fresh discovery once a launched
// session is listed, and it removes launches that the list has reached.
void SessionListEffects::reconcileReaching() {
  const auto k = key();
  const auto states = container_.read(projectReachingStatesProvider(k.projectId));
  auto& memory = *memory_;
  if (states->launches.empty()) {
    memory.finishedLaunchIds.clear();
    memory.discoveryRefreshedLaunchIds.clear();
    return;
  }
  std::set<std::string> current;
  for (const auto& launch : states->launches) current.insert(launch.launchId);
  // Forgets ids whose launch is gone, so the two sets do not grow with every launch.
  std::erase_if(memory.finishedLaunchIds, [&](const std::string& id) { return !current.contains(id); });
  std::erase_if(memory.discoveryRefreshedLaunchIds, [&](const std::string& id) { return !current.contains(id); });

  const auto refs = container_.read(projectSessionRefsProvider(k.catalogKey));
  std::vector<std::string> listed;
  for (const auto& launch : states->launches) {
    // A launch without a session id is passed over without being marked, so a later run looks at
    // it again.
    if (memory.discoveryRefreshedLaunchIds.contains(launch.launchId) || !launch.agentSessionId) continue;
    const bool found = std::any_of(refs->refs.begin(), refs->refs.end(), [&](const AgentSessionRef& ref) {
      return ref.agent == launch.agent && ref.id == *launch.agentSessionId;
    });
    if (found) listed.push_back(launch.launchId);
  }
  if (!listed.empty()) {
    // Marked before the invalidation, so the changes it brings do not ask for another one.
    // Launches listed in the same run share a single invalidation.
    memory.discoveryRefreshedLaunchIds.insert(listed.begin(), listed.end());
    // The launched agent's tmux binding shows only in a fresh discovery.
    container_.invalidate(discoveryProvider);
  }

  const auto reached = container_.read(sessionListReachedLaunchIdsProvider(k));
  std::vector<std::string> finished;
  for (const auto& id : *reached) {
    if (current.contains(id) && !memory.finishedLaunchIds.contains(id)) finished.push_back(id);
  }
  if (finished.empty()) return;
  // Noted before the removal, so a later run does not pick the same ids again.
  memory.finishedLaunchIds.insert(finished.begin(), finished.end());
  const auto launches = container_.read(newSessionReachingProvider.notifier());
  for (const auto& id : finished) {
    // Copies the state afresh for each id, so a change made by a listener of the previous setState
    // is not overwritten. The state is set only if the launch was still in it.
    auto map = launches->state();
    if (map.erase(id) > 0) launches->setState(std::move(map));
  }
}

void SessionListEffects::reconcileRestore() {
  const auto k = key();
  auto& memory = *memory_;
  const auto selection = container_.read(projectNavSelectionProvider(k.projectId));
  // Refers into the selection, which has to stay held until the end of the method.
  const auto& id = selection->selectedId;
  // Comes before the tab check on purpose of order: the priority is recorded even while a tab is
  // current and nothing is restored.
  if (selection->selectedKind == "agent" && id && id != memory.lastPriorityId) {
    memory.lastPriorityId = id;
    container_.read(sessionRestorePriorityProvider.notifier())->record(k.projectKey, *id);
  }
  if (*container_.read(selectedTabIdProvider)) return;
  // Covers failed attempts too, since the last restored id is set as soon as one starts.
  if (selection->selectedKind == "new" || !id || id == memory.lastRestored) return;
  if (selection->selectedKind == "agent") {
    const auto structure = container_.read(projectCatalogSessionStructureProvider(k.catalogKey));
    // Matches by session id alone and takes the first such entry. If none lists the session yet,
    // nothing is remembered, and a later change of the structure brings the job back here.
    for (const auto& entry : structure->entries) {
      if (!entry.key || entry.key->sessionId != *id) continue;
      // The card data is read from the catalog after the structure lists
      // the session; until it arrives the restore waits on it, and keeps it
      // read while no row does.
      const auto card = container_.read(catalogSessionCardDataProvider(*entry.key));
      if (*card) {
        awaitedCard_.reset();
        restoreAgent((*card)->ref);
      } else if (!awaitedCard_ || awaitedCard_->key != *entry.key) {
        // Replaces a listener for another session but keeps one already waiting for this key. Its
        // arrival schedules the restore again, which then finds the card.
        awaitedCard_ = AwaitedCard{*entry.key, container_.listen(catalogSessionCardDataProvider(*entry.key),
                                                                 [this](const auto&, const auto&) {
                                                                   schedule(Work::restore);
                                                                 })};
      }
      return;
    }
  } else if (selection->selectedKind == "tmux") {
    const auto refs = container_.read(projectSessionRefsProvider(k.catalogKey));
    const auto launches = container_.read(projectReachingStatesProvider(k.projectId));
    const auto tmux = tmuxValue(container_.read(projectTmuxSessionsProvider(k.catalogKey)));
    // Only sessions the projection leaves visible can be restored, given the refs and the tmux
    // names of current launches.
    for (const auto& session : buildProjectSessionProjection(refs->refs, tmux, launchTmuxNames(*launches)).visible) {
      if (session.name == *id) {
        restoreTmux(session);
        return;
      }
    }
  }
}

// Runs to its end without waiting, so the in-flight mark only covers calls that come back here
// while the tab is being opened.
void SessionListEffects::restoreAgent(const AgentSessionRef& session) {
  auto& memory = *memory_;
  if (memory.restoreInFlight == session.id) return;
  memory.restoreInFlight = session.id;
  memory.lastRestored = session.id;
  const auto k = key();
  const auto routing = container_.read(projectSessionRoutingProvider(k.catalogKey));
  const auto found = routing->find({session.agent, session.id});
  // A session without routing gets a default target. The target counts as authoritative for the
  // tab only if its status is something other than unknown.
  const SessionListAgentTarget target = found == routing->end() ? SessionListAgentTarget{} : found->second;
  std::optional<AgentSessionRef> owner;
  // The owner stays empty if its key is not among the project's refs; the tab is opened all the
  // same.
  if (target.liveTerminalOwner) {
    const auto byKey = container_.read(projectSessionRefByKeyProvider(k.catalogKey));
    const auto ownerRef = byKey->find(*target.liveTerminalOwner);
    if (ownerRef != byKey->end()) owner = ownerRef->second;
  }
  // Opening the tab never fails: a connection problem shows in the tab.
  openAgentSessionTab(container_, entry_, target.targetName, session,
                      {.liveTerminalOwner = owner,
                       .liveTerminalSessionName = target.liveTerminalOwnerTargetName,
                       .select = false,
                       .terminalTargetAuthoritative = target.status != AgentTmuxTargetStatus::unknown});
  memory.restoreInFlight.reset();
}

// Unlike restoreAgent this finishes later, so the in-flight mark stays set until the attach
// completes.
void SessionListEffects::restoreTmux(const TmuxSession& session) {
  auto& memory = *memory_;
  if (memory.restoreInFlight == session.name) return;
  memory.restoreInFlight = session.name;
  memory.lastRestored = session.name;
  const auto& project = entry_.project;
  // An empty path is passed on as none, not as an empty directory.
  const auto path = project.path.empty() ? std::nullopt : std::optional(project.path);
  attachSessionTab(container_, project.hostId, project.id, session.name,
                   {.tmuxSessionId = session.name, .dir = path, .projectPath = path, .select = false})
      .start()
      .onCompleteWith([this, weak = weak_.weakRef(), name = session.name](const Future<void>& done) {
        if (const auto error = done.error()) {
          // Last restored stays set, so a host that cannot be reached is not
          // retried on every change.
          logFailure("session list", "restoring tmux session " + name, error);
        }
        // Another restore may have started meanwhile: if "a" completes while "b" is in flight, the
        // mark for "b" must stay.
        if (weak && memory_->restoreInFlight == name) memory_->restoreInFlight.reset();
      });
}

// Acts only on an active project with nothing selected that has been proven empty.
void SessionListEffects::reconcileAutoDraft() {
  auto& memory = *memory_;
  if (memory.autoDraftInFlight) return;
  const auto k = key();
  const auto selection = container_.read(projectNavSelectionProvider(k.projectId));
  if (!selection->isActive || selection->selectedKind) return;
  if (!*container_.read(sessionListProjectEmptyProvider(k))) return;
  memory.autoDraftInFlight = true;
  // Checks the final navigation as well, since a draft must not be recorded when it shows a
  // selected session, the profile or another project.
  const auto nav = container_.read(navFinalProvider);
  if (nav->selectedSessionKind || nav->activeNavItemKind == "profile" || nav->activeProjectId != k.projectId) {
    memory.autoDraftInFlight = false;
    return;
  }
  container_.read(activeNavigationWriterProvider)
      ->recordNewSessionDraft(k.projectId)
      .start()
      .onCompleteWith([this, weak = weak_.weakRef()](const Future<std::string>& done) {
        if (done.hasError()) logFailure("session list", "recording a new-session draft", done.error());
        // Cleared after success and failure alike, so unlike a tmux restore a failed draft can be
        // tried again on the next change.
        if (weak) memory_->autoDraftInFlight = false;
      });
}

// The subscription in listen and the read in reconcileAutoDraft use the same key and so the same
// value.
const ProviderFamily<Provider<const bool>, SessionListEffectKey> sessionListProjectEmptyProvider(
    "sessionListProjectEmpty", buildSessionListProjectEmpty, {.autoDispose = true});

}  // namespace vessa
