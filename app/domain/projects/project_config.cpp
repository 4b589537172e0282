#include "domain/projects/project_config.h"

namespace vessa {

const std::shared_ptr<const ProjectConfig>& unsortedProjectInstance() {
  static const auto unsorted =
      std::make_shared<const ProjectConfig>(ProjectConfig{"unsorted", "Unsorted", "", "", std::nullopt, std::nullopt});
  return unsorted;
}

const ProjectConfig& unsortedProject() { return *unsortedProjectInstance(); }

}  // namespace vessa
