/*
 * Builds a Codex home whose files and database agree: a rollout file is written for each thread,
 * and the path it got goes into that thread's row. The rows gather in one SQL script, which
 * sqlite3 runs at the end through the host's shell. Names go to the name column when there is one
 * and to session_index.jsonl otherwise.
 */
#include "support/codex_home_fixture.h"

#include <stdexcept>

namespace vessa::test {
namespace {

// Doubles single quotes inside the literal: it's becomes 'it''s'.
std::string sqlText(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

// A single quote cannot be escaped inside single-quoted shell text, so each one closes the text,
// adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellText(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

}  // namespace

std::string codexRollout(const CodexThread& thread) {
  // Anything but exec is written as cli here, while the database row keeps the source as given.
  const std::string source = thread.source == "exec" ? R"("exec")" : R"("cli")";
  return R"({"timestamp":"2026-03-01T10:00:00Z","type":"session_meta","payload":{"id":")" + thread.id +
         R"(","cwd":")" + jsonEscaped(thread.cwd) + R"(","source":)" + source + "}}\n" +
         R"({"timestamp":"2026-03-01T11:00:00Z","type":"event_msg","payload":{"type":"user_message","message":"Go"}})" "\n"
         R"({"timestamp":"2026-03-01T11:01:00Z","type":"event_msg","payload":{"type":"agent_message","message":"Done"}})" "\n";
}

void writeCodexHome(FakeAgentHost& host, const std::vector<CodexThread>& threads, bool nameColumn,
                    long long mtimeSeconds) {
  std::string sql = "BEGIN;\nCREATE TABLE threads (id TEXT PRIMARY KEY, rollout_path TEXT, source TEXT, ";
  if (nameColumn) sql += "name TEXT, ";
  sql += "title TEXT, first_user_message TEXT, updated_at_ms INTEGER, updated_at INTEGER, cwd TEXT);\n";
  std::string legacy;
  for (std::size_t i = 0; i < threads.size(); ++i) {
    const CodexThread& thread = threads[i];
    char stamp[32];
    // The index becomes the minutes and seconds of the file name: index 75 gives 01-15.
    std::snprintf(stamp, sizeof stamp, "2026-03-01T10-%02zu-%02zu", (i / 60) % 60, i % 60);
    const auto path = host.writeFile(".codex/sessions/2026/03/01/rollout-" + std::string(stamp) + "-" + thread.id +
                                         ".jsonl",
                                     codexRollout(thread), mtimeSeconds);
    // The INSERT names no columns, so the values must follow the CREATE TABLE order, with the name
    // present exactly when nameColumn is set.
    sql += "INSERT INTO threads VALUES (" + sqlText(thread.id) + "," + sqlText(path.string()) + "," +
           sqlText(thread.source) + ",";
    if (nameColumn) sql += sqlText(thread.name) + ",";
    sql += sqlText(thread.title) + ",'prompt'," + std::to_string(thread.updatedAtMs) + ",0," + sqlText(thread.cwd) +
           ");\n";
    if (!thread.name.empty()) legacy += R"({"id":")" + thread.id + R"(","thread_name":")" + thread.name + "\"}\n";
  }
  sql += "COMMIT;\n";
  if (!nameColumn) host.writeFile(".codex/session_index.jsonl", legacy, mtimeSeconds);
  host.writeFile(".codex/setup.sql", sql, mtimeSeconds);
  const auto sqlite = findHostTool("sqlite3");
  if (sqlite.empty()) throw std::runtime_error("sqlite3 is not installed");
  const auto built = host.run(HostShell::dash, shellText(sqlite.string()) +
                                                   " \"$HOME/.codex/state_5.sqlite\" < \"$HOME/.codex/setup.sql\"");
  if (built.exitCode != 0) throw std::runtime_error("sqlite3 could not build the thread database");
}

}  // namespace vessa::test
