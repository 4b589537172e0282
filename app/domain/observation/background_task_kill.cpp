#include "domain/observation/background_task_kill.h"

#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/host_output/marker_output.h"

namespace vessa {
namespace {

constexpr std::string_view kKillOk = "###KILLBG_OK";

// Agents write a background task's output into a folder named "tasks"; the
// path comes from a transcript, so anything else (or a way out of such a
// folder) is refused rather than followed to whatever holds it.
bool isTaskOutputPath(std::string_view path) {
  if (!path.starts_with("/") && !path.starts_with("$HOME/")) return false;
  std::vector<std::string_view> parts;
  for (const std::string_view part : splitText(path, "/")) {
    if (part == "." || part == "..") return false;
    if (!part.empty()) parts.push_back(part);
  }
  return parts.size() >= 2 && parts[parts.size() - 2] == "tasks" && !path.ends_with("/");
}

}  // namespace

std::string killBackgroundTaskCommand(std::string_view outputFilePath) {
  // Without the final marker the caller reports that the task was not stopped.
  if (!isTaskOutputPath(outputFilePath)) return "true";
  // Only a regular file of this user is followed to its holders, and the
  // probing shell with its ancestors (the login that runs it) is never
  // signalled, even when it holds the file.
  return agentPathPrefix() + "f=" + expandableShellPath(outputFilePath) + "; " +
         "spare=' '; p=$$; while [ -n \"$p\" ] && [ \"$p\" != 0 ] && [ \"$p\" != 1 ]; do spare=\"$spare$p \"; "
         "p=$(ps -o ppid= -p \"$p\" 2>/dev/null | tr -d ' '); done; "
         "kill_tree() { case \"$spare\" in *\" $1 \"*) return 0;; esac; "
         "for c in $(pgrep -P \"$1\" 2>/dev/null); do kill_tree \"$c\"; done; kill \"$1\" 2>/dev/null || true; }; "
         "if [ -f \"$f\" ] && [ ! -L \"$f\" ] && [ -O \"$f\" ]; then "
         "for p in $(lsof -a -u \"$(id -u)\" -t -- \"$f\" 2>/dev/null || true); do kill_tree \"$p\"; done; fi; "
         "printf '%s\\n' '" + std::string(kKillOk) + "'";
}

bool parseKillBackgroundTaskResult(std::string_view output) { return output.find(kKillOk) != std::string_view::npos; }

}  // namespace vessa
