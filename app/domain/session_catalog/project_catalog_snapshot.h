#pragma once

#include <cstdint>
#include <vector>

#include "domain/session_catalog/session_catalog_entry.h"

namespace vessa {

// The projects of a host's catalog, newest activity first, at a revision.
struct ProjectCatalogSnapshot {
  std::int64_t revision = 0;
  std::vector<ProjectCatalogActivity> projects;

  bool operator==(const ProjectCatalogSnapshot&) const = default;
};

}  // namespace vessa
