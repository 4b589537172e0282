#!/bin/sh
# Claude Code hook (MessageDisplay): appends what the agent displays, one JSON
# object a line, to the session's stream file. Never fails the agent's hook.
input=$(cat | tr '\n' ' ')
id=$(printf '%s' "$input" | sed -n 's/.*"session_id"[[:space:]]*:[[:space:]]*"\([A-Za-z0-9_-]*\)".*/\1/p' | head -n 1)
[ -n "$id" ] || exit 0
umask 077
mkdir -p "$HOME/.vessalink/stream" 2>/dev/null || exit 0
printf '%s\n' "$input" >> "$HOME/.vessalink/stream/claude-$id.jsonl" 2>/dev/null
exit 0
