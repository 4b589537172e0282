#pragma once

// Pi and OMP session files in a fake agent host: a session header (after a
// title record for OMP), a prompt and a reply. Plain std, for tests and
// benchmarks.

#include <string>

#include "support/host_script_harness.h"

namespace vessa::test {

struct PiSessionFile {
  // Below the home, e.g. ".pi/agent/sessions/x/<id>.jsonl".
  std::string relativePath;
  std::string id;
  std::string cwd;
  // Written as a leading title record when set.
  std::string title;
};

std::string piSessionText(const PiSessionFile& session);
void writePiSession(FakeAgentHost& host, const PiSessionFile& session, long long mtimeSeconds);

}  // namespace vessa::test
