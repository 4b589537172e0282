#pragma once

// Reads the agent CLIs' own history and session files on this computer and
// offers the folders they worked in lately. Every source runs on a worker
// within its own time budget; a source that fails or overruns adds nothing.

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/async/work_budget.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/projects/recent_project_rules.h"
#include "services/host_setup/host_file_paths.h"

namespace vessa {

struct RecentProjectScanBudget {
  std::chrono::milliseconds perSource{2000};
  // No source starts after this much of the scan has passed.
  std::chrono::milliseconds whole{6000};
};

// Candidates not yet among `existingPaths`, best first; empty without a HOME.
Task<std::vector<RecentProjectCandidate>> scanRecentProjects(std::set<std::string> existingPaths);
Task<std::vector<RecentProjectCandidate>> scanRecentProjects(std::set<std::string> existingPaths, HostFilePaths paths,
                                                             RecentProjectScanBudget budget = {});

// The blocking readers behind the scan, one per source; each stops at
// `budget` is spent with what it has. Only regular files are opened.
std::vector<RawSessionRecord> scanClaudeSessions(const HostFilePaths& paths, WorkBudget budget);
std::vector<RawSessionRecord> scanCodexSessions(const HostFilePaths& paths, WorkBudget budget);
std::vector<RawSessionRecord> scanGrokSessions(const HostFilePaths& paths, WorkBudget budget);
std::vector<RawSessionRecord> scanPiSessions(const HostFilePaths& paths, const std::vector<AgentCliProfile>& profiles,
                                             WorkBudget budget);
std::vector<RawSessionRecord> scanOmpSessions(const HostFilePaths& paths, const std::vector<AgentCliProfile>& profiles,
                                              WorkBudget budget);
// This computer's agent CLI profiles; none when the manifest is absent or unreadable.
std::vector<AgentCliProfile> localAgentCliProfiles(const std::filesystem::path& home);

}  // namespace vessa
