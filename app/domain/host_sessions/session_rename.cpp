#include "domain/host_sessions/session_rename.h"

#include <algorithm>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/text/json.h"
#include "core/io/shell_quote.h"
#include "core/text/text_checks.h"
#include "core/text/text_trim.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/discovery/discovery_output.h"
#include "domain/agent_cli/profile_root_inference.h"

namespace vessa {
namespace {

constexpr std::string_view kResultMarker = "###RENAME:";
constexpr std::size_t kMaxTitleCodePoints = 200;

// Run by python3 with the payload as its one argument. Every step either
// confirms the name the agent now reports or prints why not.
constexpr std::string_view kRenameScript = R"PY(
import base64, json, os, queue, sqlite3, stat, subprocess, sys, threading, time
from urllib.parse import quote

class Failure(Exception):
    pass

def check_title(title):
    if not title.strip() or len(title) > 200 or any(ord(c) < 32 or ord(c) == 127 for c in title):
        raise Failure("Invalid session name.")

# The transcript must lie under the agent's root with no symlink below it,
# so a rename never writes through a link to some other file.
def check_location(path, root):
    relative = os.path.relpath(path, root)
    if relative == os.curdir or relative.startswith(os.pardir) or os.path.isabs(relative):
        raise Failure("Invalid session location.")
    if os.path.realpath(path) != os.path.join(os.path.realpath(root), relative):
        raise Failure("Invalid session location.")

def rename_claude(session_id, path, title):
    if os.path.basename(path) != session_id + ".jsonl":
        raise Failure("Session identity does not match its file.")
    record = json.dumps({"type": "custom-title", "customTitle": title, "sessionId": session_id},
                        separators=(",", ":"), ensure_ascii=False)
    data = ("\n" + record + "\n").encode("utf-8")
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | getattr(os, "O_NOFOLLOW", 0))
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            raise Failure("Invalid session file.")
        if os.write(fd, data) != len(data):
            raise Failure("Incomplete session name write.")
        os.fsync(fd)
    finally:
        os.close(fd)
    with open(path, "rb") as f:
        size = f.seek(0, 2)
        f.seek(max(0, size - 65536))
        tail = f.read().decode("utf-8", "replace")
    confirmed = None
    for line in tail.splitlines():
        try:
            entry = json.loads(line)
        except ValueError:
            continue
        if isinstance(entry, dict) and entry.get("type") == "custom-title":
            confirmed = entry.get("customTitle")
    if confirmed != title:
        raise Failure("The session name could not be verified. Retry.")

END = object()

def rename_codex(session_id, path, root, title):
    server = subprocess.Popen(["codex", "app-server"], cwd=root, env=dict(os.environ, CODEX_HOME=root),
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True)
    messages = queue.Queue()

    def read():
        for line in server.stdout:
            try:
                messages.put(json.loads(line))
            except ValueError:
                pass
        messages.put(END)

    threading.Thread(target=read, daemon=True).start()

    def send(message):
        server.stdin.write(json.dumps(message) + "\n")
        server.stdin.flush()

    def request(number, method, params):
        send({"id": number, "method": method, "params": params})
        deadline = time.monotonic() + 15
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("")
            try:
                message = messages.get(timeout=left)
            except queue.Empty:
                raise Failure("")
            if message is END:
                raise Failure("Codex exited before confirming the rename.")
            if isinstance(message, dict) and message.get("id") == number:
                if "error" in message:
                    raise Failure("Codex could not rename this session. Check the host CLI version and try again.")
                return message.get("result")

    try:
        request(1, "initialize", {"clientInfo": {"name": "vessalink_rename", "version": "1.0"}})
        send({"method": "initialized"})
        thread = (request(2, "thread/read", {"threadId": session_id}) or {}).get("thread") or {}
        if thread.get("id") != session_id or os.path.realpath(thread.get("path") or "") != os.path.realpath(path):
            raise Failure("Codex session identity changed. Refresh and retry.")
        request(3, "thread/name/set", {"threadId": session_id, "name": title})
        thread = (request(4, "thread/read", {"threadId": session_id}) or {}).get("thread") or {}
        if thread.get("name") != title:
            raise Failure("Codex did not confirm the new session name.")
    finally:
        try:
            server.stdin.close()
        except OSError:
            pass
        try:
            server.wait(3)
        except subprocess.TimeoutExpired:
            server.terminate()
            try:
                server.wait(3)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
    mirror_codex_name(session_id, path, root, title)

# Older Codex writes only the title; newer readers of a shared database
# prefer the name column, so the confirmed name is copied there, but only
# over the row just read.
def mirror_codex_name(session_id, path, root, title):
    database = os.path.join(root, "state_5.sqlite")
    if not os.path.isfile(database):
        return
    connection = sqlite3.connect("file:" + quote(database) + "?mode=rw", uri=True, timeout=5)
    try:
        columns = [row[1] for row in connection.execute("PRAGMA table_info(threads)")]
        if "name" not in columns:
            return
        row = connection.execute("SELECT rollout_path, name, title FROM threads WHERE id = ?",
                                 (session_id,)).fetchone()
        if row is None or row[1] == title:
            return
        if os.path.realpath(row[0] or "") != os.path.realpath(path) or row[2] != title:
            raise Failure("The persisted name changed. Refresh and retry.")
        changed = connection.execute(
            "UPDATE threads SET name = ? WHERE id = ? AND rollout_path IS ? AND name IS ? AND title IS ?",
            (title, session_id, row[0], row[1], title)).rowcount
        if changed != 1:
            connection.rollback()
            raise Failure("The session was renamed elsewhere. Refresh and retry.")
        connection.commit()
    finally:
        connection.close()

def main():
    payload = json.loads(base64.b64decode(sys.argv[1], validate=True).decode("utf-8"))
    title = payload["title"]
    check_title(title)
    if not os.path.isfile(payload["path"]):
        raise Failure("The session file no longer exists.")
    check_location(payload["path"], payload["root"])
    if payload["agent"] == "claude":
        rename_claude(payload["id"], payload["path"], title)
    elif payload["agent"] == "codex":
        rename_codex(payload["id"], payload["path"], payload["root"], title)
    else:
        raise Failure("This harness does not support renaming yet.")
    return title

try:
    result = {"ok": True, "title": main()}
except Exception as error:
    result = {"ok": False, "error": str(error) or "The host rename request timed out."}
print("###RENAME:" + json.dumps(result))
)PY";

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

}  // namespace

std::string validateSessionTitle(std::string_view title) {
  const std::string_view trimmed = trimWhiteSpace(title);
  if (trimmed.empty() || codePointCount(trimmed) > kMaxTitleCodePoints || hasControlCharacter(trimmed)) {
    throw FormatError("Enter a single-line name of 1–200 characters.");
  }
  return std::string(trimmed);
}

std::string renameSessionCommand(const AgentSessionRef& session, std::string_view title) {
  const std::string validated = validateSessionTitle(title);
  if ((session.agent != AgentKind::claude && session.agent != AgentKind::codex) ||
      !isValidSessionRefIdentity(session.id, session.filePath)) {
    throw FormatError("This session cannot be renamed.");
  }
  const auto root = session.agent == AgentKind::claude ? claudeConfigDirFromTranscriptPath(session.filePath)
                                                       : codexHomeFromRolloutPath(session.filePath);
  if (!root || !isPlainAbsolutePath(session.filePath)) throw FormatError("Invalid session location.");
  Json payload = Json::object();
  payload["agent"] = session.agent == AgentKind::claude ? "claude" : "codex";
  payload["id"] = session.id;
  payload["path"] = session.filePath;
  payload["root"] = *root;
  payload["title"] = validated;
  return agentPathPrefix() + " python3 -c " + shellQuote(kRenameScript) + " " + shellQuote(base64Encode(toJsonText(payload)));
}

std::string confirmedRenameTitle(std::string_view output, std::string_view validatedTitle) {
  std::optional<std::string_view> resultLine;
  forEachLineBackwards(output, [&](std::string_view line) {
    if (!line.starts_with(kResultMarker)) return false;
    resultLine = line.substr(kResultMarker.size());
    return true;
  });
  if (!resultLine) throw StateError("The host did not confirm the session rename.");
  Json result;
  try {
    result = parseJson(*resultLine);
  } catch (const FormatError&) {
    throw StateError("Session rename failed.");
  }
  if (!result.is_object()) throw StateError("Session rename failed.");
  const Json* ok = jsonMember(result, "ok");
  const Json* confirmed = jsonMember(result, "title");
  if (ok && ok->is_boolean() && ok->get<bool>() && confirmed && confirmed->is_string() &&
      confirmed->get<std::string>() == validatedTitle) {
    return std::string(validatedTitle);
  }
  const Json* error = jsonMember(result, "error");
  throw StateError(error && error->is_string() ? error->get<std::string>() : "Session rename failed.");
}

}  // namespace vessa
