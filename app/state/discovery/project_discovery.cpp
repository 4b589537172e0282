#include "state/discovery/project_discovery.h"

#include "state/projects/projects_provider.h"

namespace vessa {

Stream<std::vector<ProjectConfig>> discoverProjects(Ref ref) {
  const auto projects = ref.watch(projectsProvider).sharedValue();
  // Loading until the project list has a value.
  if (!projects) return StreamController<std::vector<ProjectConfig>>().stream();
  return Stream<std::vector<ProjectConfig>>::fromValues({*projects});
}

}  // namespace vessa
