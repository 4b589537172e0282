#!/usr/bin/env python3
# Codex hook (PermissionRequest): leaves the request where the application
# shows it, waits for the application's answer and hands it to Codex. Without
# an answer Codex asks in its own terminal as usual.
import datetime, json, os, re, sys, time, uuid

PROMPTS = os.path.expanduser("~/.vessalink/prompts")
WAIT_SECONDS = 320


def write_private(path, text):
    tmp = f"{path}.tmp.{os.getpid()}"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
    with os.fdopen(fd, "w") as out:
        out.write(text)
    os.replace(tmp, path)


def main():
    event = json.load(sys.stdin)
    if not isinstance(event, dict):
        return
    session_id = re.sub(r"[^A-Za-z0-9_-]", "", str(event.get("session_id") or "unknown")) or "unknown"
    request_id = re.sub(r"[^A-Za-z0-9_-]", "", str(event.get("request_id") or event.get("call_id") or ""))
    request_id = request_id or uuid.uuid4().hex
    # makedirs gives its mode to the last folder only: the umask keeps the
    # prompts folder above it (and ~/.vessalink) the user's alone too.
    os.umask(0o077)
    os.makedirs(os.path.join(PROMPTS, "answers"), mode=0o700, exist_ok=True)
    request_path = os.path.join(PROMPTS, f"codex-{session_id}__{request_id}.json")
    answer_path = os.path.join(PROMPTS, "answers", f"{request_id}.json")
    request = {
        "v": 1,
        "kind": "approval",
        "requestId": request_id,
        "at": datetime.datetime.now(datetime.timezone.utc).isoformat(),
        "tool": event.get("tool_name") or event.get("tool") or "",
        "toolInput": event.get("tool_input") if isinstance(event.get("tool_input"), dict) else {},
    }
    write_private(request_path, json.dumps(request))
    behavior = None
    try:
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            try:
                with open(answer_path) as answer_file:
                    answer = json.load(answer_file)
                if answer.get("requestId") == request_id and answer.get("behavior") in ("allow", "deny"):
                    behavior = answer["behavior"]
                    break
            except (OSError, ValueError, AttributeError):
                pass
            time.sleep(0.2)
    finally:
        for path in (request_path, answer_path):
            try:
                os.remove(path)
            except OSError:
                pass
    if behavior:
        print(json.dumps({"hookSpecificOutput": {"hookEventName": "PermissionRequest",
                                                 "decision": {"behavior": behavior}}}))


try:
    main()
except Exception:
    pass
