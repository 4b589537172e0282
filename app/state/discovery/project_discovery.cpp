#include "state/discovery/project_discovery.h"

#include "state/projects/projects_provider.h"

namespace vessa {

Stream<std::vector<ProjectEntry>> discoverProjects(Ref ref) {
  const auto projects = ref.watch(projectsProvider).sharedValue();
  // Loading until the project list has a value.
  if (!projects) return StreamController<std::vector<ProjectEntry>>().stream();
  std::vector<ProjectEntry> entries;
  entries.reserve(projects->size());
  for (const auto& project : *projects) entries.push_back(ProjectEntry{.project = project});
  return Stream<std::vector<ProjectEntry>>::fromValues({std::move(entries)});
}

}  // namespace vessa
