#pragma once

// Antigravity conversations of one project: a listing that finds each
// conversation's workspace in its database and a preview of its first
// request, and a fetch of the head and tail of chosen transcripts.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/discovery/agent_session_ref.h"

namespace vessa {

// `sinceEpochS` passes over transcripts modified before it unread.
std::string antigravityListingCommand(std::string_view projectPath, const std::vector<std::string>& nestedPaths,
                                      std::optional<std::int64_t> sinceEpochS = std::nullopt);
// None without the finished marker.
std::optional<std::vector<ListedFile>> parseAntigravityListing(std::string_view output);
// Entries of other agents are left out.
std::string antigravityFetchSessionsCommand(const std::vector<ListedFile>& entries);
// Empty without the finished marker.
std::vector<AgentSessionRef> parseAntigravityFetchedSessions(std::string_view output, std::string_view projectPath);
// ".../brain/<id>/..." gives <id>.
std::optional<std::string> antigravityConversationIdFromTranscriptPath(std::string_view path);

}  // namespace vessa
