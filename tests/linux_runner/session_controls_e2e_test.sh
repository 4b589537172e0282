#!/usr/bin/env bash
# The usage footer in the scene of the main window check: a Claude session
# whose agent runs in its tmux pane (the fake agent) and which started a
# background `sleep` holding its task output file. Tab reaches the model
# pill, Enter opens "Model & thinking", and Apply restarts the agent with
# the new effort; the tasks pill opens "Subagents and running tasks", and
# Stop ends the `sleep`. The running task keeps the session working, so the
# switch asks first.
# Arguments: <runner> <x11 probe> <transcripts folder> <fake agent>.
set -euo pipefail

fake_agent="$4"
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

[[ -x $fake_agent ]] || fail "no fake agent at $fake_agent"

# The background task: a sleep holding its output file in a tasks folder.
tasks="$work/claude-tmp/tasks"
mkdir -p "$tasks"
output="$tasks/bash_7.output"
: >"$output"
# Their output goes nowhere: a test runner waits for every holder of its pipe.
sleep 600 <"$output" >/dev/null 2>&1 &
sleeper=$!
sleep 600 </dev/null >/dev/null 2>&1 &
bystander=$!

mkdir -p "$work/controls"
session="$(/usr/bin/python3 - "$work/controls" "$output" <<'PY'
import datetime, json, os, sys, uuid
target, output = sys.argv[1], sys.argv[2]
session = str(uuid.uuid4())
start = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=1)
def line(kind, message, seconds):
    stamp = (start + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
    return {"type": kind, "sessionId": session, "uuid": str(uuid.uuid4()), "timestamp": stamp, "cwd": "/",
            "message": message}
lines = [line("user", {"role": "user", "content": "Wait in the background."}, 0),
         line("assistant", {"role": "assistant", "id": "msg_1", "model": "claude-sonnet-4-5",
                            "content": [{"type": "tool_use", "id": "toolu_bg", "name": "Bash",
                                         "input": {"command": "sleep 600", "run_in_background": True,
                                                   "description": "Wait a while"}}]}, 1),
         line("user", {"role": "user", "content": [{"type": "tool_result", "tool_use_id": "toolu_bg",
                                                    "content": "Command running in background with ID: bash_7. "
                                                               "Output is being written to: " + output}]}, 2),
         line("assistant", {"role": "assistant", "id": "msg_2", "model": "claude-sonnet-4-5",
                            "content": [{"type": "text", "text": "Waiting in the background."}]}, 3)]
with open(os.path.join(target, "controls.jsonl"), "w", encoding="utf-8") as out:
    for entry in lines:
        out.write(json.dumps(entry, separators=(",", ":")) + "\n")
print(session)
PY
)"
transcripts="$work/controls" place_transcript controls.jsonl 60

# The agent's pane, and the CLI the app restarts it with.
mkdir -p "$HOME/.vessalink/bin"
ln -sf "$fake_agent" "$HOME/.vessalink/bin/claude"
starts="$HOME/fake-claude.jsonl"
tmux kill-session -t "vc-${session:0:8}" 2>/dev/null || true
tmux new-session -d -s "vc-${session:0:8}" -x 200 -y 50 -c "$general" "$(printf '%q' "$HOME/.vessalink/bin/claude")"


enter_general
open_listed_session "Wait in the background" "Wait in"

pill_shown() { [[ -n $(read_window extents-of-id usage-footer-model) ]]; }
wait_for 60 "the chat shows no model pill" pill_shown
click_id chat-composer-field || fail_with_tree "the composer field has no place on screen"
press_until Tab 12 "Claude Sonnet" || fail_with_tree "Tab does not reach the model pill (focus: $(focused_name))"
xdotool key --window "$window" Return
wait_for 10 "Enter does not open \"Model & thinking\"" shown "Model & thinking"
expect_painted "Model & thinking" "the model sheet"
click_id switch-chip-max || fail_with_tree "the sheet offers no Max thinking"
sleep 0.5
click_id switch-sheet-apply || fail_with_tree "the sheet has no Apply"
# The running background task keeps the session working: the switch asks.
"$a11y_probe" wait-text "Switch anyway" 10000 || fail_with_tree "a switch while the agent works does not ask first"
"$window_probe" press "Switch anyway" >/dev/null || fail_with_tree "\"Switch anyway\" cannot be pressed"
if "$a11y_probe" wait-text "Continue" 5000; then
  "$window_probe" press "Continue" >/dev/null || fail_with_tree "the tmux question's Continue cannot be pressed"
fi
restarted() { grep -q '"--effort","max"' "$starts" 2>/dev/null; }
wait_for 60 "Apply did not restart the agent with the new effort (starts: $(tr '\n' ' ' <"$starts" 2>/dev/null))" restarted
echo "PASS: Tab reaches the model pill, Enter opens \"Model & thinking\", and Apply restarts the agent"

tasks_pill() { [[ -n $(read_window extents-of-id usage-footer-tasks) ]]; }
wait_for 30 "the footer shows no running tasks" tasks_pill
click_id usage-footer-tasks || fail_with_tree "the tasks pill has no place on screen"
wait_for 10 "the tasks pill does not open \"Subagents and running tasks\"" shown "Subagents and running tasks"
click_id running-task-stop || fail_with_tree "the sheet offers no Stop"
sleep_gone() { ! kill -0 "$sleeper" 2>/dev/null; }
wait_for 20 "Stop did not end the sleep" sleep_gone
kill -0 "$bystander" 2>/dev/null || fail "Stop ended another process"
wait_for 10 "the sheet does not say the task stopped" shown "Stopped"
echo "PASS: the tasks pill opens \"Subagents and running tasks\", and Stop ends the sleep and nothing else"

kill "$bystander" 2>/dev/null || true
stop_runner "$runner_pid"
