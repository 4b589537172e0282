#include "domain/projects/session_attribution.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace vessa {
namespace {

bool containsPath(std::string_view projectPath, std::string_view panePath) {
  if (projectPath.empty()) return false;
  if (panePath == projectPath) return true;
  if (projectPath == "/") return panePath.starts_with('/');
  return panePath.size() > projectPath.size() && panePath.starts_with(projectPath) &&
         panePath[projectPath.size()] == '/';
}

}  // namespace

std::vector<AttributedSessions> attributeSessions(const std::vector<TmuxPane>& panes,
                                                  const std::vector<ProjectConfig>& projects,
                                                  const std::vector<TmuxSession>& sessions) {
  std::map<std::string_view, std::string_view> activePaths;
  for (const auto& pane : panes) {
    if (pane.active) activePaths[pane.sessionId] = pane.path;
  }
  // Entries in project order, each distinct record once, Unsorted last.
  std::vector<AttributedSessions> entries;
  auto entryFor = [&entries](const ProjectConfig& project) -> std::size_t {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.project == project; });
    if (found != entries.end()) return static_cast<std::size_t>(found - entries.begin());
    entries.push_back({project, {}});
    return entries.size() - 1;
  };
  for (const auto& project : projects) {
    if (project != unsortedProject()) entryFor(project);
  }
  const std::size_t unsorted = entryFor(unsortedProject());

  for (const auto& session : sessions) {
    std::size_t best = unsorted;
    std::size_t bestLength = 0;
    auto path = activePaths.find(session.id);
    if (path != activePaths.end() && !path->second.empty()) {
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& projectPath = entries[i].project.path;
        if (i == unsorted || !containsPath(projectPath, path->second)) continue;
        if (best == unsorted || projectPath.size() > bestLength) {
          best = i;
          bestLength = projectPath.size();
        }
      }
    }
    entries[best].sessions.push_back(session);
  }
  std::erase_if(entries, [](const auto& entry) { return entry.sessions.empty(); });
  return entries;
}

}  // namespace vessa
