#pragma once

// The projects found on every host. For now the configured projects stand
// for them, without sessions; invalidating the provider runs discovery again.

#include <vector>

#include "core/providers.h"
#include "domain/projects/project_entry.h"

namespace vessa {

Stream<std::vector<ProjectEntry>> discoverProjects(Ref ref);
inline const StreamProvider<std::vector<ProjectEntry>> discoveryProvider("discovery", discoverProjects);

}  // namespace vessa
