#!/usr/bin/env python3
# Turns on Codex's hooks in its configuration home (CODEX_HOME, else
# ~/.codex) so that the hooks in hooks.json run, and reports {"ok": true}.
import json, os, re, stat

home = os.environ.get("CODEX_HOME") or os.path.expanduser("~/.codex")
config = os.path.join(home, "config.toml")
try:
    os.makedirs(home, mode=0o700, exist_ok=True)
    if os.path.islink(config):
        raise OSError("refusing a symbolic link at " + config)
    text = open(config).read() if os.path.exists(config) else ""
    if not re.search(r"^\s*codex_hooks\s*=\s*true\s*$", text, re.M):
        if re.search(r"^\s*\[features\]\s*$", text, re.M):
            text = re.sub(r"^(\s*\[features\]\s*)$", r"\1\ncodex_hooks = true", text, count=1, flags=re.M)
        else:
            text = text + ("" if text.endswith("\n") or not text else "\n") + "[features]\ncodex_hooks = true\n"
        mode = stat.S_IMODE(os.stat(config).st_mode) if os.path.exists(config) else 0o600
        tmp = f"{config}.tmp.{os.getpid()}"
        old = os.umask(0o177)
        try:
            with open(tmp, "w") as out:
                out.write(text)
        finally:
            os.umask(old)
        os.chmod(tmp, mode)
        os.replace(tmp, config)
    print(json.dumps({"ok": True}))
except Exception as error:
    print(json.dumps({"ok": False, "error": str(error)}))
