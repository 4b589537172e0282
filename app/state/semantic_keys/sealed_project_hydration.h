#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "database/tables/projects.h"

namespace vessa {

class AppDatabase;

// A machine's semantic key as stored text, none when it is not known here.
using SemanticKeyReader = std::function<Task<std::optional<std::string>>(std::string machineId)>;

// Opens the sealed names and paths of the user's projects that still lack
// them, with the machines' semantic keys; a row that does not open is left.
Task<void> hydrateLockedSealedProjects(std::shared_ptr<AppDatabase> database, std::string userId,
                                       SemanticKeyReader readKey, std::optional<std::string> machineId = std::nullopt);
Task<void> hydrateSealedProjectRows(std::shared_ptr<AppDatabase> database, std::vector<Project> rows,
                                    SemanticKeyReader readKey);

}  // namespace vessa
