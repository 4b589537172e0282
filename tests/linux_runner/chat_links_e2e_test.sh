#!/usr/bin/env bash
# Links in a reply, in the scene of the main window check: the oldest
# recorded session's last reply ends with a web address and a file path.
# Clicking the address hands it to the desktop's browser (a recording one of
# this test's own); resting on the path offers "Open in sheet" and opens
# nothing by itself.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

web_address="https://docs.example.org/vessa-links-check"
path_text="~/proj/notes.md"
added="Docs at $web_address and notes in $path_text for later."

# The desktop's browser writes down in $received the address it was given.
install_recording_browser

# The reply the session opens at gets a last paragraph with both links.
/usr/bin/python3 - "$agent_folder" "$added" <<'PY'
import glob, json, os, sys
folder, added = sys.argv[1], sys.argv[2]
for path in glob.glob(os.path.join(folder, "*.jsonl")):
    lines = open(path, encoding="utf-8").read().splitlines()
    changed = False
    for index, line in enumerate(lines):
        if "exceptional maturity" not in line:
            continue
        record = json.loads(line)
        for part in record.get("message", {}).get("content", []):
            if isinstance(part, dict) and part.get("type") == "text" and "exceptional maturity" in part["text"]:
                part["text"] += "\n\n" + added
                changed = True
        lines[index] = json.dumps(record, ensure_ascii=False, separators=(",", ":"))
    if changed:
        stat = os.stat(path)
        open(path, "w", encoding="utf-8").write("\n".join(lines) + "\n")
        os.utime(path, (stat.st_atime, stat.st_mtime))
PY

reply_shown() { read_window text-with "$web_address" | grep -q "$path_text"; }

enter_general
open_oldest_session
wait_for 60 "the detail pane does not show the reply with its links" reply_shown
expect_painted "$web_address" "the reply with its links"

# Just right of a link's first character, inside its text.
link_at() {
  local x y
  read -r x y <<<"$(read_window char-at "$web_address" "$1")"
  [[ -n $x ]] || return 1
  echo "$((x + 3)) $y"
}

read -r path_x path_y <<<"$(link_at "$path_text")" || fail_with_tree "the path has no place on screen"
xdotool mousemove --sync "$path_x" "$path_y"
sleep 0.6
"$a11y_probe" wait-text "Open in sheet" 5000 || fail_with_tree "resting 600 ms on the path offers no \"Open in sheet\""
[[ ! -s $received ]] || fail "resting on a link opened $(cat "$received")"
echo "PASS: resting on a path link offers \"Open in sheet\" and opens nothing"
xdotool key Escape
sleep 0.5

read -r web_x web_y <<<"$(link_at "docs.example.org")" || fail_with_tree "the web address has no place on screen"
xdotool mousemove --sync "$web_x" "$web_y" click 1
opened() { [[ -s $received ]] && grep -qxF "$web_address" "$received"; }
wait_for 20 "clicking the web address did not reach the desktop's browser (got: $(cat "$received" 2>/dev/null))" opened
echo "PASS: clicking a web address opens it in the desktop's browser"

stop_runner "$runner_pid"
