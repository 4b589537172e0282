#include "domain/launcher/found_session_probes.h"

#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/host_sessions/tmux_session_control.h"

namespace vessa {

namespace {

// The pane's process and all its descendants once each, parents first, from
// `ps -Ao pid=,ppid=` lines.
constexpr std::string_view processTreeAwk =
    "{kids[$2]=kids[$2]\" \"$1} "
    "END{sp=1;stack[1]=root;while(sp>0){p=stack[sp--];if(p in seen)continue;seen[p]=1;print p;"
    "n=split(kids[p],c,\" \");for(i=n;i>=1;i--)stack[++sp]=c[i]}}";

// Open file names from `lsof -Fn`, kept when their last component is a rollout.
constexpr std::string_view rolloutNamesAwk =
    "/^n/{path=substr($0,2);name=path;sub(/.*\\//,\"\",name);if(name~/^rollout-.*\\.jsonl$/)print path}";

}  // namespace

std::string codexPaneRolloutProbeCommand(std::string_view tmuxName) {
  // Targets end in ":" so that tmux takes the name exactly, not as a prefix.
  const std::string target = shellQuote(exactSessionPaneTarget(tmuxName));
  const auto option = [&](std::string_view name) {
    return "$(tmux show-options -qv -t " + target + " " + std::string(name) + " 2>/dev/null)";
  };
  std::string script = agentPathPrefix();
  script += "agent=" + option("@vessa_agent") + "; sid=" + option("@vessa_session_id") +
            "; path=" + option("@vessa_transcript_path") + "; bound=0; ";
  script +=
      "if [ \"$agent\" = codex ] && [ -n \"$sid\" ] && [ -n \"$path\" ]; then "
      "case \"${path##*/}\" in rollout-*-\"$sid\".jsonl) printf '%s\\n' \"$path\"; bound=1;; esac; fi; ";
  script += "if [ \"$bound\" = 0 ]; then pane=$(tmux list-panes -t " + target +
            " -F '#{pane_pid}' 2>/dev/null | sed -n '1p'); ";
  script += "if [ -n \"$pane\" ]; then for pid in $(ps -Ao pid=,ppid= 2>/dev/null | awk -v root=\"$pane\" " +
            shellQuote(processTreeAwk) + "); do lsof -p \"$pid\" -Fn 2>/dev/null; done | awk " +
            shellQuote(rolloutNamesAwk) + " | sort -u; fi; fi; ";
  return script + "printf '%s\\n' '###VC_CODEX_PANE_ROLLOUT_OK'";
}

std::string ompTerminalSessionCommand(std::string_view tmuxName, const std::optional<std::string>& configHome) {
  std::string script = agentPathPrefix();
  script += "root=" + shellPathExpr(configHome.value_or("~/.omp/agent")) + "; ";
  script += "tty=$(tmux display-message -p -t " + shellQuote(exactSessionPaneTarget(tmuxName)) +
            " '#{pane_tty}' 2>/dev/null) || exit 0; ";
  script += "name=$(printf '%s' \"${tty#/dev/}\" | tr '/' '-'); [ -n \"$name\" ] || exit 0; ";
  return script + "sed -n '2p' \"$root/terminal-sessions/$name\" 2>/dev/null";
}

std::optional<std::string> parseOmpTerminalSessionPath(std::string_view output) {
  const auto end = output.find('\n');
  const std::string line(trimWhiteSpace(output.substr(0, end)));
  if (line.empty() || line.front() != '/' || !line.ends_with(".jsonl")) return std::nullopt;
  return line;
}

}  // namespace vessa
