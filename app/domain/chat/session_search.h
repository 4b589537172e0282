#pragma once

// What session search must know of how sessions are stored: the
// SQL that finds Codex threads by title or first prompt, and the matching
// of a listed session to a hit reported under another spelling of its path.

#include <cstdint>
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
  // Transcript path to hit, in the order the host reported them.
  std::vector<std::pair<std::string, SessionSearchHit>> byPath;
  // Codex threads whose title or first prompt matches.
  std::set<std::string> ids;
};

// One statement for `sqlite3` on a Codex state database: the ids of the
// project's threads (nested projects left out) whose title or first prompt
// holds the query literally, newest first.
std::string sessionSearchSql(std::string_view projectPath, std::string_view query,
                             const std::vector<std::string>& projectPaths);

std::optional<SessionSearchHit> sessionSearchHitFor(const SessionSearchResults& results,
                                                    const AgentSessionRef& session);

}  // namespace vessa
