/*
 * Installs a python3 script that answers a small part of the Codex app-server protocol. The script
 * is held here as text, written to a file named codex and made executable, so whatever runs codex
 * from that directory gets the script.
 */
#include "support/codex_app_server_stand_in.h"

#include <fstream>
#include <stdexcept>

namespace vessa::test {
namespace {

// The text starts right after the opening parenthesis because #! must be the file's first two
// bytes. A request with an id gets a notice line first and then its result or error, so a client
// has to skip messages that lack its id; a request without an id gets no output. A thread exists
// when a rollout file name ends in its id. Output is flushed per line, since python buffers a pipe
// and the client would be left waiting.
constexpr const char* kProgram = R"PY(#!/usr/bin/env python3
import glob, json, os, sqlite3, sys

if sys.argv[1:] != ["app-server"]:
    sys.exit(2)
home = os.environ["CODEX_HOME"]
names_file = os.path.join(home, "stand_in_names.json")

def names():
    try:
        with open(names_file) as f:
            return json.load(f)
    except OSError:
        return {}

def thread(thread_id):
    paths = glob.glob(os.path.join(home, "sessions", "**", "rollout-*-" + thread_id + ".jsonl"), recursive=True)
    if not paths:
        return None
    found = {"id": thread_id, "path": paths[0]}
    if thread_id in names():
        found["name"] = names()[thread_id]
    return found

def answer(number, result=None, error=None):
    message = {"id": number, "error": error} if error else {"id": number, "result": result}
    print(json.dumps(message), flush=True)

for line in sys.stdin:
    request = json.loads(line)
    number, method, params = request.get("id"), request.get("method"), request.get("params") or {}
    if number is None:
        continue
    print(json.dumps({"method": "notice", "params": {}}), flush=True)
    if method == "initialize":
        answer(number, {"userAgent": "stand-in"})
    elif method == "thread/read":
        found = thread(params.get("threadId", ""))
        if found is None:
            answer(number, error={"code": -32600, "message": "no such thread"})
        else:
            answer(number, {"thread": found})
    elif method == "thread/name/set":
        if thread(params.get("threadId", "")) is None:
            answer(number, error={"code": -32600, "message": "no such thread"})
            continue
        stored = names()
        stored[params["threadId"]] = params["name"]
        with open(names_file, "w") as f:
            json.dump(stored, f)
        database = os.path.join(home, "state_5.sqlite")
        if os.path.isfile(database):
            connection = sqlite3.connect(database)
            connection.execute("UPDATE threads SET title = ? WHERE id = ?", (params["name"], params["threadId"]))
            connection.commit()
            connection.close()
        answer(number, {})
    else:
        answer(number, error={"code": -32601, "message": "unknown method"})
)PY";

}  // namespace

void installCodexAppServerStandIn(const std::filesystem::path& directory) {
  std::filesystem::create_directories(directory);
  const auto path = directory / "codex";
  {
    std::ofstream out(path);
    out << kProgram;
    if (!out) throw std::runtime_error("could not write " + path.string());
  }
  // Sets the mode to exactly 0750, after the inner block has closed the stream: Linux refuses to
  // execute a file still open for writing.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
}

}  // namespace vessa::test
