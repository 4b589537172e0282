#pragma once

// Which project is selected and what the frame knows of it, quickly at
// start-up: from discovery, else the account's project list, else the
// navigation saved at the last run.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "domain/projects/project_config.h"

namespace vessa {

struct ProjectSelection {
  std::optional<ProjectConfig> config;
  // Discovery has not delivered yet.
  bool initialLoading = false;

  bool operator==(const ProjectSelection&) const = default;
};

std::shared_ptr<const ProjectSelection> buildProjectConfigSelection(Ref ref, const std::string& projectId);
extern const ProviderFamily<Provider<const ProjectSelection>, std::string> projectConfigSelectionProvider;

// The navigation's active project; it also becomes discovery's focus, so
// its host is dialled first.
std::shared_ptr<const ProjectSelection> buildSelectedProjectConfig(Ref ref);
extern const Provider<const ProjectSelection> selectedProjectConfigProvider;

// The host of the project the shell shows, or none.
std::shared_ptr<const std::optional<std::string>> buildSelectedProjectHostId(Ref ref);
extern const Provider<const std::optional<std::string>> selectedProjectHostIdProvider;

struct DiscoveryProjectIds {
  bool loaded = false;
  // In discovery order.
  std::vector<std::string> ids;

  bool operator==(const DiscoveryProjectIds&) const = default;
};
std::shared_ptr<const DiscoveryProjectIds> buildDiscoveryProjectIds(Ref ref);
extern const Provider<const DiscoveryProjectIds> discoveryProjectIdsProvider;

}  // namespace vessa
