/*
 * Matches tmux sessions to projects in one pass over the panes and one over the sessions. The
 * first pass notes each session's active directory; the second looks it up and picks an owner. A
 * map from project address to entry position gathers the sessions of one project.
 */
#include "domain/projects/session_attribution.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "domain/projects/project_rules.h"

namespace vessa {

std::vector<AttributedSessions> attributeSessions(const std::vector<TmuxPane>& panes,
                                                  const std::vector<ProjectInstance>& projects,
                                                  const std::vector<TmuxSession>& sessions) {
  std::unordered_map<std::string_view, std::string_view> activePaths;
  for (const auto& pane : panes) {
    if (pane.active) activePaths[pane.sessionId] = pane.path;
  }
  std::vector<AttributedSessions> entries;
  std::unordered_map<const ProjectConfig*, std::size_t> entryIndex;
  for (const auto& session : sessions) {
    const ProjectInstance* best = nullptr;
    auto directory = activePaths.find(session.id);
    if (directory != activePaths.end()) {
      for (const auto& project : projects) {
        if (!project || !project_rules::pathIsWithin(directory->second, project->path)) continue;
        if (!best || project->path.size() > (*best)->path.size()) best = &project;
      }
    }
    const ProjectInstance& owner = best ? *best : unsortedProjectInstance();
    // emplace leaves a known owner's position alone, so entries.size() takes effect only for a new
    // one, whose entry is pushed to exactly that position next.
    auto [slot, added] = entryIndex.emplace(owner.get(), entries.size());
    if (added) entries.push_back({owner, {}});
    entries[slot->second].sessions.push_back(session);
  }
  return entries;
}

}  // namespace vessa
