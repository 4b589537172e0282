/*
 * Builds, per agent, the shell command that prints session metadata, and picks single facts out of
 * the printed text. Paths and ids enter the scripts through quoting helpers. Sections are set
 * apart by marker lines, which the parsers of the output rely on, so a marker must change on both
 * sides together.
 */
#include "domain/session_meta/chat_session_meta_commands.h"

#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/discovery/agent_session_discovery.h"
#include "domain/discovery_antigravity/antigravity_session_discovery.h"
#include "domain/discovery_claude/claude_session_meta.h"
#include "domain/discovery_codex/codex_rollout_files.h"
#include "domain/discovery_grok/grok_session_meta.h"
#include "domain/discovery_pi/pi_session_discovery.h"

namespace vessa {
namespace {

// Stricter than quoting needs: the Claude script also places the id inside a `grep -E` pattern,
// where quoting does not stop characters such as "." or "*" from acting as operators. The
// characters allowed here stand for themselves there.
bool isPlainSessionId(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                       c == '-';
    if (!plain) return false;
  }
  return true;
}

std::string_view baseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> claudeCommand(std::string_view transcriptPath) {
  std::string_view id = baseName(transcriptPath);
  if (id.ends_with(".jsonl")) id.remove_suffix(6);
  if (!isPlainSessionId(id)) return std::nullopt;
  const std::string sid = shellQuote(id);
  // Each source may be missing: its errors are dropped, its marker is printed regardless, and the
  // closing `true` makes the command succeed even when the last search finds nothing. `grep -v
  // 'grep'` removes the search's own process, whose command line also holds the pattern.
  return "f=" + expandableShellPath(transcriptPath) + "; sid=" + sid +
         "; for m in \"$HOME/Library/Application Support/Claude\"/claude-code-sessions/*/*/local_*.json; do"
         " [ -f \"$m\" ] && grep -qF -- \"$sid\" \"$m\" 2>/dev/null && { cat \"$m\" 2>/dev/null; break; }; done"
         "; printf '%s\\n' '===SETTINGS==='; cat \"$HOME/.claude/settings.json\" 2>/dev/null"
         "; printf '%s\\n' '===START==='; grep -m1 -F -- \"\\\"$sid\\\"\" \"$HOME/.claude/history.jsonl\" 2>/dev/null"
         "; printf '%s\\n' '===PROC==='; ps -axww -o pid= -o etime= -o command= 2>/dev/null"
         " | grep -E -- \"--(session-id|resume) +$sid\" | grep -v 'grep' | head -n 1; true";
}

std::string grokCommand(std::string_view transcriptPath) {
  // The line break before the turn marker keeps it on a line of its own when summary.json does not
  // end with one. Only the last 524288 bytes of events.jsonl are searched, so a turn start further
  // back is not reported.
  return "d=$(dirname " + expandableShellPath(transcriptPath) +
         "); [ -f \"$d/summary.json\" ] && cat \"$d/summary.json\" 2>/dev/null; printf '\\n%s\\n' '###GROK_TURN'"
         "; tail -c 524288 \"$d/events.jsonl\" 2>/dev/null | grep -F '\"type\":\"turn_started\"' | tail -n 1"
         "; printf '%s\\n' '###GROK_SIGNALS'; [ -f \"$d/signals.json\" ] && cat \"$d/signals.json\" 2>/dev/null; true";
}

std::string antigravityCommand(std::string_view transcriptPath) {
  // Without an id the pane can match by path alone: the script's `-n "$id"` test keeps panes with
  // no id from equalling an empty `want`. What it prints for the first match is the model, a tab
  // and the permission.
  const std::string id = antigravityConversationIdFromTranscriptPath(transcriptPath).value_or("");
  return agentPathPrefix() + "t=$(printf '\\011'); want=" + shellQuote(id) + "; path=" + shellQuote(transcriptPath) +
         "; tmux list-panes -a -F \"#{@vessa_session_id}${t}#{@vessa_transcript_path}${t}#{@vessa_model}${t}"
         "#{@vessa_permission}\" 2>/dev/null | while IFS= read -r row; do id=${row%%\"$t\"*}; rest=${row#*\"$t\"}"
         "; p=${rest%%\"$t\"*}; tail=${rest#*\"$t\"}"
         "; if { [ -n \"$id\" ] && [ \"$id\" = \"$want\" ]; } || [ \"$p\" = \"$path\" ]; then"
         " printf '%s\\n' \"$tail\"; break; fi; done; true";
}

}  // namespace

std::optional<std::string> chatSessionMetaCommand(AgentKind agent, std::string_view transcriptPath) {
  switch (agent) {
    case AgentKind::claude:
      return claudeCommand(transcriptPath);
    case AgentKind::codex:
      return codexSessionMetaCommand(transcriptPath);
    case AgentKind::grok:
      return grokCommand(transcriptPath);
    case AgentKind::pi:
      return piHeaderCommand(expandableShellPath(transcriptPath));
    case AgentKind::antigravity:
      return antigravityCommand(transcriptPath);
  }
  return std::nullopt;
}

std::optional<std::int64_t> claudeMetaProcessId(std::string_view text) { return parseClaudeSessionMeta(text).procPid; }

std::optional<Instant> claudeMetaSessionStart(std::string_view text) { return parseClaudeSessionMeta(text).startedAt; }

std::string grokMetaSummary(std::string_view text) {
  const auto marker = text.find(kGrokTurnMarker);
  return std::string(marker == std::string_view::npos ? text : text.substr(0, marker));
}

}  // namespace vessa
