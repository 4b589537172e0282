#pragma once

// The projects found on every host. For now the configured projects stand
// for them; invalidating the provider runs discovery again.

#include <vector>

#include "core/providers.h"
#include "domain/projects/project_config.h"

namespace vessa {

Stream<std::vector<ProjectConfig>> discoverProjects(Ref ref);
inline const StreamProvider<std::vector<ProjectConfig>> discoveryProvider("discovery", discoverProjects);

}  // namespace vessa
