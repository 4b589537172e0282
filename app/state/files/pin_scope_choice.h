#pragma once

// What the "Create shortcut" dialog offers for a path: the project, and the
// session too when the pane knows one, each with the subtitle that names it.

#include <optional>
#include <string>
#include <vector>

#include "state/files/file_dock.h"
#include "state/files/pinned_path.h"

namespace vessa {

struct ProjectConfig;
struct OpenTab;

struct PinScopeOption {
  PinScope scope = PinScope::project;
  std::string subtitle;
  bool operator==(const PinScopeOption&) const = default;
};

// The project's path (the pane's root when the project is not listed);
// the session's tab name when the current tab is that session, else its id.
std::vector<PinScopeOption> pinScopeOptions(const FilePinContext& context, const std::string& rootPath,
                                            const std::vector<ProjectConfig>& projects, const OpenTab* currentTab,
                                            const std::optional<std::string>& currentTabName);

}  // namespace vessa
