#pragma once

// Codex sessions of one project read from the thread database
// `state_5.sqlite` of every Codex home: a listing of the project's threads
// and a fetch of chosen threads' rollout tails, with the legacy name file
// of databases that predate the `name` column.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/discovery/agent_session_ref.h"

namespace vessa {

// The listing parses to none and the fetch prints this when the host has
// no sqlite3 or no database: the rollout scan takes over.
inline constexpr std::string_view kCodexNoSqliteMarker = "__NO_SQLITE__";
inline constexpr std::string_view kCodexOkMarker = "__CODEX_OK__";

// The Codex homes of every script, as shell words.
std::string codexRootWords(const std::vector<AgentCliProfile>& profiles);
// `cwd` is the directory or lies under it; the path is matched literally.
std::string codexCwdMatch(std::string_view directory);
// The project's directories without the nested projects among `excludedPaths`.
std::string codexProjectCwdWhere(std::string_view projectPath, const std::vector<std::string>& excludedPaths);

std::string codexListingCommand(std::string_view projectPath, const std::vector<std::string>& excludedPaths,
                                std::optional<std::int64_t> limit = std::nullopt,
                                const std::vector<AgentCliProfile>& profiles = {});
// None without the finished marker.
std::optional<std::vector<ListedFile>> parseCodexListing(std::string_view output);

// Empty for no ids.
std::string codexFetchSessionsCommand(std::string_view projectPath, const std::vector<std::string>& threadIds,
                                      const std::vector<std::string>& excludedPaths,
                                      const std::vector<AgentCliProfile>& profiles, bool exchangeProbe = true);
std::vector<AgentSessionRef> parseCodexSqliteDiscovery(std::string_view output);

// "<home>/<thread id>" to the thread's name, from the legacy name sections.
std::map<std::string, std::string> codexLegacyNames(std::string_view output);
std::string codexDisplayTitle(const std::map<std::string, std::string>& legacyNames, std::string_view rolloutPath,
                              std::string_view threadId, std::string_view titleField);

// The Codex rows a prompt/reply grep keeps, in the rollout's compact JSON.
std::string_view codexExchangeRegex();

}  // namespace vessa
