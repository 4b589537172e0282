/*
 * Lists the config roots to search for one agent kind, and finds the root above a session file
 * from its path alone. The path functions locate the last directory marker and pass its position
 * to rootBefore, which cuts the path there. They compare text and never look at the disk.
 */
#include "domain/agent_cli/profile_root_inference.h"

#include <algorithm>

#include "core/text/text_trim.h"

namespace vessa {

std::vector<std::string> agentConfigRootsForDiscovery(AgentCliKind kind, const std::vector<AgentCliProfile>& profiles,
                                                      std::string_view defaultRoot) {
  std::vector<std::string> roots{std::string(defaultRoot)};
  for (const AgentCliProfile& profile : profiles) {
    if (profile.kind != kind) continue;
    const std::string home(trimWhiteSpace(profile.configHome));
    if (!home.starts_with('/') || home.find('~') != std::string::npos) continue;
    // The default root is already in the list, so a profile naming it adds nothing. The comparison
    // is by text, and new homes keep the order of the profiles.
    if (std::find(roots.begin(), roots.end(), home) == roots.end()) roots.push_back(home);
  }
  return roots;
}

namespace {

std::optional<std::string> rootBefore(std::string_view path, std::size_t at) {
  // Callers pass the rfind result unchecked; position 0, as in /sessions/a, would leave an empty
  // root.
  if (!path.starts_with('/') || at == std::string_view::npos || at == 0) return std::nullopt;
  return std::string(path.substr(0, at));
}

}  // namespace

std::optional<std::string> claudeConfigDirFromTranscriptPath(std::string_view path) {
  constexpr std::string_view kProjects = "/projects/";
  const std::size_t at = path.rfind(kProjects);
  auto root = rootBefore(path, at);
  if (!root) return std::nullopt;
  const std::string_view rest = path.substr(at + kProjects.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  const std::string_view file = rest.substr(slash + 1);
  if (file.empty() || file.find('/') != std::string_view::npos || !file.ends_with(".jsonl")) return std::nullopt;
  return root;
}

std::optional<std::string> piConfigRootFromSessionPath(std::string_view path) {
  return rootBefore(path, path.rfind("/sessions/"));
}

std::optional<std::string> codexHomeFromRolloutPath(std::string_view path) {
  const std::size_t sessions = path.rfind("/sessions/");
  const std::size_t archived = path.rfind("/archived_sessions/");
  std::size_t at = std::string_view::npos;
  if (sessions != std::string_view::npos) at = sessions;
  // The later marker wins. /archived_sessions/ does not contain /sessions/, so one directory never
  // matches both.
  if (archived != std::string_view::npos && (at == std::string_view::npos || archived > at)) at = archived;
  return rootBefore(path, at);
}

}  // namespace vessa
