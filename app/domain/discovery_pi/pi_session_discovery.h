#pragma once

// Pi and OMP sessions of one project: a listing that reads only the first
// lines of every session file under every config root (a python3 scanner,
// a plain sh fallback without it), and a fetch of the header and tail of
// chosen files.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

std::string piListingCommand(const std::vector<std::string>& excludedPaths,
                             const std::vector<AgentCliProfile>& profiles, std::string_view projectPath,
                             std::optional<std::int64_t> sinceEpochS = std::nullopt);
// None without the finished marker.
std::optional<std::vector<ListedFile>> parsePiListing(std::string_view output, std::string_view projectPath,
                                                      const std::vector<std::string>& excludedPaths);

// Entries of other agents are left out.
std::string piFetchSessionsCommand(const std::vector<ListedFile>& entries, bool exchangeProbe = true);
// Empty without the finished marker.
std::vector<AgentSessionRef> parsePiFetchedSessions(std::string_view output);

// An awk printing the file's first line, and its second when the first is a title record.
std::string piHeaderCommand(std::string_view fileWord);

}  // namespace vessa
