#include "domain/discovery_grok/grok_session_processes.h"

#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/discovery/discovery_output.h"
#include "domain/host_output/marker_output.h"

namespace vessa {
namespace {

// Any unreadable or malformed file is an empty list.
constexpr std::string_view kActivePidsPython = R"PY(
import json, sys
try:
    with open(sys.argv[1]) as f:
        entries = json.load(f)
except Exception:
    entries = []
if isinstance(entries, list):
    for entry in entries:
        if not isinstance(entry, dict) or entry.get("session_id") != sys.argv[2]:
            continue
        pid = entry.get("pid")
        if isinstance(pid, int) and not isinstance(pid, bool) and pid > 0:
            print(pid)
)PY";

// H lines are Grok processes, T lines "pane pid:session name", P lines
// "pid parent". Each Grok process walks up its parents to the first pane
// process; a cycle in the parent map ends the walk.
constexpr std::string_view kHostingSessionAwk = R"AWK(
$1 == "H" { grok[++count] = $2; next }
$1 == "T" {
  line = substr($0, 3)
  colon = index(line, ":")
  if (colon) pane[substr(line, 1, colon - 1)] = substr(line, colon + 1)
  next
}
$1 == "P" { parent[$2] = $3; next }
END {
  for (k = 1; k <= count; k++) {
    id = grok[k]
    split("", seen)
    while (id != "" && id != "0" && !(id in seen)) {
      seen[id] = 1
      if (id in pane) { print pane[id]; break }
      id = (id in parent) ? parent[id] : ""
    }
  }
}
)AWK";

// The transcript's location decides the home, not GROK_HOME.
std::string grokHomeExpression(const AgentSessionRef& session) {
  const auto sessions = session.filePath.find("/sessions/");
  if (sessions == std::string::npos) return expandableShellPath("$HOME/.grok");
  return expandableShellPath(std::string_view(session.filePath).substr(0, sessions));
}

std::string activePidsScript(const AgentSessionRef& session) {
  return "home=" + grokHomeExpression(session) +
         "; active=\"$home/active_sessions.json\"; "
         "for pid in $(python3 -c " + shellQuote(kActivePidsPython) + " \"$active\" " + shellQuote(session.id) +
         " 2>/dev/null | sort -u); do "
         "name=$(ps -p \"$pid\" -o comm= 2>/dev/null | tr -d ' \\t\\r\\n'); "
         "case \"${name##*/}\" in grok|grok-macos-*) printf '%s\\n' \"$pid\" ;; esac; "
         "done | sort -u";
}

}  // namespace

std::string grokActivePidsCommand(const AgentSessionRef& session) {
  return agentPathPrefix() + activePidsScript(session);
}

std::string grokTmuxAdoptionCommand(const AgentSessionRef& session, std::string_view targetName) {
  // tmux expands the new name as a format: it takes the escaped form.
  const std::string renameTo = "tmux rename-session -t \"=$hosting\" \"$newName\" 2>/dev/null";
  const std::string adopt = "if " + renameTo + "; then printf 'ADOPTED:%s\\n' \"$hosting\"; else printf 'INVALID\\n'; fi";
  return agentPathPrefix() + "target=" + shellQuote(targetName) + "; newName=" + tmuxFormatQuote(targetName) +
         "; pids=$(" + activePidsScript(session) +
         "); if [ -z \"$pids\" ]; then printf 'NONE\\n'; else "
         "names=$({ for pid in $pids; do printf 'H %s\\n' \"$pid\"; done; "
         "tmux list-panes -a -F '#{pane_pid}:#{session_name}' 2>/dev/null | sed 's/^/T /'; "
         "ps -Ao pid=,ppid= 2>/dev/null | sed 's/^ */P /'; } | awk " + shellQuote(kHostingSessionAwk) +
         " | sort -u); "
         "count=$(printf '%s\\n' \"$names\" | grep -c .); "
         "if [ \"$count\" -eq 0 ]; then printf 'NONE\\n'; "
         "elif [ \"$count\" -gt 1 ]; then printf 'AMBIGUOUS\\n'; "
         "else hosting=$names; "
         "if [ \"$hosting\" = \"$target\" ]; then printf 'ALREADY\\n'; "
         "else case \"$hosting\" in vc-*) printf 'AMBIGUOUS\\n' ;; *) "
         "if tmux has-session -t \"=$target\" 2>/dev/null; then "
         "state=$(tmux display-message -p -t \"=$target:\" '#{pane_current_command}:#{session_attached}' "
         "2>/dev/null); "
         "case \"$state\" in sh:0|bash:0|zsh:0|fish:0) "
         "if tmux kill-session -t \"=$target\" 2>/dev/null; then " + adopt + "; else printf 'INVALID\\n'; fi ;; "
         "*) printf 'AMBIGUOUS\\n' ;; esac; "
         "else " + adopt + "; fi ;; esac; fi; fi; fi; " + printMarkerLine(kGrokTmuxAdoptOkMarker);
}

GrokTmuxAdoption parseGrokTmuxAdoption(std::string_view output) {
  if (!hasMarkerLine(output, kGrokTmuxAdoptOkMarker)) return {};
  GrokTmuxAdoption result;
  bool decided = false;
  forEachLine(output, [&](std::string_view rawLine) {
    const std::string_view line = trimWhiteSpace(rawLine);
    if (decided || line.empty() || line == kGrokTmuxAdoptOkMarker) return;
    decided = true;
    if (line.starts_with("ADOPTED:")) {
      result = {GrokTmuxAdoptionOutcome::adopted, std::string(line.substr(8))};
    } else if (line == "ALREADY") {
      result.outcome = GrokTmuxAdoptionOutcome::already;
    } else if (line == "NONE") {
      result.outcome = GrokTmuxAdoptionOutcome::none;
    } else if (line == "AMBIGUOUS") {
      result.outcome = GrokTmuxAdoptionOutcome::ambiguous;
    }
  });
  return result;
}

}  // namespace vessa
