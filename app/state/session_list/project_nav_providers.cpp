#include "state/session_list/project_nav_providers.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "core/event_loop.h"
#include "core/stream.h"
#include "core/timer.h"
#include "database/app_database.h"
#include "domain/hosts/account_host.h"
#include "domain/projects/project_rules.h"
#include "services/connection/conn_state.h"
#include "state/app/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_nudges.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/hosts_provider.h"
#include "state/navigation/nav_context.h"
#include "state/projects/projects_provider.h"
#include "state/session_catalog/reactive_session_catalog.h"

namespace vessa {
namespace {

constexpr const char* kLocalHost = "local";

using ActivityByProject = std::map<std::pair<std::string, std::string>, Instant>;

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
  auto projects = ref.watch(projectsProvider).sharedValue();
  return projects ? projects : std::make_shared<const std::vector<ProjectConfig>>();
}

ProjectListItem listItemOf(const ProjectConfig& project, const ActivityByProject& activity) {
  const auto found = activity.find({project.hostId, project.path});
  return {project, found == activity.end() ? std::nullopt : std::optional<Instant>(found->second)};
}

std::optional<std::string> installationIdOf(Ref ref) {
  const auto* id = ref.watch(installationIdProvider).valueOrNull();
  return id ? std::optional<std::string>(*id) : std::nullopt;
}

HostLinkEvidence evidenceOf(const std::optional<ConnPhase>& phase) {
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

std::shared_ptr<const ProjectNavOrder> buildProjectNavOrder(Ref ref) {
  const auto projects = projectsOf(ref);
  const auto activity = ref.watch(activityByProjectProvider);
  std::vector<ProjectListItem> items;
  items.reserve(projects->size());
  for (const auto& project : *projects) items.push_back(listItemOf(project, *activity));
  return std::make_shared<const ProjectNavOrder>(projectNavOrder(std::move(items)));
}

std::shared_ptr<const std::optional<ProjectListItem>> buildProjectNavEntry(Ref ref, const std::string& projectId) {
  const auto projects = projectsOf(ref);
  const auto found = std::find_if(projects->begin(), projects->end(),
                                  [&](const ProjectConfig& project) { return project.id == projectId; });
  if (found == projects->end()) return std::make_shared<const std::optional<ProjectListItem>>();
  const auto activity = ref.watch(activityByProjectProvider);
  return std::make_shared<const std::optional<ProjectListItem>>(listItemOf(*found, *activity));
}

std::shared_ptr<const bool> buildProjectNavSelected(Ref ref, const std::string& projectId) {
  const auto* navigation = ref.watch(activeNavigationStateProvider).valueOrNull();
  const bool selected = navigation && *navigation && (*navigation)->activeNavItemKind == "project" &&
                        (*navigation)->activeProjectId == projectId;
  return std::make_shared<const bool>(selected);
}

std::shared_ptr<const HostAvailability> buildProjectHostAvailability(Ref ref, const std::string& hostId) {
  const bool thisDevice = hostId == kLocalHost || installationIdOf(ref) == hostId;
  const auto evidence = evidenceOf(*ref.watch(hostConnPhaseProvider(hostId)));
  const AccountHost* machine = nullptr;
  if (const auto* machines = ref.watch(accountHostsProvider).valueOrNull()) {
    const auto found = std::find_if(machines->begin(), machines->end(),
                                    [&](const AccountHost& host) { return host.id == hostId; });
    if (found != machines->end()) machine = &*found;
  }
  const bool known = machine != nullptr;
  const bool canHost = known && machine->canHost;
  const auto lastSeen = known ? machine->lastSeenAt : std::nullopt;
  const Instant now = EventLoop::current().clock().now();
  const auto availability = resolveHostAvailability(canHost, thisDevice, known, lastSeen, evidence, now,
                                                    known ? machine->presenceOnline : std::nullopt);
  if (const auto stale = hostAvailabilityExpiry(canHost, thisDevice, known, lastSeen, evidence); stale && *stale > now) {
    auto timer = std::make_shared<Timer>(Timer::oneShot(*stale - now, [ref] { ref.invalidateSelf(); }));
    ref.onDispose([timer] { timer->cancel(); });
  }
  return std::make_shared<const HostAvailability>(availability);
}

std::shared_ptr<const bool> buildProjectNavNameSharedAcrossHosts(Ref ref, const std::string& projectId) {
  const auto shared = project_rules::projectIdsWithNameSharedAcrossHosts(*projectsOf(ref), installationIdOf(ref));
  return std::make_shared<const bool>(shared.contains(projectId));
}

std::shared_ptr<const ProjectNavHostLabels> buildProjectNavHostLabels(Ref ref) {
  ProjectNavHostLabels labels;
  if (const auto* hosts = ref.watch(hostsProvider).valueOrNull()) {
    for (const auto& host : *hosts) labels.emplace(host.id, hostLabelOf(host.name, host.id));
  }
  // Machines the host list leaves out (offline, or without an SSH login)
  // still name the projects stored for them.
  if (const auto* machines = ref.watch(accountHostsProvider).valueOrNull()) {
    for (const auto& machine : *machines) {
      labels.emplace(machine.id, hostLabelOf(machine.name, machine.id));
    }
  }
  if (const auto self = installationIdOf(ref)) {
    if (const auto found = labels.find(*self); found != labels.end()) labels[kLocalHost] = found->second;
  }
  return std::make_shared<const ProjectNavHostLabels>(std::move(labels));
}

}  // namespace vessa
