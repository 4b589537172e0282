#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "domain/projects/recent_project_rules.h"

namespace vessa {

// The rows of the Codex CLI's own thread database, opened read-only so that
// a running agent never sees a writer. None when the file is missing, is no
// database, or its `threads` table lacks `cwd`, `id` or every activity
// column; then the caller reads the rollout files instead. Blocking.
std::optional<std::vector<CodexThreadRow>> readCodexThreadRows(const std::filesystem::path& file);

}  // namespace vessa
