# Claude Code hook: with "pre" it leaves the pending AskUserQuestion where the
# application shows it; with "post" or "clear" it removes it.
import datetime, json, os, re, sys

PROMPTS = os.path.expanduser("~/.vessalink/prompts")


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "clear"
    event = json.load(sys.stdin)
    if not isinstance(event, dict):
        return
    session_id = re.sub(r"[^A-Za-z0-9_-]", "", str(event.get("session_id") or ""))
    if not session_id:
        return
    # Every folder it makes, ~/.vessalink included, is the user's alone.
    os.umask(0o077)
    os.makedirs(PROMPTS, mode=0o700, exist_ok=True)
    if mode != "pre":
        for name in os.listdir(PROMPTS):
            if name == f"claude-{session_id}.json" or name.startswith(f"claude-{session_id}__"):
                try:
                    os.remove(os.path.join(PROMPTS, name))
                except OSError:
                    pass
        return
    tool_input = event.get("tool_input") if isinstance(event.get("tool_input"), dict) else {}
    questions = []
    for question in tool_input.get("questions") or []:
        if not isinstance(question, dict):
            continue
        options = []
        for option in question.get("options") or []:
            if isinstance(option, dict) and isinstance(option.get("label"), str):
                entry = {"label": option["label"]}
                if isinstance(option.get("description"), str):
                    entry["description"] = option["description"]
                options.append(entry)
        questions.append({"question": str(question.get("question") or ""), "options": options})
    if not questions:
        return
    record = {"v": 1, "kind": "question", "questions": questions,
              "at": datetime.datetime.now(datetime.timezone.utc).isoformat()}
    path = os.path.join(PROMPTS, f"claude-{session_id}.json")
    tmp = f"{path}.tmp.{os.getpid()}"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
    with os.fdopen(fd, "w") as out:
        out.write(json.dumps(record))
    os.replace(tmp, path)


try:
    main()
except Exception:
    pass
