/*
 * Lays down one Antigravity conversation in a fake agent host: a two-line JSONL transcript, then
 * SQL that a sqlite3 found by findHostTool turns into the conversation database. The SQL travels
 * as a file fed in by redirection, so the shell never parses the workspace URI. The transcript is
 * written first and stays behind when a later step throws.
 */
#include "support/antigravity_home_fixture.h"

#include <stdexcept>

namespace vessa::test {

std::string writeAntigravityConversation(FakeAgentHost& host, const AntigravityConversation& conversation,
                                         long long mtimeSeconds) {
  const std::string base = ".gemini/antigravity-cli/";
  const auto transcript = host.writeFile(
      base + "brain/" + conversation.id + "/.system_generated/logs/transcript_full.jsonl",
      R"({"step_index":1,"type":"USER_INPUT","source":"USER_EXPLICIT","content":"<USER_REQUEST>)" +
          jsonEscaped(conversation.request) + R"(</USER_REQUEST>"})" "\n"
          R"({"step_index":2,"type":"PLANNER_RESPONSE","content":"Done"})" "\n",
      mtimeSeconds);
  const auto sqlite = findHostTool("sqlite3");
  if (sqlite.empty()) throw std::runtime_error("sqlite3 is not installed");
  std::string uri;
  for (const char c : conversation.workspaceUri) uri += c == '\'' ? std::string("''") : std::string(1, c);
  host.writeFile(base + "conversations/" + conversation.id + ".sql",
                 "CREATE TABLE workspace (uri TEXT); INSERT INTO workspace VALUES ('" + uri + "');\n", mtimeSeconds);
  const auto built = host.run(HostShell::dash, "'" + sqlite.string() + "' \"$HOME/" + base + "conversations/" +
                                                   conversation.id + ".db\" < \"$HOME/" + base + "conversations/" +
                                                   conversation.id + ".sql\"");
  if (built.exitCode != 0) throw std::runtime_error("sqlite3 could not build the conversation database");
  return transcript.string();
}

}  // namespace vessa::test
