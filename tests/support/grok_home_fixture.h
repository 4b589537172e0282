#pragma once

// Grok sessions of one project in a fake agent host: summary sessions with
// an update log and live sessions with only a chat history, plus the home's
// active-session list. Plain std, for tests and benchmarks.

#include <string>
#include <vector>

#include "support/host_script_harness.h"

namespace vessa::test {

struct GrokSession {
  std::string id;
  std::string cwd;
  std::string title;
  // Only a chat history: a session still being written.
  bool live = false;
};

// `projectDirectory` is the encoded directory name under ~/.grok/sessions.
void writeGrokSessions(FakeAgentHost& host, const std::string& projectDirectory,
                       const std::vector<GrokSession>& sessions, long long mtimeSeconds);
void writeGrokActiveSessions(FakeAgentHost& host, const std::string& json, long long mtimeSeconds);

}  // namespace vessa::test
