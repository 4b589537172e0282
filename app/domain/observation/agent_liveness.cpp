/*
 * Writes the shell scripts that find, stop or bind agent processes on a host, and reads what they
 * print. Processes are found by the open transcript file and by the session key on the command
 * line, then narrowed by program name and by their place below a tmux pane. The background, pane
 * and adoption probes close with a fixed line; their parsers refuse output without it, which tells
 * a finished script from one cut short. Bindings live as @vessa_ options on the tmux session
 * itself, so nothing is remembered here.
 */
#include "domain/observation/agent_liveness.h"

#include <set>

#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/host_output/marker_output.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "domain/observation/agent_tmux_routing.h"

namespace vessa {
namespace {

constexpr std::string_view kClaudeBgProbeOk = "###VC_CLAUDE_BG_PROBE_OK";
constexpr std::string_view kPaneProbeOk = "###VC_PANE_AGENT_PROCESS_PROBE_OK";
constexpr std::string_view kCodexAdoptOk = "###VC_CODEX_TMUX_ADOPT_OK";
constexpr std::string_view kCodexRolloutOk = "###VC_CODEX_PANE_ROLLOUT_OK";

// The views point into output and are valid only while its buffer lives.
std::vector<std::string_view> trimmedLines(std::string_view output) {
  std::vector<std::string_view> lines;
  for (const std::string_view line : splitText(output, "\n")) lines.push_back(trimWhiteSpace(line));
  return lines;
}

bool hasLine(std::string_view output, std::string_view wanted) {
  for (const std::string_view line : trimmedLines(output)) {
    if (line == wanted) return true;
  }
  return false;
}

std::string quotePath(std::string_view path) { return expandableShellPath(path); }

// Pids from the list in $pids whose program name is exactly `program`.
std::string keepProgram(std::string_view program) {
  // Rewrites the shell variable $pids in place, so the script must have set it before this step.
  // Comparing the program name drops processes that merely mention the session, such as an editor
  // with the transcript open.
  return "pids=$(for p in $pids; do [ \"$(ps -o comm= -p \"$p\" 2>/dev/null | awk '{print $1}')\" = " +
         shellQuote(program) + " ] && printf '%s\\n' \"$p\"; done); ";
}

// Prints the pid in $pane and every descendant, each once.
constexpr std::string_view kPaneTree =
    "ps -Ao pid=,ppid= 2>/dev/null | awk -v root=\"$pane\" "
    "'{ kids[$2] = kids[$2] \" \" $1 } "
    "END { n = 1; stack[1] = root; while (n > 0) { p = stack[n]; n--; if (p in seen) continue; seen[p] = 1; "
    "print p; m = split(kids[p], c, \" \"); for (i = 1; i <= m; i++) { n++; stack[n] = c[i] } } }'";

// The script must have set $hid to a tmux session id first. An unset option or a failed tmux call
// reads as an empty string.
std::string tmuxOption(std::string_view option) {
  return "\"$(tmux show-options -t \"$hid\" -v " + std::string(option) + " 2>/dev/null)\"";
}

}  // namespace

std::string toString(CodexTmuxAdoptionResult result) {
  switch (result) {
    case CodexTmuxAdoptionResult::bound: return "CodexTmuxAdoptionResult.bound";
    case CodexTmuxAdoptionResult::already: return "CodexTmuxAdoptionResult.already";
    case CodexTmuxAdoptionResult::none: return "CodexTmuxAdoptionResult.none";
    case CodexTmuxAdoptionResult::invalid: return "CodexTmuxAdoptionResult.invalid";
    case CodexTmuxAdoptionResult::ambiguous: return "CodexTmuxAdoptionResult.ambiguous";
  }
  return "CodexTmuxAdoptionResult.invalid";
}

std::string livenessSessionKey(const AgentSessionRef& ref) { return ref.runtimeId.value_or(ref.id); }

bool isProcessMatchableKey(std::string_view key) {
  // Hex digits and hyphens mean nothing special to pgrep or grep, so a passing key can stand in a
  // pattern as it is. The minimum of 8 keeps short keys from matching unrelated command lines: a
  // 36-character UUID passes, "abc" does not.
  static const Regex shape("^[0-9A-Fa-f-]{8,64}$");
  return shape.test(key);
}

// One byte goes between the brackets, so the text has to begin with an ASCII character that is
// plain inside a bracket expression. The callers here ensure it by checking isProcessMatchableKey
// first.
std::string selfExcludingPattern(std::string_view text) {
  if (text.empty()) return {};
  return "[" + std::string(text.substr(0, 1)) + "]" + std::string(text.substr(1));
}

// keepProgram compares this text with the name ps reports, so changing it changes which processes
// adoptExternalSessionCommand may stop.
std::string agentProcessName(const AgentSessionRef& ref) {
  if (ref.agent == AgentKind::pi && ref.piFlavor == PiFlavor::omp) return "omp";
  return std::string(enumName(ref.agent));
}

std::string livenessProbePipeline(const AgentSessionRef& ref) {
  const std::string key = livenessSessionKey(ref);
  // With -a, lsof requires both the user and the file to match; without it, every process of the
  // user would be listed. The closing sort -u merges a pid found by both searches.
  std::string pipeline = "{ lsof -a -u \"$(id -u)\" -t -- " + quotePath(ref.filePath) + " 2>/dev/null; ";
  if (isProcessMatchableKey(key)) {
    pipeline += "pgrep -u \"$(id -u)\" -f " + shellQuote(selfExcludingPattern(key)) + " 2>/dev/null; ";
  }
  return pipeline + "} | sort -u";
}

std::vector<long long> parseLivenessPids(std::string_view output) {
  std::vector<long long> pids;
  for (const std::string_view line : trimmedLines(output)) {
    if (const auto pid = parseDecimalInt64(line)) pids.push_back(*pid);
  }
  return pids;
}

std::string adoptExternalSessionCommand(const AgentSessionRef& ref, bool stopClaudeBackgroundAgent) {
  const std::string key = livenessSessionKey(ref);
  std::string script;
  // The background agent is asked to stop before the pids are gathered, so the list is taken after
  // that request.
  if (stopClaudeBackgroundAgent && ref.agent == AgentKind::claude) {
    script += agentPathPrefix() + "claude stop " + shellQuote(key.substr(0, 8)) + " >/dev/null 2>&1; ";
  }
  // $$ is the shell running this script; leaving it in the list would let the script kill itself.
  script += "pids=$(" + livenessProbePipeline(ref) + " | awk -v self=$$ '$1 != self'); ";
  script += keepProgram(agentProcessName(ref));
  script += "pane=$(tmux list-panes -t " + shellQuote(exactSessionPaneTarget(agentTmuxSessionName(key))) +
            " -F '#{pane_pid}' 2>/dev/null | sed -n '1p'); ";
  // D lines carry the pane's process tree and P lines the candidates. The tree comes first, so awk
  // knows all of it before it judges a candidate: tree 100, 101 with candidates 101, 200 leaves
  // 200. Without a pane the list stays as it is, since then no candidate can be inside one.
  script += "if [ -n \"$pane\" ] && [ -n \"$pids\" ]; then pids=$( { " + std::string(kPaneTree) +
            " | sed 's/^/D /'; for p in $pids; do printf 'P %s\\n' \"$p\"; done; } | "
            "awk '$1 == \"D\" { d[$2] = 1; next } $1 == \"P\" && !($2 in d) { print $2 }'); fi; ";
  // TERM gives the agent a second to exit before KILL. $pids is left unquoted so that the shell
  // splits it into one argument for each pid.
  script += "if [ -n \"$pids\" ]; then kill -TERM $pids 2>/dev/null; sleep 1; kill -KILL $pids 2>/dev/null; fi; ";
  return script + "true";
}

std::string claudeBgHeldProbeCommand(const AgentSessionRef& ref) {
  const std::string key = livenessSessionKey(ref);
  std::string script = agentPathPrefix();
  // The id goes into a grep pattern: anything but a plain session id is no
  // background agent of ours.
  if (!isProcessMatchableKey(key)) return script + "printf '%s\\n' NONE '" + std::string(kClaudeBgProbeOk) + "'";
  script += "id=" + shellQuote(key.substr(0, 8)) + "; ";
  // tr turns line feeds into spaces and each "{" into a line feed, so every JSON object begins a
  // line of its own and the line-based greps look at one agent at a time. The id, state and pid
  // must therefore stand between the same two opening braces. Agents in state "done" are dropped,
  // and kill -0 sends no signal: it only tests that the pid still exists.
  script += "if ! command -v claude >/dev/null 2>&1; then printf '%s\\n' NONE; else "
            "line=$(claude agents --json 2>/dev/null | tr '\\n{' ' \\n' | "
            "grep -E \"\\\"id\\\"[[:space:]]*:[[:space:]]*\\\"$id\\\"\" | "
            "grep -Ev '\"state\"[[:space:]]*:[[:space:]]*\"done\"' | sed -n '1p'); "
            "pid=$(printf '%s\\n' \"$line\" | sed -n 's/.*\"pid\"[[:space:]]*:[[:space:]]*\\([0-9][0-9]*\\).*/\\1/p'); "
            "if [ -n \"$pid\" ] && kill -0 \"$pid\" 2>/dev/null; then printf '%s\\n' BGHELD; "
            "else printf '%s\\n' NONE; fi; fi; ";
  return script + "printf '%s\\n' '" + std::string(kClaudeBgProbeOk) + "'";
}

ClaudeBgHeldProbeResult parseClaudeBgHeldProbe(std::string_view output) {
  // Without the closing line a verdict may belong to a script that failed midway, so it is not
  // believed.
  if (!hasLine(output, kClaudeBgProbeOk)) return ClaudeBgHeldProbeResult::invalid;
  for (const std::string_view line : trimmedLines(output)) {
    if (line == "BGHELD") return ClaudeBgHeldProbeResult::held;
    if (line == "NONE") return ClaudeBgHeldProbeResult::notHeld;
  }
  return ClaudeBgHeldProbeResult::invalid;
}

std::string paneAgentProcessProbeCommand(std::string_view tmuxName) {
  std::string script = agentPathPrefix();
  // ":" and "." would address a window or pane of another session.
  if (tmuxName.find_first_of(":.") != std::string_view::npos) return script + "true";
  script += "pane=$(tmux list-panes -t " + shellQuote(exactSessionPaneTarget(tmuxName)) +
            " -F '#{pane_pid}' 2>/dev/null | sed -n '1p'); ";
  // When the session has no pane, awk is skipped but the closing line still follows: the answer is
  // then valid and says that no agent process runs.
  script += "if [ -n \"$pane\" ]; then ps -Ao pid=,ppid=,command= 2>/dev/null | awk -v root=\"$pane\" " +
            shellQuote(processWalkAwkProgram()) + "; fi; ";
  return script + "printf '%s\\n' '" + std::string(kPaneProbeOk) + "'";
}

bool paneAgentProcessProbeIsValid(std::string_view output) { return hasLine(output, kPaneProbeOk); }

bool parsePaneAgentProcessProbe(std::string_view output) {
  return paneAgentProcessProbeIsValid(output) && hasLine(output, kPaneNonShellProcessMarker);
}

namespace {

// How a user's own tmux session running an agent is found and bound.
struct AdoptionStyle {
  // Used both as the @vessa_agent value and as the program name given to keepProgram.
  std::string_view agent;
  // Marked as the application's own (Codex sessions are, by their binding).
  bool managed = false;
  // Found also by the session key in the process's command line, and by the
  // transcript open in /proc where lsof is missing.
  bool wideSearch = false;
};

// Pids of this user's processes holding the file open, read from /proc.
std::string procHoldersOf(std::string_view path) {
  // find -lname takes a glob, so brackets, "*", "?" and backslashes in the path are escaped first:
  // a[1].jsonl becomes a\[1\].jsonl. Field 3 of /proc/123/fd/4 is the pid 123, and the ps check
  // then keeps only this user's processes.
  return "f=" + quotePath(path) +
         "; pat=$(printf '%s' \"$f\" | sed 's/[][*?\\\\]/\\\\&/g'); uid=$(id -u); "
         "for p in $(find /proc/[0-9]*/fd -maxdepth 1 -lname \"$pat\" 2>/dev/null | cut -d/ -f3 | sort -u); do "
         "[ \"$(ps -o uid= -p \"$p\" 2>/dev/null | tr -d ' ')\" = \"$uid\" ] && printf '%s\\n' \"$p\"; done; ";
}

// Gathers the agent's pids, climbs from each to the tmux pane above it, and binds only when all of
// them lead to one session. The script prints one verdict, NONE, AMBIGUOUS, ALREADY, BOUND or
// INVALID, followed by the closing line that parseCodexTmuxAdoptionResult requires.
std::string tmuxAdoptionCommand(const AgentSessionRef& ref, const std::optional<std::string>& projectPath,
                                const AdoptionStyle& style) {
  const std::string sid = shellQuote(ref.id);
  const std::string rid = shellQuote(livenessSessionKey(ref));
  const std::string agent = shellQuote(style.agent);
  const bool withProject = projectPath && !projectPath->empty();
  const std::string proj = withProject ? shellQuote(*projectPath) : "";
  const std::string ok = "printf '%s\\n' '" + std::string(kCodexAdoptOk) + "'";
  // The same test runs twice: before binding, to report ALREADY, and after it, to confirm that the
  // options really hold the new values.
  std::string check = "[ " + tmuxOption("@vessa_agent") + " = " + agent + " ] && [ " +
                      tmuxOption("@vessa_session_id") + " = " + sid + " ] && [ " + tmuxOption("@vessa_runtime_id") +
                      " = " + rid + " ]";
  if (style.managed) check = "[ " + tmuxOption("@vessa_managed") + " = 1 ] && " + check;
  if (withProject) check += " && [ " + tmuxOption("@vessa_project_path") + " = " + proj + " ]";
  // The value goes into the script unchanged, so callers pass it already quoted for the shell.
  const auto set = [](std::string_view option, const std::string& value) {
    return "tmux set-option -t \"$hid\" " + std::string(option) + " " + value + " 2>/dev/null";
  };
  // Clearing the session id first means that a run cut short in the middle leaves no id beside
  // half-written options.
  std::string bind = "tmux set-option -t \"$hid\" -u @vessa_session_id 2>/dev/null && ";
  if (style.managed) bind += set("@vessa_managed", "1") + " && ";
  bind += set("@vessa_agent", agent) + " && " + set("@vessa_runtime_id", rid);
  if (withProject) bind += " && " + set("@vessa_project_path", proj);
  // The session id goes last: a binding cut short never names this session.
  bind += " && " + set("@vessa_session_id", sid);

  std::string script = agentPathPrefix();
  script += "pids=$( { lsof -a -u \"$(id -u)\" -t -- " + quotePath(ref.filePath) + " 2>/dev/null; ";
  if (style.wideSearch) {
    script += procHoldersOf(ref.filePath);
    const std::string key = livenessSessionKey(ref);
    if (isProcessMatchableKey(key)) {
      script += "pgrep -u \"$(id -u)\" -f " + shellQuote(selfExcludingPattern(key)) + " 2>/dev/null; ";
    }
  }
  script += "} | awk -v self=$$ '$1 != self' | sort -u); ";
  script += keepProgram(style.agent);
  script += "if [ -z \"$pids\" ]; then printf '%s\\n' NONE; " + ok + "; exit 0; fi; ";
  // Sessions are addressed by id: a name may hold ":" or ".", which tmux
  // reads as a window or pane.
  script += "panes=$(tmux list-panes -a -F '#{pane_pid} #{session_id} #{session_name}' 2>/dev/null); ";
  script += "psout=$(ps -Ao pid=,ppid= 2>/dev/null); ";
  // One awk reads three tagged lists: H agent pids, T panes by pid, P parent links. From each
  // agent pid it climbs until it meets a pane's pid; "seen" stops a loop in the links. With pane
  // 50 in session "$3 dev" and parents 70 to 60 to 50, agent 70 prints "$3 dev". Only the "T 50 "
  // prefix is cut from the line, so spaces in a session name survive, and sort -u merges several
  // agents of one session.
  script +=
      "hosts=$( { for p in $pids; do printf 'H %s\\n' \"$p\"; done; printf '%s\\n' \"$panes\" | sed 's/^/T /'; "
      "printf '%s\\n' \"$psout\" | awk 'NF >= 2 { print \"P \" $1 \" \" $2 }'; } | awk "
      "'$1 == \"H\" { h[++nh] = $2; next } "
      "$1 == \"T\" && NF >= 4 { line = $0; sub(/^T [^ ]+ /, \"\", line); pane[$2] = line; next } "
      "$1 == \"P\" { parent[$2] = $3; next } "
      "END { for (k = 1; k <= nh; k++) { p = h[k]; split(\"\", seen); "
      "while (p != \"\" && p != \"0\" && !(p in seen)) { seen[p] = 1; if (p in pane) { print pane[p]; break } "
      "p = parent[p] } } }' | sort -u); ";
  // Counts non-empty lines, so an empty $hosts gives 0 although printf still prints a line feed.
  script += "count=$(printf '%s\\n' \"$hosts\" | grep -c .); ";
  // "$3 my work" splits at its first space into hid "$3" and host "my work". A session that
  // already names another session id or agent is reported as AMBIGUOUS and left untouched. When
  // binding or its confirmation fails, the session id is removed again, so that no unconfirmed
  // binding remains.
  script += "if [ \"$count\" -eq 0 ]; then printf '%s\\n' NONE; "
            "elif [ \"$count\" -gt 1 ]; then printf '%s\\n' AMBIGUOUS; else "
            "hid=${hosts%% *}; host=${hosts#* }; "
            "boundId=" + tmuxOption("@vessa_session_id") + "; boundAgent=" + tmuxOption("@vessa_agent") + "; "
            "if [ -n \"$boundId\" ] && [ \"$boundId\" != " + sid + " ]; then printf '%s\\n' AMBIGUOUS; "
            "elif [ -n \"$boundAgent\" ] && [ \"$boundAgent\" != " + agent + " ]; then printf '%s\\n' AMBIGUOUS; "
            "elif " + check + "; then printf 'ALREADY:%s\\n' \"$host\"; "
            "elif " + bind + " && " + check + "; then printf 'BOUND:%s\\n' \"$host\"; "
            "else tmux set-option -t \"$hid\" -u @vessa_session_id 2>/dev/null; printf '%s\\n' INVALID; fi; fi; ";
  return script + ok;
}

}  // namespace

std::string codexTmuxAdoptionCommand(const AgentSessionRef& ref, const std::optional<std::string>& projectPath) {
  return tmuxAdoptionCommand(ref, projectPath, {.agent = "codex", .managed = true});
}

std::string claudeTmuxAdoptionCommand(const AgentSessionRef& ref, const std::optional<std::string>& projectPath) {
  return tmuxAdoptionCommand(ref, projectPath, {.agent = "claude", .wideSearch = true});
}

CodexTmuxAdoption parseCodexTmuxAdoptionResult(std::string_view output) {
  if (output.find(kCodexAdoptOk) == std::string_view::npos) return {};
  for (const std::string_view line : trimmedLines(output)) {
    // The first line that is neither empty nor the closing line decides. "BOUND:my work" gives
    // bound with the name "my work"; a missing name or unexpected text gives the default, invalid.
    if (line.empty() || line == kCodexAdoptOk) continue;
    for (const auto& [prefix, result] : {std::pair{std::string_view("BOUND:"), CodexTmuxAdoptionResult::bound},
                                         std::pair{std::string_view("ALREADY:"), CodexTmuxAdoptionResult::already}}) {
      if (!line.starts_with(prefix)) continue;
      const std::string_view name = trimWhiteSpace(line.substr(prefix.size()));
      if (name.empty()) return {};
      return {result, std::string(name)};
    }
    if (line == "NONE") return {CodexTmuxAdoptionResult::none, std::nullopt};
    if (line == "AMBIGUOUS") return {CodexTmuxAdoptionResult::ambiguous, std::nullopt};
    return {};
  }
  return {};
}

std::optional<std::string> parseCodexPaneRolloutProbe(std::string_view output) {
  if (!hasLine(output, kCodexRolloutOk)) return std::nullopt;
  // The set merges repeated lines, so several processes holding one rollout still count as one
  // path. Two different paths give no result, because nothing here could choose between them.
  std::set<std::string_view> paths;
  for (const std::string_view line : trimmedLines(output)) {
    if (!line.empty() && line != kCodexRolloutOk) paths.insert(line);
  }
  if (paths.size() != 1) return std::nullopt;
  return std::string(*paths.begin());
}

}  // namespace vessa
