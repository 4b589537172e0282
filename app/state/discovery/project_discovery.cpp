/*
 * Streams the projects of all hosts with their tmux sessions as one list and keeps it fresh in
 * repeated passes. A run first emits the stored projects, then starts a task for each host worth
 * asking, waits for the tasks, sleeps and begins again. Each host owns one slot, and a changed
 * slot emits the concatenation of all slots. The tasks share the run object and ask after their
 * waits whether it is still current, because a rebuild or a departed consumer can end it at any
 * suspension. Hosts without tmux are noted in a separate set.
 */
#include "state/discovery/project_discovery.h"

#include <exception>
#include <memory>
#include <utility>

#include "core/async/async.h"
#include "core/async/cancellation.h"
#include "core/base/log.h"
#include "core/async/stream.h"
#include "database/app_database.h"
#include "domain/projects/tmux_listing.h"
#include "domain/projects/project_discovery_rules.h"
#include "services/connection/host_connection.h"
#include "services/host_sessions/tmux_listing.h"
#include "state/app_core/core_providers.h"
#include "state/auth/project_scope.h"
#include "state/connection/connection_manager.h"
#include "state/hosts/hosts_provider.h"
#include "state/navigation/nav_context.h"

namespace vessa {

// The comparison matters because discoverProjects watches this value: setting an equal one could
// needlessly restart the whole discovery.
void DiscoveryFocusProject::set(std::optional<std::string> projectId) {
  if (projectId != state()) setState(std::move(projectId));
}

void TmuxMissingHostsNotifier::markMissing(const std::string& hostId) {
  // Every pass may report the same host again; returning early keeps listeners asleep.
  if (state().contains(hostId)) return;
  auto next = state();
  next.insert(hostId);
  setState(std::move(next));
}

void TmuxMissingHostsNotifier::markPresent(const std::string& hostId) {
  if (!state().contains(hostId)) return;
  auto next = state();
  next.erase(hostId);
  setState(std::move(next));
}

namespace {

using Entries = std::vector<ProjectEntry>;

// What one build's run shares with its host tasks. The run stops being
// current when the provider rebuilds or is disposed, or its consumer leaves.
struct DiscoveryRun {
  Ref ref;
  std::shared_ptr<AppDatabase> database;
  std::shared_ptr<ConnectionManager> connections;
  std::string profileId;
  std::optional<std::string> focus;
  // Cancelled by the provider's disposal, by the consumer leaving and by the end of the run
  // itself.
  CancellationSource stop;
  // Empty until the stream is listened to and again after the run ends; current() is false in both
  // cases.
  std::optional<StreamEmitter<Entries>> out;
  CancellationRegistration consumerLeft;
  // Set once per run. A host's index here is also its slot, so the list must not change while
  // tasks are out.
  std::vector<HostConfig> hosts;
  // One per host, in the hosts' order; the emitted list is their concatenation.
  std::vector<Entries> slots;

  explicit DiscoveryRun(Ref ref) : ref(std::move(ref)) {}
  bool current() const { return !stop.isCancelled() && out && ref.mounted(); }

  // Needs `out` to be set, so callers check current() first. Slots [a, b], [] and [c] emit a, b,
  // c.
  void emit() const {
    Entries all;
    for (const auto& slot : slots) all.insert(all.end(), slot.begin(), slot.end());
    out->emit(std::move(all));
  }
  // Unchanged slots emit nothing, so watchers are not woken every pass.
  void fill(std::size_t slot, Entries entries) {
    if (slots[slot] == entries) return;
    slots[slot] = std::move(entries);
    emit();
  }
};

// Takes the first value of a watch as a one-time read.
Task<std::vector<ProjectConfig>> readCurrentProjects(std::shared_ptr<AppDatabase> database, std::string profileId) {
  const auto projects = database->watchProjects(std::move(profileId));
  co_return co_await projects.first();
}

// The host's entries, or none when the run stopped being current on the way.
// Every failure of the host ends in its stored projects without sessions.
Task<std::optional<Entries>> listHost(std::shared_ptr<DiscoveryRun> run, HostConfig host,
                                      std::vector<ProjectConfig> projects, bool waitForConnection) {
  std::vector<ProjectConfig> own = projectsOfHost(projects, host.id);
  bool tmuxMissing = false;
  try {
    const auto connection = co_await run->connections->get(host.id);
    if (!run->current()) co_return std::nullopt;
    // True in the first pass only. The outcome of the wait is ignored, as the handle looked up
    // below decides whether the host can be asked.
    if (waitForConnection) {
      (void)co_await connection->waitConnected(kDiscoveryConnectWait);
      if (!run->current()) co_return std::nullopt;
    }
    if (needsCatalog(own) && connection->currentHandle()) {
      (void)co_await run->connections->pullCatalog(host.id);
      if (!run->current()) co_return std::nullopt;
      // The pull may have changed the stored projects, so they are read again before the host is
      // listed.
      const auto again = co_await readCurrentProjects(run->database, run->profileId);
      if (!run->current()) co_return std::nullopt;
      own = projectsOfHost(again, host.id);
    }
    if (auto handle = connection->currentHandle()) {
      const TmuxService tmux;
      try {
        auto visible = visibleProjects(own);
        const DiscoveryResult listed = co_await tmux.discover(std::move(handle), std::move(visible));
        if (!run->current()) co_return std::nullopt;
        Entries entries = withHostUnsorted(listed.projects, host.id);
        HostTmuxCache cache = hostTmuxCache(entries);
        (void)co_await run->database->replaceHostTmuxSessions(host.id, std::move(cache.projectPaths),
                                                              std::move(cache.sessions));
        // The run may have ended during the database write, and `ref` must not be read after that.
        if (!run->current()) co_return std::nullopt;
        run->ref.read(tmuxMissingHostsProvider.notifier())->markPresent(host.id);
        co_return entries;
      } catch (const TmuxMissing&) {
        // Only a flag is set here, because the cleanup has to co_await and a catch handler may
        // not.
        tmuxMissing = true;
      }
    }
  } catch (...) {
    // The host is tried again next pass; until then its stored projects show.
    if (run->current()) logFailure("discovery", "listing " + host.id + " failed", std::current_exception());
  }
  if (!run->current()) co_return std::nullopt;
  if (tmuxMissing) {
    // Has its own try so that a failed cleanup still lets the stored projects be returned. The
    // host is then not marked missing.
    try {
      co_await run->database->clearHostTmuxSessions(host.id);
      if (!run->current()) co_return std::nullopt;
      run->ref.read(tmuxMissingHostsProvider.notifier())->markMissing(host.id);
    } catch (...) {
      if (run->current()) logFailure("discovery", "clearing " + host.id + " failed", std::current_exception());
    }
    if (!run->current()) co_return std::nullopt;
  }
  // Reached without a handle, after a failure and when tmux is missing. Only the last of these
  // clears the stored sessions; a host that is merely unreachable keeps them.
  co_return offlineDiscoveryEntries(std::span<const HostConfig>(&host, 1), own);
}

// Kept until every task of the pass has reported; a future nobody holds
// never reports.
struct Pass {
  std::vector<Future<std::optional<Entries>>> tasks;
  std::size_t remaining = 0;
  Completer<void> done;
};

void startHost(const std::shared_ptr<DiscoveryRun>& run, const std::shared_ptr<Pass>& pass, std::size_t slot,
               Task<std::optional<Entries>> task) {
  auto started = std::move(task).start();
  // Counted before the callback is attached, since the callback takes it off again.
  ++pass->remaining;
  // Holds the pass weakly: the pass owns the futures and they own their callbacks, so a strong
  // pointer would form a cycle that is never freed.
  started.onCompleteWith([run, weakPass = std::weak_ptr<Pass>(pass), slot](const Future<std::optional<Entries>>& done) {
    if (const auto error = done.error()) {
      logFailure("discovery", "host task failed", error);
    } else if (done.value() && run->current()) {
      run->fill(slot, *done.value());
    }
    if (auto pass = weakPass.lock(); pass && --pass->remaining == 0) pass->done.tryComplete();
  });
  pass->tasks.push_back(std::move(started));
}

// Runs one task per host in `order` (indices into the hosts list); hosts
// that are not asked show their stored projects at once. False when the
// run stopped before every task reported.
Task<bool> runPass(std::shared_ptr<DiscoveryRun> run, std::vector<std::size_t> order,
                   std::vector<ProjectConfig> projects, bool firstPass) {
  auto pass = std::make_shared<Pass>();
  for (const std::size_t slot : order) {
    const HostConfig& host = run->hosts[slot];
    const auto own = projectsOfHost(projects, host.id);
    if (shouldDiscoverHost(run->focus, host, visibleProjects(own))) {
      startHost(run, pass, slot, listHost(run, host, projects, firstPass));
    } else if (!firstPass) {
      // Skipped in the first pass because runDiscovery has just emitted these stored entries.
      run->fill(slot, offlineDiscoveryEntries(std::span<const HostConfig>(&host, 1), own));
    }
  }
  // With no task started nothing would ever complete `done`, and the wait below would last until
  // the run is stopped.
  if (pass->remaining == 0) co_return run->current();
  const auto allDone = pass->done.future();
  // Waiting for the stop as well lets a cancelled run end without its slowest host.
  const auto stopped = run->stop.token().whenCancelled();
  (void)co_await firstOf(allDone, stopped);
  co_return run->current();
}

// Turns the preferred host order back into slot indices: with hosts A, B, C and the order C, A, B
// the result is 2, 0, 1.
std::vector<std::size_t> laterPassOrder(const DiscoveryRun& run, const std::vector<ProjectConfig>& projects) {
  std::optional<std::string> activeHostId;
  const auto navigation = run.ref.read(navFinalProvider);
  if (navigation->activeProjectId) {
    for (const auto& project : projects) {
      if (project.id == *navigation->activeProjectId) activeHostId = project.hostId;
    }
  }
  std::vector<std::size_t> order;
  order.reserve(run.hosts.size());
  for (const auto& host : orderHostsForDiscovery(run.hosts, activeHostId)) {
    for (std::size_t i = 0; i < run.hosts.size(); ++i) {
      // Skipping indices already taken gives two hosts with the same id a slot each, instead of
      // the first slot twice.
      if (run.hosts[i].id == host.id && std::ranges::find(order, i) == order.end()) {
        order.push_back(i);
        break;
      }
    }
  }
  return order;
}

// Whatever way the run ends, its late tasks stop at their next check, and
// the emitter, which holds the stream that holds the run, is let go.
struct EndOfRun {
  std::shared_ptr<DiscoveryRun> run;
  ~EndOfRun() {
    run->stop.cancel();
    run->out.reset();
  }
};

Task<void> runDiscovery(std::shared_ptr<DiscoveryRun> run, Future<std::vector<HostConfig>> hosts) {
  // Lives in the coroutine's frame, so its cleanup runs on each early return and on an exception
  // alike.
  const EndOfRun ending{run};
  run->hosts = co_await hosts;
  if (!run->current()) co_return;
  auto projects = co_await readCurrentProjects(run->database, run->profileId);
  if (!run->current()) co_return;
  // Sized before any task starts, as fill indexes into it without a check.
  run->slots.resize(run->hosts.size());
  for (std::size_t i = 0; i < run->hosts.size(); ++i) {
    run->slots[i] = offlineDiscoveryEntries(std::span<const HostConfig>(&run->hosts[i], 1), projects);
  }
  // The stored projects show before any host is reached.
  run->emit();

  std::vector<std::size_t> order(run->hosts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (!co_await runPass(run, std::move(order), std::move(projects), true)) co_return;
  const CancellationToken stopped = run->stop.token();
  // The pause begins after a pass has ended, so passes do not overlap and a slow host delays the
  // next one.
  while (co_await sleep(kDiscoveryPassInterval, stopped) && run->current()) {
    // Projects are read anew for each pass, while the hosts stay those the run began with; a
    // change of hosts reaches discovery through the provider's rebuild.
    projects = co_await readCurrentProjects(run->database, run->profileId);
    if (!run->current()) co_return;
    auto later = laterPassOrder(*run, projects);
    if (!co_await runPass(run, std::move(later), std::move(projects), false)) co_return;
  }
}

}  // namespace

Stream<std::vector<ProjectEntry>> discoverProjects(Ref ref) {
  auto run = std::make_shared<DiscoveryRun>(ref);
  run->database = ref.watch(databaseProvider);
  const auto scope = ref.watch(projectScopeProfileIdProvider);
  run->connections = ref.watch(connectionManagerProvider);
  run->focus = *ref.watch(discoveryFocusProjectProvider);
  // Watched before the early return below, so the provider depends on the same inputs whether or
  // not the account has loaded.
  auto hosts = ref.watch(hostsProvider.future());
  // While the account loads nothing may be asked of any host.
  if (!*scope) return Stream<Entries>::fromValues({{}});
  // The outer star is the provider's pointer, the inner one the optional, which the check above
  // has shown to be set.
  run->profileId = **scope;
  ref.onDispose([weak = std::weak_ptr<DiscoveryRun>(run)] {
    if (auto run = weak.lock()) run->stop.cancel();
  });
  return Stream<Entries>::generate([run, hosts](StreamEmitter<Entries> out) {
    // Must come before runDiscovery starts, since current() is false while there is no emitter.
    run->out.emplace(out);
    // The registration is stored in the run itself, so its callback holds the run weakly to avoid
    // a cycle.
    run->consumerLeft = out.stop().onCancel([weak = std::weak_ptr<DiscoveryRun>(run)] {
      if (auto run = weak.lock()) run->stop.cancel();
    });
    return runDiscovery(run, hosts);
  });
}

const NotifierProvider<DiscoveryFocusProject> discoveryFocusProjectProvider("discoveryFocusProject");
const NotifierProvider<TmuxMissingHostsNotifier> tmuxMissingHostsProvider("tmuxMissingHosts");
const StreamProvider<std::vector<ProjectEntry>> discoveryProvider("discovery", discoverProjects);

}  // namespace vessa
