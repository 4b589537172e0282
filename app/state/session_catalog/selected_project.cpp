/*
 * Turns a project id into what is known of that project, as providers that rebuild when the state
 * they watch changes. selectedProjectConfigProvider follows the final navigation context and hands
 * its id to projectConfigSelectionProvider, where the lookup through the sources happens; its own
 * addition is moving the discovery focus. The host id takes a shorter way, from the shell's
 * navigation and the account's project list, without discovery or the boot snapshot. Discovery is
 * read through select with comparable results, so a discovery update that leaves the picked part
 * equal causes no rebuild.
 */
#include "state/session_catalog/selected_project.h"

#include <algorithm>

#include "core/async/event_loop.h"
#include "domain/projects/project_entry.h"
#include "state/app_core/boot_snapshots.h"
#include "state/discovery/project_discovery.h"
#include "state/navigation/nav_context.h"
#include "state/navigation/shell_nav.h"
#include "state/projects/projects_provider.h"

namespace vessa {
namespace {

// The part of discovery's state one project's lookup depends on; select compares it by value to
// decide whether to rebuild.
struct DiscoveredConfig {
  std::optional<ProjectConfig> config;
  bool initialLoading = false;

  bool operator==(const DiscoveredConfig&) const = default;
};

// Gives a copy of the first match, so the result does not depend on the list staying alive.
std::optional<ProjectConfig> configIn(const std::vector<ProjectConfig>& projects, const std::string& projectId) {
  const auto found = std::find_if(projects.begin(), projects.end(),
                                  [&](const ProjectConfig& project) { return project.id == projectId; });
  return found == projects.end() ? std::nullopt : std::optional(*found);
}

}  // namespace

std::shared_ptr<const ProjectSelection> buildProjectConfigSelection(Ref ref, const std::string& projectId) {
  const auto discovered = ref.watch(discoveryProvider.select([projectId](const AsyncValue<std::vector<ProjectEntry>>& value) {
    // A reload that still has earlier entries does not count: loading without a value gives true,
    // loading with three old entries gives false.
    DiscoveredConfig result{.initialLoading = value.isLoading() && !value.hasValue()};
    if (const auto* entries = value.valueOrNull()) {
      const auto found = std::find_if(entries->begin(), entries->end(),
                                      [&](const ProjectEntry& entry) { return entry.project.id == projectId; });
      if (found != entries->end()) result.config = found->project;
    }
    return result;
  }));
  // Returning here leaves the project list unwatched, so its changes cause no rebuild while
  // discovery knows the project.
  if (discovered.config) return std::make_shared<const ProjectSelection>(discovered.config, discovered.initialLoading);
  const auto listed = ref.watch(projectsProvider.select([projectId](const AsyncValue<std::vector<ProjectConfig>>& value) {
    return value.valueOrNull() ? configIn(*value.valueOrNull(), projectId) : std::nullopt;
  }));
  // The flag still describes discovery, so a config from the list can come together with
  // initialLoading true.
  if (listed) return std::make_shared<const ProjectSelection>(listed, discovered.initialLoading);
  // Read, not watched: the snapshot is a start-up fallback and should not trigger rebuilds.
  const auto boot = ref.read(navBootSnapshotProvider);
  // The snapshot describes one project, so it answers for that id alone. Name and host are
  // required; a missing path becomes an empty string.
  if (boot->activeProjectId == projectId && boot->projectName && boot->projectHostId) {
    return std::make_shared<const ProjectSelection>(ProjectConfig{.id = projectId,
                                                                  .name = *boot->projectName,
                                                                  .hostId = *boot->projectHostId,
                                                                  .path = boot->projectPath.value_or("")},
                                                    discovered.initialLoading);
  }
  // No source knows the id. The flag lets a caller tell "not found yet" from "not found".
  return std::make_shared<const ProjectSelection>(std::nullopt, discovered.initialLoading);
}

std::shared_ptr<const std::optional<std::string>> buildSelectedProjectHostId(Ref ref) {
  using Value = std::optional<std::string>;
  const auto activeId = ref.watch(shellNavProvider.select([](const auto& state) { return state->activeProjectId; }));
  // Without an active project the project list is not watched at all.
  if (!activeId) return std::make_shared<const Value>();
  const auto projects = ref.watch(projectsProvider);
  const auto* list = projects.valueOrNull();
  // A list that has not loaded gives the same empty result as a project the list lacks.
  if (!list) return std::make_shared<const Value>();
  const auto found = configIn(*list, *activeId);
  return std::make_shared<const Value>(found ? Value(found->hostId) : std::nullopt);
}

std::shared_ptr<const ProjectSelection> buildSelectedProjectConfig(Ref ref) {
  const auto activeId = ref.watch(navFinalProvider.select([](const auto& context) { return context->activeProjectId; }));
  // Leaves before the focus is posted, so discovery's focus keeps its last value when no project
  // is active.
  if (!activeId) return std::make_shared<const ProjectSelection>();
  // Not from inside the build: discovery restarts on a new focus, and this
  // provider watches discovery.
  EventLoop::current().postMicrotask([ref, activeId] {
    // The microtask runs after the build has returned, when the provider may already be disposed;
    // the id is captured by value because the local is gone by then.
    if (ref.mounted()) ref.read(discoveryFocusProjectProvider.notifier())->set(activeId);
  });
  return ref.watch(projectConfigSelectionProvider(*activeId));
}

std::shared_ptr<const DiscoveryProjectIds> buildDiscoveryProjectIds(Ref ref) {
  return std::make_shared<const DiscoveryProjectIds>(
      ref.watch(discoveryProvider.select([](const AsyncValue<std::vector<ProjectEntry>>& value) {
        // Tells a discovery that found no projects (loaded, empty ids) from one that has no value
        // yet.
        DiscoveryProjectIds ids{.loaded = value.hasValue()};
        if (const auto* entries = value.valueOrNull()) {
          for (const auto& entry : *entries) ids.ids.push_back(entry.project.id);
        }
        return ids;
      })));
}

const ProviderFamily<Provider<const ProjectSelection>, std::string> projectConfigSelectionProvider(
    "projectConfigSelection", buildProjectConfigSelection, {.autoDispose = true});
const Provider<const ProjectSelection> selectedProjectConfigProvider("selectedProjectConfig",
                                                                            buildSelectedProjectConfig);
const Provider<const std::optional<std::string>> selectedProjectHostIdProvider("selectedProjectHostId",
                                                                                      buildSelectedProjectHostId);
const Provider<const DiscoveryProjectIds> discoveryProjectIdsProvider("discoveryProjectIds",
                                                                             buildDiscoveryProjectIds);

}  // namespace vessa
