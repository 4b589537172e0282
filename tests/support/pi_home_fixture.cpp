/*
 * Builds the JSON Lines text of a short session, one record per line, and writes it into a fake
 * host at a chosen modification time.
 */
#include "support/pi_home_fixture.h"

namespace vessa::test {

std::string piSessionText(const PiSessionFile& session) {
  std::string text;
  if (!session.title.empty()) text += R"({"type":"title","title":")" + jsonEscaped(session.title) + "\"}\n";
  text += R"({"type":"session","version":3,"id":")" + session.id + R"(","timestamp":"2026-03-01T10:00:00Z","cwd":")" +
          jsonEscaped(session.cwd) + "\"}\n";
  // The inner timestamp is the same instant in milliseconds: 1772362800000 is 11:00:00Z, and the
  // reply's value is 60000 higher, one minute later.
  text += R"({"type":"message","timestamp":"2026-03-01T11:00:00Z","message":{"role":"user","content":[{"type":"text","text":"Go"}],"timestamp":1772362800000}})" "\n";
  text += R"({"type":"message","timestamp":"2026-03-01T11:01:00Z","message":{"role":"assistant","content":[{"type":"text","text":"Done"}],"model":"pi-model","stopReason":"stop","timestamp":1772362860000}})" "\n";
  return text;
}

void writePiSession(FakeAgentHost& host, const PiSessionFile& session, long long mtimeSeconds) {
  host.writeFile(session.relativePath, piSessionText(session), mtimeSeconds);
}

}  // namespace vessa::test
