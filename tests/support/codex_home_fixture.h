#pragma once

// A Codex home in a fake agent host: rollout files of the given threads and
// the thread database `state_5.sqlite` built from SQL by the sqlite3 shell,
// with or without the `name` column (older Codex versions keep names in
// session_index.jsonl instead). Plain std, for tests and benchmarks.

#include <string>
#include <vector>

#include "support/host_script_harness.h"

namespace vessa::test {

struct CodexThread {
  std::string id;
  std::string cwd;
  // "exec" marks a thread another program started.
  std::string source = "cli";
  std::string name;
  std::string title;
  long long updatedAtMs = 0;
};

// One rollout: the session meta row, a prompt and a reply.
std::string codexRollout(const CodexThread& thread);
// Writes the rollouts under `home`/.codex/sessions (mtime `mtimeSeconds`)
// and the database; throws when sqlite3 fails.
void writeCodexHome(FakeAgentHost& host, const std::vector<CodexThread>& threads, bool nameColumn,
                    long long mtimeSeconds);

}  // namespace vessa::test
