#!/usr/bin/env python3
# Antigravity CLI hook (SessionStart, PreInvocation, Stop): records session,
# transcript, model and permission mode on the tmux session of the agent.
import json, os, subprocess, sys


def tmux(*args):
    env = dict(os.environ)
    env["PATH"] = os.path.expanduser("~/.vessalink/bin") + os.pathsep + env.get("PATH", "")
    return subprocess.run(["tmux", *args], capture_output=True, text=True, env=env, timeout=3)


def first_text(event, *keys):
    for key in keys:
        value = event.get(key)
        if isinstance(value, str) and value:
            return value
        if isinstance(value, dict):
            for inner in ("id", "name", "mode"):
                if isinstance(value.get(inner), str) and value[inner]:
                    return value[inner]
    return None


def main():
    event = json.load(sys.stdin)
    if not os.environ.get("TMUX") or not isinstance(event, dict):
        return
    session = tmux("display-message", "-p", "-t", os.environ.get("TMUX_PANE", ""), "#{session_id}").stdout.strip()
    if not session:
        return
    # The launcher takes the binding once it sees the id and the path, so
    # they are set after the model and permission that go with them.
    options = {
        "@vessa_model": first_text(event, "model", "model_name"),
        "@vessa_permission": first_text(event, "permission_mode", "approval_mode", "permission"),
        "@vessa_transcript_path": first_text(event, "transcript_path", "transcriptPath"),
        "@vessa_session_id": first_text(event, "session_id", "sessionId", "conversation_id"),
    }
    for option, value in options.items():
        if value:
            if option == "@vessa_transcript_path":
                value = os.path.abspath(value)
            tmux("set-option", "-q", "-t", session, option, value)


try:
    main()
except Exception:
    pass
