#pragma once

// Antigravity conversations in a fake agent host: a transcript under
// brain/<id>/ and a conversation database (built by the sqlite3 shell)
// holding the workspace as a file:// URI. Plain std, for tests and benchmarks.

#include <string>

#include "support/host_script_harness.h"

namespace vessa::test {

struct AntigravityConversation {
  std::string id;
  // Written into the database as given, percent escapes and all.
  std::string workspaceUri;
  std::string request;
};

// Returns the transcript path; throws when sqlite3 fails.
std::string writeAntigravityConversation(FakeAgentHost& host, const AntigravityConversation& conversation,
                                         long long mtimeSeconds);

}  // namespace vessa::test
