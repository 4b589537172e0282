#pragma once

// The search of a project's transcripts on its host: the script that finds
// them, the SQL it embeds, the parser of its output, and the matching of a
// listed session to a hit reported under another spelling of its path.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/discovery/agent_session_ref.h"

namespace vessa {

struct SessionSearchHit {
  // Byte offsets of the first match and of the start of its line.
  std::int64_t offset = 0;
  std::int64_t lineOffset = 0;
  std::int64_t size = 0;
  // One line of text around the match.
  std::string snippet;

  bool operator==(const SessionSearchHit&) const = default;
};

struct SessionSearchResults {
  // A later hit line for the same path replaces the earlier one.
  std::map<std::string, SessionSearchHit> byPath;
  // Codex threads whose title or first prompt matches.
  std::set<std::string> ids;

  bool operator==(const SessionSearchResults&) const = default;
};

inline constexpr std::string_view kSessionSearchNamesMarker = "###SEARCH_CODEX_NAMES";
inline constexpr std::string_view kSessionSearchIdsMarker = "###SEARCH_CODEX_IDS";
inline constexpr std::string_view kSessionSearchHitsMarker = "###SEARCH_HITS";
inline constexpr std::string_view kSessionSearchDoneMarker = "__SEARCH_OK__";

// The rollout paths of the project's Codex threads, newest first.
std::string sessionSearchPathsSql(std::string_view projectPath, const std::vector<std::string>& nestedPaths);

// One sh script: the query travels only as the quoted value of `q`, never
// as script text. Prints the Codex listing, the title matches and one line
// per matching transcript (path, offset, line offset, size, snippet), then
// kSessionSearchDoneMarker. `hostProjectPaths` are the host's projects,
// whose transcripts the project's search leaves to them.
std::string sessionSearchCommand(std::string_view projectPath, std::string_view query,
                                 const std::vector<std::string>& hostProjectPaths);

// Throws InvalidDataError when the script did not finish: partial hits would
// pass for a complete answer.
SessionSearchResults parseSessionSearch(std::string_view output, std::string_view query);

// One statement for `sqlite3` on a Codex state database: the ids of the
// project's threads (nested projects left out) whose title or first prompt
// holds the query literally, newest first.
std::string sessionSearchSql(std::string_view projectPath, std::string_view query,
                             const std::vector<std::string>& projectPaths);

std::optional<SessionSearchHit> sessionSearchHitFor(const SessionSearchResults& results,
                                                    const AgentSessionRef& session);

}  // namespace vessa
