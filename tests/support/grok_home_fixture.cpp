/*
 * Lays out Grok session files in a fake agent host for scripts to find. A live session gets a chat
 * history alone, any other a summary and an update log. Everything goes through the host's
 * writeFile, which makes the directories and stamps the one modification time the caller gave.
 */
#include "support/grok_home_fixture.h"

namespace vessa::test {

void writeGrokSessions(FakeAgentHost& host, const std::string& projectDirectory,
                       const std::vector<GrokSession>& sessions, long long mtimeSeconds) {
  for (const GrokSession& session : sessions) {
    // The id enters the path, and below the JSON, as it is, while cwd and title are escaped: keep
    // slashes, quotes and backslashes out of it.
    const std::string dir = ".grok/sessions/" + projectDirectory + "/" + session.id + "/";
    if (session.live) {
      host.writeFile(dir + "chat_history.jsonl",
                     R"({"type":"user","prompt_index":0,"content":")" + jsonEscaped(session.title) + "\"}\n" +
                         R"({"type":"assistant","content":"On it"})" "\n",
                     mtimeSeconds);
      continue;
    }
    host.writeFile(dir + "summary.json",
                   R"({"info":{"id":")" + session.id + R"(","cwd":")" + jsonEscaped(session.cwd) + R"("},"generated_title":")" +
                       jsonEscaped(session.title) + R"(","current_model_id":"grok-4","updated_at":"2026-03-01T10:00:00Z"})",
                   mtimeSeconds);
    // These times are fixed, whatever mtimeSeconds is: the log ends at 11:01, after the summary's
    // 10:00, with its turn completed.
    host.writeFile(dir + "updates.jsonl",
                   R"({"jsonrpc":"2.0","method":"session/update","timestamp":"2026-03-01T11:00:00Z","params":{"sessionId":")" +
                       session.id + R"(","update":{"sessionUpdate":"user_message_chunk","content":{"type":"text","text":"Go"}}}})" "\n"
                   R"({"jsonrpc":"2.0","method":"session/update","timestamp":"2026-03-01T11:01:00Z","params":{"sessionId":")" +
                       session.id + R"(","update":{"sessionUpdate":"turn_completed"}}})" "\n",
                   mtimeSeconds);
  }
}

void writeGrokActiveSessions(FakeAgentHost& host, const std::string& json, long long mtimeSeconds) {
  // Stored as given, unescaped; a second call replaces the list.
  host.writeFile(".grok/active_sessions.json", json, mtimeSeconds);
}

}  // namespace vessa::test
