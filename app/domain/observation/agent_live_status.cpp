/*
 * Builds one shell script that reads a tmux session's pane, compaction option and prompt files in
 * a single run, then cuts the output back into those sections. The script prints the same marker
 * constants that splitLiveStatusOutput cuts at, so both sides must change together. promptMenusFor
 * turns the sections into menus, while promptMenuSignature and sameTurn let a caller compare one
 * reading with another.
 */
#include "domain/observation/agent_live_status.h"

#include <algorithm>
#include <cstdlib>

#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/host_output/marker_output.h"
#include "domain/host_sessions/tmux_probes.h"
#include "domain/host_sessions/tmux_session_control.h"
#include "domain/observation/prompt_file_channel.h"

namespace vessa {
namespace {

// printf puts the marker on a line of its own even when the pane's last line
// has no line feed.
std::string printOwnLine(std::string_view marker) { return "printf '\\n%s\\n' " + shellQuote(marker); }

bool isFileNameSafe(std::string_view id) {
  return !id.empty() && std::ranges::all_of(id, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

}  // namespace

std::string agentLiveStatusCommand(std::string_view tmuxName, std::string_view terminalSessionId) {
  const std::string pane = shellQuote(exactSessionPaneTarget(tmuxName));
  const std::string session = shellQuote(exactSessionTarget(tmuxName));
  std::string script = agentPathPrefix();
  // The braces run only when capture-pane succeeds, so a session that cannot be captured prints no
  // compaction marker and its section stays unset. The clock line and date in turn need
  // show-options to succeed.
  script += "tmux capture-pane -p -t " + pane + " 2>/dev/null && { " + printOwnLine(kLiveCompactionMarker) +
            "; tmux show-options -qv -t " + session + " @vessa_compact 2>/dev/null && " +
            printOwnLine("__VESSA_COMPACTION_CLOCK__") + " && date +%s; }; ";
  if (isFileNameSafe(terminalSessionId)) {
    const std::string stem = "codex-" + std::string(terminalSessionId);
    script += printOwnLine(kLivePromptFilesMarker) + "; ";
    // The subshell confines cd and exit 0, so a missing directory ends this section and not the
    // script. For id "ab" the names are codex-ab.json and codex-ab__*.json, which leaves
    // codex-abc.json out. The line feed after head keeps the next file's marker at the start of a
    // line.
    script += "( cd \"$HOME/.vessalink/prompts\" 2>/dev/null || exit 0; ls -tr -- " + shellQuote(stem + ".json") +
              " " + shellQuote(stem + "__") + "*.json 2>/dev/null | while IFS= read -r f; do printf '%s\\n' \"" +
              std::string(kPromptFileMarker) + "$f\"; head -c 65536 -- \"$f\" 2>/dev/null; printf '\\n'; done ); ";
  }
  script += "true";
  return script;
}

LiveStatusOutput splitLiveStatusOutput(std::string_view output) {
  LiveStatusOutput result;
  const auto parts = splitText(output, kLivePromptFilesMarker);
  if (parts.size() > 1) result.promptFiles = parts[1];
  const auto pane = splitText(parts[0], kLiveCompactionMarker);
  result.pane = pane[0];
  // Pane text that itself shows the marker gives more than two parts, and then no compaction is
  // reported.
  if (pane.size() == 2) result.compaction = pane[1];
  return result;
}

std::string promptMenuSignature(const std::vector<AgentPromptMenu>& menus) {
  std::string signature;
  for (std::size_t m = 0; m < menus.size(); ++m) {
    const AgentPromptMenu& menu = menus[m];
    if (m > 0) signature += '\0';
    signature += menu.hookRequestId.value_or("") + "|" + menu.question.value_or("") + "|";
    // -1 stands for no selected option. Options Yes and No with the cursor on No, and neither
    // request id nor question, give "||Yes|No|1".
    int selected = -1;
    for (std::size_t i = 0; i < menu.options.size(); ++i) {
      if (i > 0) signature += "|";
      signature += menu.options[i].label;
      if (selected < 0 && menu.options[i].selected) selected = static_cast<int>(i);
    }
    signature += "|" + std::to_string(selected);
  }
  return signature;
}

bool sameTurn(const std::optional<AgentTurnState>& a, const std::optional<AgentTurnState>& b) {
  if (!a || !b) return !a && !b;
  if (a->phase != b->phase || a->activity != b->activity || a->doneText != b->doneText || a->agent != b->agent) {
    return false;
  }
  if (!a->elapsed || !b->elapsed) return a->elapsed == b->elapsed;
  // A difference of 999,999 counts is still the same turn; 1,000,000 is a change.
  return std::abs((*a->elapsed - *b->elapsed).count()) < 1'000'000;
}

std::vector<AgentPromptMenu> promptMenusFor(std::optional<std::string_view> promptFiles, std::string_view pane,
                                            Instant now) {
  std::vector<AgentPromptMenu> menus;
  if (promptFiles) {
    for (PromptFileEntry& entry : promptFileQueue(*promptFiles, now)) menus.push_back(std::move(entry.menu));
  }
  if (menus.empty()) {
    if (auto menu = detectAgentPrompt(pane)) menus.push_back(std::move(*menu));
  }
  return menus;
}

}  // namespace vessa
