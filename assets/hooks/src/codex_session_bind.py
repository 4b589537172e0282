#!/usr/bin/env python3
# Codex hook (SessionStart, UserPromptSubmit, SessionEnd, PreCompact,
# PostCompact): records the session id and rollout file on the tmux session
# that runs the agent. Never fails the agent's hook.
import json, os, subprocess, sys, time


def tmux(*args):
    env = dict(os.environ)
    env["PATH"] = os.path.expanduser("~/.vessalink/bin") + os.pathsep + env.get("PATH", "")
    return subprocess.run(["tmux", *args], capture_output=True, text=True, env=env, timeout=3)


def main():
    event = json.load(sys.stdin)
    if not os.environ.get("TMUX") or not isinstance(event, dict):
        return
    session = tmux("display-message", "-p", "-t", os.environ.get("TMUX_PANE", ""), "#{session_id}").stdout.strip()
    if not session:
        return
    name = event.get("hook_event_name")
    if name == "PreCompact":
        tmux("set-option", "-q", "-t", session, "@vessa_compact", f"{event.get('trigger') or 'auto'} {int(time.time())}")
    elif name == "PostCompact":
        tmux("set-option", "-q", "-u", "-t", session, "@vessa_compact")
    session_id = event.get("session_id")
    transcript = event.get("transcript_path")
    if isinstance(session_id, str) and session_id:
        tmux("set-option", "-q", "-t", session, "@vessa_session_id", session_id)
    if isinstance(transcript, str) and transcript:
        tmux("set-option", "-q", "-t", session, "@vessa_transcript_path", os.path.abspath(transcript))


try:
    main()
except Exception:
    pass
