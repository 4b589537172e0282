#pragma once

// The projects of every host's session catalog with their latest activity,
// polled while watched and mirrored into the database.

#include <map>
#include <optional>
#include <string>

#include "core/providers/providers.h"
#include "domain/session_catalog/project_catalog_snapshot.h"

namespace vessa {

using ProjectCatalogSnapshots = std::map<std::string, ProjectCatalogSnapshot>;

// Host id to the host's last snapshot that reached the database. Emits
// after the first round, even when no host answered, and then only when a
// round kept a new snapshot. Rounds run 2 s apart three times, then every
// 10 s; only hosts already connected are asked.
Stream<ProjectCatalogSnapshots> watchProjectCatalogSnapshots(Ref ref);
extern const StreamProvider<ProjectCatalogSnapshots> projectCatalogSnapshotsProvider;

// The revision does not count: a snapshot that only moved it says nothing new.
bool sameProjectCatalogSnapshot(const std::optional<ProjectCatalogSnapshot>& previous,
                                const ProjectCatalogSnapshot& next);

}  // namespace vessa
