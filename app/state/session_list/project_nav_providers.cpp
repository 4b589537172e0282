/*
 * Derives what the project navigation shows: the order, one entry per project, selection, host
 * availability, shared names and host labels. Activity times come from the host catalog where it
 * can speak for a host, and otherwise from project discovery; the order and the entries both draw
 * on these two sources. The builders watch narrow selections or compare coarsely, so that frequent
 * activity updates seldom reach the widgets. Availability also depends on the passing of time, so
 * its builder arms a timer to rebuild itself.
 */
#include "state/session_list/project_nav_providers.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/stream.h"
#include "core/async/timer.h"
#include "database/app_database.h"
#include "domain/hosts/account_host.h"
#include "domain/projects/project_rules.h"
#include "services/connection/conn_state.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_nudges.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/hosts_provider.h"
#include "state/navigation/nav_context.h"
#include "state/projects/projects_provider.h"
#include "state/session_catalog/reactive_session_catalog.h"

namespace vessa {
namespace {

// The host id that stands for this device, next to its installation id.
constexpr const char* kLocalHost = "local";

using ActivityByProject = std::map<std::pair<std::string, std::string>, Instant>;

// Keyed by host id and project path, since activity rows carry no project id. Milliseconds become
// microseconds, 1,500 giving 1,500,000, and emplace keeps the first row if a pair occurs twice.
const Provider<const ActivityByProject> activityByProjectProvider("projectNavActivity", [](Ref ref) {
  ActivityByProject activity;
  if (const auto* rows = ref.watch(hostProjectActivitiesProvider).valueOrNull()) {
    for (const auto& row : *rows) {
      activity.emplace(std::make_pair(row.hostId, row.projectPath),
                       Instant::fromMicrosecondsSinceEpoch(row.lastActivityMs * 1000, true));
    }
  }
  return std::make_shared<const ActivityByProject>(std::move(activity));
});

// Empty while the list loads or has failed.
std::shared_ptr<const std::vector<ProjectConfig>> projectsOf(Ref ref) {
  // Shares the provider's own list and does not copy it; callers may dereference the result
  // without a null check.
  auto projects = ref.watch(projectsProvider).sharedValue();
  return projects ? projects : std::make_shared<const std::vector<ProjectConfig>>();
}

std::optional<Instant> activityOf(const ProjectConfig& project, const ActivityByProject& activity) {
  // Host and path must both match exactly; a project without a row gives none.
  const auto found = activity.find({project.hostId, project.path});
  return found == activity.end() ? std::nullopt : std::optional<Instant>(found->second);
}

// Only the truth of "synced" is watched, so a new revision wakes nothing.
bool hostCatalogSynced(Ref ref, const std::string& hostId) {
  return ref.watch(hostCatalogSyncStateProvider(hostId).select(
      [](const AsyncValue<std::optional<HostCatalogSyncStateRow>>& state) {
        // A state that is loading or failed counts as not synced, even if it still carries an
        // older row. Revision 0 counts as not synced too.
        const auto* row = state.isLoading() || state.hasError() ? nullptr : state.valueOrNull();
        return row && *row && (*row)->revision > 0;
      }));
}

std::optional<std::int64_t> minuteOf(const std::optional<Instant>& at) {
  if (!at) return std::nullopt;
  const auto micros = at->microsecondsSinceEpoch();
  constexpr std::int64_t kMinute = 60'000'000;
  // Rounds down on both sides of the epoch, as plain division rounds toward zero: 90,000,000 gives
  // minute 1, and -1 gives -1 where plain division would give 0.
  return micros >= 0 ? micros / kMinute : (micros - kMinute + 1) / kMinute;
}

std::optional<std::string> installationIdOf(Ref ref) {
  const auto* id = ref.watch(installationIdProvider).valueOrNull();
  return id ? std::optional<std::string>(*id) : std::nullopt;
}

HostLinkEvidence evidenceOf(const std::optional<ConnPhase>& phase) {
  // No known phase and an idle one give the same answer: neither says whether the host can be
  // reached.
  if (!phase) return HostLinkEvidence::none;
  switch (*phase) {
    case ConnPhase::connected: return HostLinkEvidence::live;
    case ConnPhase::connecting:
    case ConnPhase::reconnecting: return HostLinkEvidence::attempting;
    case ConnPhase::gaveUp:
    case ConnPhase::policyBlocked: return HostLinkEvidence::failed;
    case ConnPhase::idle: break;
  }
  return HostLinkEvidence::none;
}

}  // namespace

// Times within the same minute are equal, so activity at 10:00:05 and 10:00:50 causes no update.
// Do not use this comparison where the exact time matters.
bool ProjectNavEntry::operator==(const ProjectNavEntry& other) const {
  return config == other.config && minuteOf(lastActivity) == minuteOf(other.lastActivity);
}

std::shared_ptr<const ProjectNavOrder> buildProjectNavOrder(Ref ref) {
  const auto projects = projectsOf(ref);
  const auto activity = ref.watch(activityByProjectProvider);
  const auto discovered = ref.watch(projectDiscoveryActivitiesProvider);
  // Whether the catalog's activity is to be believed for a host, worked out once per host however
  // many projects it has. This pass covers every project's host, so the lookup in the second loop
  // finds an entry.
  std::map<std::string, bool> authoritative;
  for (const auto& project : *projects) {
    if (authoritative.contains(project.hostId)) continue;
    const bool anyActivity = std::any_of(activity->begin(), activity->end(),
                                         [&](const auto& item) { return item.first.first == project.hostId; });
    // The sync check stands first so that || cannot skip its watch; the order then follows the
    // host's sync state even while activity rows already exist. A single row for any project of
    // the host is enough.
    authoritative[project.hostId] = hostCatalogSynced(ref, project.hostId) || anyActivity;
  }
  std::vector<ProjectListItem> items;
  items.reserve(projects->size());
  for (const auto& project : *projects) {
    // On an authoritative host a project without a row has no activity, and discovery's time is
    // not used in its place.
    items.push_back({project, authoritative[project.hostId] ? activityOf(project, *activity) : (*discovered)[project.id]});
  }
  return std::make_shared<const ProjectNavOrder>(projectNavOrder(std::move(items)));
}

std::shared_ptr<const std::optional<ProjectNavEntry>> buildProjectNavEntry(Ref ref, const std::string& projectId) {
  using Entry = std::optional<ProjectNavEntry>;
  // Picks out one project, so edits to the others leave this entry alone.
  const auto config = ref.watch(projectsProvider.select([projectId](const AsyncValue<std::vector<ProjectConfig>>& value) {
    std::optional<ProjectConfig> found;
    if (const auto* projects = value.valueOrNull()) {
      for (const auto& project : *projects) {
        if (project.id == projectId) return std::optional(project);
      }
    }
    return found;
  }));
  if (!config) return std::make_shared<const Entry>();
  const auto rowValue = ref.watch(hostProjectActivityProvider({.hostId = config->hostId, .projectPath = config->path}));
  // While the row is loading or has failed, an older value is not used.
  const auto* row = rowValue.isLoading() || rowValue.hasError() ? nullptr : rowValue.valueOrNull();
  const bool hasRow = row && *row;
  std::optional<Instant> lastActivity;
  // As in the order, the sync state is watched whether or not a row exists.
  if (hostCatalogSynced(ref, config->hostId) || hasRow) {
    // A synced catalog without a row means no activity, so the time stays empty.
    if (hasRow) lastActivity = Instant::fromMillisecondsSinceEpoch((*row)->lastActivityMs, true);
  } else {
    lastActivity = *ref.watch(projectDiscoveryActivityProvider(projectId));
  }
  return std::make_shared<const Entry>(ProjectNavEntry{*config, lastActivity});
}

// Reduced to a bool per project: when the selection moves, the value changes only for the project
// left and the project entered.
std::shared_ptr<const bool> buildProjectNavSelected(Ref ref, const std::string& projectId) {
  return std::make_shared<const bool>(ref.watch(
      navFinalProvider.select([projectId](const auto& context) { return context->activeProjectId == projectId; })));
}

std::shared_ptr<const HostAvailability> buildProjectHostAvailability(Ref ref, const std::string& hostId) {
  // An installation id that is not known yet compares unequal to any host id. For "local" the
  // comparison is decided before that id is watched.
  const bool thisDevice = hostId == kLocalHost || installationIdOf(ref) == hostId;
  const auto evidence = evidenceOf(*ref.watch(hostConnPhaseProvider(hostId)));
  // Stays null both while the account's machines are not loaded and when none has this id; the two
  // cases are treated alike below.
  const AccountHost* machine = nullptr;
  if (const auto* machines = ref.watch(accountHostsProvider).valueOrNull()) {
    const auto found = std::find_if(machines->begin(), machines->end(),
                                    [&](const AccountHost& host) { return host.id == hostId; });
    if (found != machines->end()) machine = &*found;
  }
  const bool known = machine != nullptr;
  const bool canHost = known && machine->canHost;
  const auto lastSeen = known ? machine->lastSeenAt : std::nullopt;
  // Taken once, so the resolution and the timer's delay are measured from the same instant.
  const Instant now = EventLoop::current().clock().now();
  const auto availability = resolveHostAvailability(canHost, thisDevice, known, lastSeen, evidence, now,
                                                    known ? machine->presenceOnline : std::nullopt);
  // Availability can lapse with no watched value changing, so an expiry in the future needs a
  // timer: 30 s ahead, it fires after 31 s. An expiry that has passed arms none, since the
  // resolution above already used the current time.
  if (const auto stale = hostAvailabilityExpiry(canHost, thisDevice, known, lastSeen, evidence); stale && *stale > now) {
    // A second past the expiry, so the new resolution no longer sits on it.
    auto timer = std::make_shared<Timer>(
        Timer::oneShot(*stale - now + std::chrono::seconds(1), [ref] { ref.invalidateSelf(); }));
    // Ties the timer to this build, so that a disposed one does not invalidate the provider later.
    ref.onDispose([timer] { timer->cancel(); });
  }
  return std::make_shared<const HostAvailability>(availability);
}

std::shared_ptr<const bool> buildProjectNavNameSharedAcrossHosts(Ref ref, const std::string& projectId) {
  // Computed over the whole project list, since a name is shared only in relation to other
  // projects; just this project's answer is published.
  const auto shared = project_rules::projectIdsWithNameSharedAcrossHosts(*projectsOf(ref), installationIdOf(ref));
  return std::make_shared<const bool>(shared.contains(projectId));
}

std::shared_ptr<const ProjectNavHostLabels> buildProjectNavHostLabels(Ref ref) {
  ProjectNavHostLabels labels;
  if (const auto* hosts = ref.watch(hostsProvider).valueOrNull()) {
    // Goes before the account's machines because emplace keeps the first label: if both lists have
    // an id, the host list's label stays.
    for (const auto& host : *hosts) labels.emplace(host.id, hostLabelOf(host.name, host.id));
  }
  // Machines the host list leaves out (offline, or without an SSH login)
  // still name the projects stored for them.
  if (const auto* machines = ref.watch(accountHostsProvider).valueOrNull()) {
    for (const auto& machine : *machines) {
      labels.emplace(machine.id, hostLabelOf(machine.name, machine.id));
    }
  }
  // Runs after both lists are in, so this device's label can come from either. Projects stored
  // under "local" then show the same label as those under the installation id; without a label for
  // that id, nothing is added.
  if (const auto self = installationIdOf(ref)) {
    if (const auto found = labels.find(*self); found != labels.end()) labels[kLocalHost] = found->second;
  }
  return std::make_shared<const ProjectNavHostLabels>(std::move(labels));
}

// The order and the host labels are single providers without autoDispose, while the families below
// release an id's instance once nothing watches it.
const Provider<const ProjectNavOrder> projectNavOrderProvider("projectNavOrder", buildProjectNavOrder);
const ProviderFamily<Provider<const std::optional<ProjectNavEntry>>, std::string> projectNavEntryProvider(
    "projectNavEntry", buildProjectNavEntry, {.autoDispose = true});
const ProviderFamily<Provider<const bool>, std::string> projectNavSelectedProvider(
    "projectNavSelected", buildProjectNavSelected, {.autoDispose = true});
const ProviderFamily<Provider<const HostAvailability>, std::string> projectHostAvailabilityProvider(
    "projectHostAvailability", buildProjectHostAvailability, {.autoDispose = true});
const ProviderFamily<Provider<const bool>, std::string> projectNavNameSharedAcrossHostsProvider(
    "projectNavNameSharedAcrossHosts", buildProjectNavNameSharedAcrossHosts, {.autoDispose = true});
const Provider<const ProjectNavHostLabels> projectNavHostLabelsProvider("projectNavHostLabels",
                                                                               buildProjectNavHostLabels);

}  // namespace vessa
