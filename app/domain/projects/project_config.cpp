#include "domain/projects/project_config.h"

namespace vessa {

const ProjectConfig& unsortedProject() {
  static const ProjectConfig unsorted{"unsorted", "Unsorted", "", "", std::nullopt};
  return unsorted;
}

}  // namespace vessa
