#!/bin/sh
# Claude Code hook (SessionStart, SessionEnd, PreCompact, PostCompact): tells
# the tmux session that runs the agent which session and transcript it holds.
# Never fails the agent's hook.
input=$(cat)
[ -n "${TMUX:-}" ] || exit 0
PATH="$HOME/.vessalink/bin:$PATH"
field() {
  printf '%s' "$input" | tr '\n' ' ' | sed -n "s/.*\"$1\"[[:space:]]*:[[:space:]]*\"\\([^\"]*\\)\".*/\\1/p" | head -n 1
}
session=$(tmux display-message -p -t "${TMUX_PANE:-}" '#{session_id}' 2>/dev/null) || exit 0
[ -n "$session" ] || exit 0
case $(field hook_event_name) in
  PreCompact)
    trigger=$(field trigger)
    tmux set-option -q -t "$session" @vessa_compact "${trigger:-auto} $(date +%s)" 2>/dev/null
    ;;
  PostCompact)
    tmux set-option -q -u -t "$session" @vessa_compact 2>/dev/null
    ;;
esac
id=$(field session_id)
transcript=$(field transcript_path)
# The agent first: a binding without it names no agent session.
[ -n "$id" ] && tmux set-option -q -t "$session" @vessa_agent claude 2>/dev/null
[ -n "$id" ] && tmux set-option -q -t "$session" @vessa_session_id "$id" 2>/dev/null
[ -n "$transcript" ] && tmux set-option -q -t "$session" @vessa_transcript_path "$transcript" 2>/dev/null
exit 0
