#!/usr/bin/env bash
# A reply's python block in the scene of the main window check: a session
# whose reply holds a python block opens from the keyboard, the block reads
# "python" with a "Copy code" button, and a click on the button puts the
# code on the clipboard and says "Copied".
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

# The short recorded session cut after its first reply, whose text becomes a
# reply with a python block; placed as the newest transcript.
code=$'def greet(name):\n    return f"Hello, {name}!"'
mkdir -p "$work/python_reply"
/usr/bin/python3 - "$transcripts/marot__spotter__short.jsonl" "$work/python_reply/reply.jsonl" "$code" <<'PY'
import json, sys, uuid
source, target, code = sys.argv[1], sys.argv[2], sys.argv[3]
session = str(uuid.uuid4())
kept = []
for line in open(source, encoding="utf-8"):
    entry = json.loads(line)
    if "sessionId" in entry:
        entry["sessionId"] = session
    content = entry.get("message", {}).get("content")
    if entry.get("type") == "assistant" and isinstance(content, list) and content and content[0].get("type") == "text":
        content[0]["text"] = "Here it is:\n\n```python\n" + code + "\n```\n\nRun it with any name."
        kept.append(entry)
        break
    kept.append(entry)
with open(target, "w", encoding="utf-8") as out:
    for entry in kept:
        out.write(json.dumps(entry, separators=(",", ":")) + "\n")
PY
transcripts="$work/python_reply" place_transcript reply.jsonl $((30 * 60))

enter_general
five_rows() { [[ $(read_window rows | grep -cvE '^(New session|In 2 hours|Past |Older|Pinned · )') == 5 ]]; }
wait_for 60 "the list does not show \"build\" and the four transcripts (rows: $(read_window rows | tr '\n' '|'))" five_rows

# Bottom up: "build", then the newest transcript, the one with the block.
press_until Tab 30 "New session" || fail_with_tree "Tab does not reach the list (focus: $(focused_name))"
press_until Up 5 "build" || fail_with_tree "Up from the new-session card does not reach \"build\" (focus: $(focused_name))"
xdotool key --window "$window" Up
sleep 0.3
xdotool key --window "$window" Return
wait_for 60 "the reply's block shows no \"python\" label" shown "^label\t'python'\t"
wait_for 10 "the reply's block has no \"Copy code\" button" shown "^push button\t'Copy code'\t"
expect_painted "python" "the code block's language label"
echo "PASS: the python block reads \"python\" with a \"Copy code\" button"

read -r x y width height <<<"$(read_window tree | grep -P "^push button\t'Copy code'\t" | head -1 | cut -f3)"
[[ -n $x && -n $height ]] || fail_with_tree "the \"Copy code\" button has no place on screen"
xdotool mousemove --sync $((x + width / 2)) $((y + height / 2)) click 1
copied() { [[ $(read_window clipboard) == "$code" ]]; }
wait_for 10 "the button copies \"$(read_window clipboard)\", not the block's code" copied
wait_for 10 "no \"Copied\" confirmation shows" shown "^alert\t'Copied "
echo "PASS: \"Copy code\" copies the code and says \"Copied\""

stop_runner "$runner_pid"
