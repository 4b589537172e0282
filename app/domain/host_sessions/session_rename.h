#pragma once

// Renaming a Claude Code or Codex session in the agent's own title store on
// the host: the title rule, the host command and the reading of its answer.
// The title travels only inside the base64-encoded JSON payload, never in
// script text; the host checks that the transcript lies under the agent's
// root with no symlink below it.

#include <string>
#include <string_view>

#include "domain/discovery/agent_session_ref.h"

namespace vessa {

// Trimmed; FormatError unless 1 to 200 code points without control characters.
std::string validateSessionTitle(std::string_view title);

// FormatError for a bad title, an agent other than Claude Code or Codex, an
// unchecked identity, or a path outside any configuration root or with
// empty, "." or ".." segments.
std::string renameSessionCommand(const AgentSessionRef& session, std::string_view title);

// The title the host confirmed, judged by the last result line; StateError
// when there is none, it failed, or it names another title.
std::string confirmedRenameTitle(std::string_view output, std::string_view validatedTitle);

}  // namespace vessa
