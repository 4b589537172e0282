#!/usr/bin/env bash
# A turn's tool card and question card in the scene of the main window
# check: the agent ran `echo hi` and now asks which colour, showing that
# menu in its tmux pane (the fake agent, logging the keys it takes). Enter on
# the shell call's card opens its body, which reads "$ echo hi" and the
# output; clicking the question's third option makes the agent take Down,
# Down, Enter.
# Arguments: <runner> <x11 probe> <transcripts folder> <fake agent>.
set -euo pipefail

fake_agent="$4"
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

[[ -x $fake_agent ]] || fail "no fake agent at $fake_agent"

# The session as its transcript stands while the agent waits on the
# question: the shell call answered, the question call open.
mkdir -p "$work/questions"
session="$(/usr/bin/python3 - "$work/questions" <<'PY'
import datetime, json, os, sys, uuid
target = sys.argv[1]
session = str(uuid.uuid4())
start = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=2)
lines = []
def line(kind, message, seconds):
    stamp = (start + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
    lines.append({"type": kind, "sessionId": session, "uuid": str(uuid.uuid4()), "timestamp": stamp,
                  "cwd": "/", "message": message})
line("user", {"role": "user", "content": "Say hi in the shell, then ask me for a colour."}, 0)
line("assistant", {"role": "assistant", "id": "msg_1", "model": "claude-sonnet-4-5", "content": [
    {"type": "tool_use", "id": "toolu_echo", "name": "Bash", "input": {"command": "echo hi", "description": "Say hi"}}]}, 2)
line("user", {"role": "user", "content": [
    {"type": "tool_result", "tool_use_id": "toolu_echo", "content": "hi", "is_error": False}]}, 3)
line("assistant", {"role": "assistant", "id": "msg_2", "model": "claude-sonnet-4-5", "content": [
    {"type": "tool_use", "id": "toolu_ask", "name": "AskUserQuestion", "input": {"questions": [
        {"question": "Which colour?", "header": "Colour", "multiSelect": False,
         "options": [{"label": "Red", "description": "Warm"}, {"label": "Green"}, {"label": "Blue"}]}]}}]}, 5)
with open(os.path.join(target, "question.jsonl"), "w", encoding="utf-8") as out:
    for entry in lines:
        out.write(json.dumps(entry, separators=(",", ":")) + "\n")
print(session)
PY
)"
transcripts="$work/questions" place_transcript question.jsonl 60

# The agent's pane: the tmux session the app names after the session id,
# the fake agent showing the question as a three-option menu.
keys_log="$work/fake-agent-keys.jsonl"
tmux new-session -d -s "vc-${session:0:8}" -x 200 -y 50 -c "$general" \
  "$(printf '%q' "$fake_agent") --transcript $(printf '%q' "$keys_log") --menu --menu-title 'Which colour?' --menu-options Red,Green,Blue"

enter_general
wait_for 60 "the list does not show \"build\" (rows: $(read_window rows | tr '\n' '|'))" shown "build"
press_until Tab 30 "New session" || fail_with_tree "Tab does not reach the list (focus: $(focused_name))"
press_until Up 5 "build" || fail_with_tree "Up from the new-session card does not reach \"build\" (focus: $(focused_name))"
press_until_holding Up 8 "Say hi" || fail_with_tree "Up does not reach the asking session (focus: $(focused_name))"
xdotool key --window "$window" Return

# The card's header reads the call's title; its open body reads the command
# line and the output.
holds_line() { read_window tree | grep -qF -- "$1"; }
card_shown() { holds_line $'push button\t\'Say hi\'\t'; }
wait_for 60 "the shell call's card \"Say hi\" is not shown" card_shown
echo "PASS: the shell call's card shows its title"

focus_is() { [[ $(focused_name) == "$1" ]]; }
press_until_true Tab 80 focus_is "Say hi" || fail_with_tree "Tab does not reach the shell call's card (focus: $(focused_name))"
xdotool key --window "$window" Return
body_open() { holds_line $'text\t\'$ echo hi\'\t' && holds_line $'text\t\'hi\'\t'; }
wait_for 10 "Enter on the card opens no body reading \"\$ echo hi\" and \"hi\"" body_open
echo "PASS: Enter opens the card's body, which reads \"\$ echo hi\" and its output"

wait_for 60 "the question card shows no option \"Blue\" to answer" shown "^push button\t'Blue'\t"
expect_painted "Blue" "the question card's option"
click_button Blue || fail_with_tree "the option \"Blue\" has no place on screen"
keys_taken() { /usr/bin/python3 - "$keys_log" 2>/dev/null <<'PY'
import json, sys
keys = [json.loads(l).get("key") for l in open(sys.argv[1]) if '"menu_key"' in l]
sys.exit(0 if keys == ["Down", "Down", "Enter"] else 1)
PY
}
wait_for 20 "the agent did not take Down, Down, Enter (it logged: $(grep -o '"key":"[A-Za-z]*"' "$keys_log" | tr '\n' ' '))" keys_taken
echo "PASS: clicking the third option answers the agent's menu with Down, Down, Enter"

stop_runner "$runner_pid"
