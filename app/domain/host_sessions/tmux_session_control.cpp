#include "domain/host_sessions/tmux_session_control.h"

#include <algorithm>

#include "core/text/ascii_text.h"
#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/host_output/marker_output.h"

namespace vessa {

namespace {

std::string plainShellPattern() {
  std::string pattern;
  for (auto shell : kPlainShells) pattern += (pattern.empty() ? "" : "|") + std::string(shell);
  return pattern;
}

}  // namespace

std::string exactSessionTarget(std::string_view sessionName) { return "=" + std::string(sessionName); }

std::string exactSessionPaneTarget(std::string_view sessionName) { return "=" + std::string(sessionName) + ":"; }

const std::string& processWalkAwkProgram() {
  static const std::string program = [] {
    std::string shells;
    for (auto shell : kPlainShells) shells += "&&name!=\"" + std::string(shell) + "\"";
    return "$1!=\"\"{n++;pid[n]=$1;cmd[n]=$3;kids[$2]=kids[$2]\" \"n;if($1==root)r=n}"
           "END{top=0;if(r)st[++top]=r;else{m=split(kids[root],c,\" \");for(j=1;j<=m;j++)st[++top]=c[j]}"
           "while(top>0){i=st[top--];if(seen[i])continue;seen[i]=1;name=cmd[i];sub(/^.*\\//,\"\",name);"
           "sub(/^-/,\"\",name);if(name!=\"\"" +
           shells + "){print \"" + std::string(kPaneNonShellProcessMarker) +
           "\";exit}m=split(kids[pid[i]],c,\" \");for(j=1;j<=m;j++)st[++top]=c[j]}}";
  }();
  return program;
}

std::string killSessionCommand(std::string_view sessionName) {
  return agentPathPrefix() + "tmux kill-session -t " + shellQuote(exactSessionTarget(sessionName)) +
         " 2>/dev/null || true";
}

std::optional<std::string> killSessionByIdCommand(std::string_view sessionId) {
  if (sessionId.size() < 2 || sessionId.front() != '$') return std::nullopt;
  for (const char c : sessionId.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return agentPathPrefix() + "tmux kill-session -t " + shellQuote(sessionId);
}

std::string guardedKillSessionCommand(std::string_view sessionName, bool allowLiveAgent) {
  const auto session = shellQuote(exactSessionTarget(sessionName));
  std::string command = agentPathPrefix();
  command += "pane=$(tmux list-panes -t " + shellQuote(exactSessionPaneTarget(sessionName)) +
             " -F '#{pane_pid}' 2>/dev/null | sed -n '1p'); ";
  command += "if [ -z \"$pane\" ]; then " + printMarkerLine(kGuardedKillMissingMarker) + "; else ";
  command += "psout=$(ps -Ao pid=,ppid=,command= 2>/dev/null); ps_status=$?; ";
  // A pane whose process the snapshot lacks is refused: what runs there is
  // unknown.
  command += "if [ \"$ps_status\" -ne 0 ] || ! printf '%s\\n' \"$psout\" | awk -v root=\"$pane\" "
             "'$1==root{found=1}END{exit !found}'; then " +
             printMarkerLine(kGuardedKillRefusedMarker) + "; ";
  if (!allowLiveAgent) {
    command += "elif printf '%s\\n' \"$psout\" | awk -v root=\"$pane\" " + shellQuote(processWalkAwkProgram()) +
               " | grep -q .; then " + printMarkerLine(kGuardedKillRefusedMarker) + "; ";
  }
  command += "else tmux kill-session -t " + session + " 2>/dev/null && " + printMarkerLine(kGuardedKillKilledMarker) +
             "; fi; fi; " + printMarkerLine(kGuardedKillDoneMarker);
  return command;
}

GuardedSessionKillResult parseGuardedKillResult(std::string_view output) {
  if (!hasMarkerLine(output, kGuardedKillDoneMarker)) return GuardedSessionKillResult::invalid;
  if (hasMarkerLine(output, kGuardedKillRefusedMarker)) return GuardedSessionKillResult::refused;
  if (hasMarkerLine(output, kGuardedKillKilledMarker)) return GuardedSessionKillResult::killed;
  if (hasMarkerLine(output, kGuardedKillMissingMarker)) return GuardedSessionKillResult::missing;
  return GuardedSessionKillResult::invalid;
}

std::string reapIdleSessionsCommand(long long idleSeconds, bool dryRun) {
  const std::string reaped = "printf '%s\\n' \"" + std::string(kReapedMarker) + "$name\"";
  // The id is killed, never the name: a name can hold the separator or begin
  // another session's name. The name comes last so it cannot shift a field;
  // -u keeps tmux from printing the TABs as "_" outside a UTF-8 locale.
  const std::string action = dryRun ? reaped : "tmux kill-session -t \"$id\" 2>/dev/null && " + reaped;
  return agentPathPrefix() +
         "now=$(date +%s); tab=$(printf '\\t'); tmux -u list-sessions -F "
         "'#{session_id}\t#{pane_current_command}\t#{session_attached}\t#{session_activity}\t#{session_name}' "
         "2>/dev/null | while IFS=\"$tab\" read -r id cmd attached activity name; do case \"$id\" in "
         "'$'*[!0-9]*|'$') continue ;; '$'*) ;; *) continue ;; esac; case \"$name\" in " +
         std::string(kAppSessionPrefix) +
         "*) ;; *) continue ;; esac; [ \"$attached\" = \"0\" ] || continue; case \"$cmd\" in " +
         plainShellPattern() +
         ") ;; *) continue ;; esac; case \"$activity\" in ''|*[!0-9]*) continue ;; esac; [ $((now - activity)) -ge " +
         std::to_string(std::max(idleSeconds, 0LL)) + " ] || continue; " + action + "; done; " +
         printMarkerLine(kReapDoneMarker);
}

ReapedSessions parseReapedSessions(std::string_view output) {
  ReapedSessions result;
  for (auto line : splitText(output, "\n")) {
    line = trimAsciiSpace(line);
    if (!line.starts_with(kReapedMarker)) continue;
    auto name = trimAsciiSpace(line.substr(kReapedMarker.size()));
    if (!name.empty()) result.names.emplace_back(name);
  }
  result.complete = output.find(kReapDoneMarker) != std::string_view::npos;
  return result;
}

// The terminal is always UTF-8 (-u), whatever locale the host's login gives
// the client: without it tmux draws every wide or box character as "_".
std::string attachCommand(const std::optional<std::string>& workingDirectory, std::string_view sessionName) {
  std::string command = "tmux -u -T hyperlinks,RGB new -A -s " + tmuxFormatQuote(sessionName);
  if (workingDirectory) command += " -c " + tmuxFormatQuote(*workingDirectory);
  return command + agentSessionOptions(shellQuote(sessionName));
}

namespace {

// The terminal takes the size of the session's window before tmux attaches,
// so attaching does not shrink or grow the windows of a session the user
// works in; a view that sizes the terminal later resizes it from there. No
// session yet: the terminal keeps its own size.
std::string sizedLikeWindow(const std::string& pane) {
  return "set -- $(tmux display-message -p -t " + pane + " '#{window_width} #{window_height}' 2>/dev/null); "
         "case \"$1:$2\" in *[!0-9:]*|:*|*:) ;; *) stty cols \"$1\" rows \"$2\" 2>/dev/null ;; esac; ";
}

}  // namespace

std::string attachShellCommand(const std::optional<std::string>& workingDirectory, std::string_view sessionName) {
  return agentPathPrefix() + sizedLikeWindow(shellQuote(exactSessionPaneTarget(sessionName))) + "exec " +
         attachCommand(workingDirectory, sessionName);
}

std::string attachExistingShellCommand(std::string_view sessionName) {
  const auto pane = shellQuote(exactSessionPaneTarget(sessionName));
  return agentPathPrefix() + "tmux set-option -t " + pane + " mouse on 2>/dev/null; tmux set-option -t " + pane +
         " status off 2>/dev/null; " + sizedLikeWindow(pane) + "exec tmux -u -T hyperlinks,RGB attach -t " +
         shellQuote(exactSessionTarget(sessionName));
}

AgentAttachCommands agentAttachCommand(std::string_view launchCommandLine, const TmuxAgentBinding& binding,
                                       const std::optional<std::string>& workingDirectory,
                                       std::string_view initialPrompt,
                                       const std::optional<std::string>& screenAccessToken,
                                       std::string_view sessionName, const std::optional<AgentCliProfile>& profile) {
  // No colour seed: the attaching terminal itself ends the launch's wait.
  AgentLaunchOptions options{binding, std::string(initialPrompt), profile, screenAccessToken};
  return {ensureAgentSessionCommand(launchCommandLine, std::nullopt, workingDirectory, sessionName, options),
          attachExistingShellCommand(sessionName)};
}

std::string renameSessionCommand(std::string_view oldName, std::string_view newName) {
  return agentPathPrefix() + "tmux has-session -t " + shellQuote(exactSessionTarget(newName)) +
         " 2>/dev/null || tmux rename-session -t " + shellQuote(exactSessionTarget(oldName)) + " " +
         tmuxFormatQuote(newName) + " 2>/dev/null || true";
}

}  // namespace vessa
