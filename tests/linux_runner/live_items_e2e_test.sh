#!/usr/bin/env bash
# The live items at the end of a chat in the scene of the main window
# check: the fake agent in its tmux pane works on a prompt written 50 s
# before; the presence row counts up to "(59s)" and, a second later, shows
# the waiting mascot. The session's sub-agent header opens the sub-agent's
# transcript over the chat, and "Main task" brings the chat back where it
# was.
# Arguments: <runner> <x11 probe> <transcripts folder> <fake agent>.
set -euo pipefail

fake_agent="$4"
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

[[ -x $fake_agent ]] || fail "no fake agent at $fake_agent"

# A session whose second turn ran a sub-agent, and the sub-agent's own
# transcript beside it.
session="$(/usr/bin/python3 - "$agent_folder" "$general" <<'PY'
import datetime, json, os, sys, uuid
folder, cwd = sys.argv[1], sys.argv[2]
session = str(uuid.uuid4())
start = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=10)
def stamp(seconds):
    return (start + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
def write(path, sid, lines):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        for kind, message, seconds, extra in lines:
            entry = {"type": kind, "sessionId": sid, "uuid": str(uuid.uuid4()), "timestamp": stamp(seconds),
                     "cwd": cwd, "message": message}
            entry.update(extra)
            out.write(json.dumps(entry, separators=(",", ":")) + "\n")
lines = [("user", {"role": "user", "content": "Check the config loader"}, 0, {}),
         ("assistant", {"role": "assistant", "id": "msg_0", "model": "claude-sonnet-4-5",
                        "content": [{"type": "text", "text": "I will look at it."}]}, 2, {})]
for turn in range(1, 12):
    lines.append(("user", {"role": "user", "content": "Step %d of the review" % turn}, turn * 20, {}))
    lines.append(("assistant", {"role": "assistant", "id": "msg_%d" % turn, "model": "claude-sonnet-4-5",
                                "content": [{"type": "text", "text": "Reviewed part %d.\n\nNothing to change." % turn}]},
                  turn * 20 + 2, {}))
lines.append(("user", {"role": "user", "content": "Ask a helper to find the loader"}, 300, {}))
lines.append(("assistant", {"role": "assistant", "id": "msg_t", "model": "claude-sonnet-4-5", "content": [
    {"type": "tool_use", "id": "toolu_task", "name": "Task",
     "input": {"description": "Find the loader", "prompt": "Find the config loader", "subagent_type": "general-purpose"}}]},
    302, {}))
lines.append(("user", {"role": "user", "content": [
    {"type": "tool_result", "tool_use_id": "toolu_task", "content": [{"type": "text", "text": "In src/config.rs"}]}]},
    330, {"toolUseResult": {"agentId": "a1b2c3", "agentType": "general-purpose", "status": "completed",
                            "totalToolUseCount": 2, "totalTokens": 900,
                            "content": [{"type": "text", "text": "In src/config.rs"}]}}))
lines.append(("assistant", {"role": "assistant", "id": "msg_e", "model": "claude-sonnet-4-5",
                            "content": [{"type": "text", "text": "The helper found it in src/config.rs."}]}, 332, {}))
main = os.path.join(folder, session + ".jsonl")
write(main, session, lines)
write(os.path.join(folder, session, "subagents", "agent-a1b2c3.jsonl"), session, [
    ("user", {"role": "user", "content": "Find the config loader"}, 303, {"isSidechain": True, "agentId": "a1b2c3"}),
    ("assistant", {"role": "assistant", "id": "msg_s", "model": "claude-sonnet-4-5",
                   "content": [{"type": "text", "text": "Sub-agent answer: src/config.rs"}]}, 320,
     {"isSidechain": True, "agentId": "a1b2c3"})])
print(session)
PY
)"
transcript="$agent_folder/$session.jsonl"
placed_sessions=$((placed_sessions + 1))

# The agent runs in the tmux session the app names after the session id.
tmux new-session -d -s "vc-${session:0:8}" -x 200 -y 50 -c "$general" \
  "$(printf '%q' "$fake_agent") --transcript $(printf '%q' "$work/fake-agent.jsonl")"

# The window place of the first shown node with that name.
place_of() { read_window tree | grep -P "^[a-z ]+\t'$1'\t" | head -1 | cut -f3; }

enter_general
wait_for 60 "the list does not show \"build\" (rows: $(read_window rows | tr '\n' '|'))" shown "build"
press_until Tab 30 "New session" || fail_with_tree "Tab does not reach the list (focus: $(focused_name))"
press_until Up 5 "build" || fail_with_tree "Up from the new-session card does not reach \"build\" (focus: $(focused_name))"
press_until_holding Up 8 "Check the config" || fail_with_tree "Up does not reach the session (focus: $(focused_name))"
xdotool key --window "$window" Return
wait_for 60 "the chat shows no sub-agent header \"Find the loader\"" shown "^push button\t'Find the loader'\t"
expect_painted "Find the loader" "the sub-agent header"

# The user's next prompt, written to the transcript 50 s ago: the agent has
# worked on it since.
/usr/bin/python3 - "$transcript" "$session" "$general" <<'PY'
import datetime, json, sys, uuid
target, session, cwd = sys.argv[1:4]
stamp = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(seconds=50)).strftime(
    "%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
entry = {"type": "user", "sessionId": session, "uuid": str(uuid.uuid4()), "timestamp": stamp, "cwd": cwd,
         "message": {"role": "user", "content": "Now fix the loader"}}
with open(target, "a", encoding="utf-8") as out:
    out.write(json.dumps(entry, separators=(",", ":")) + "\n")
PY
# Each count shows for a second, and a loaded machine's reading of the tree
# can take longer: any of the last five before the minute will do.
wait_for 40 "the presence row never counted up to \"(59s)\"" shown "^label\t'[^']*\\(5[5-9]s\\)…'\t"
seen_59=$SECONDS
mascot_shown() { [[ -n $(read_window extents-of-id vessa-reaction) ]]; }
wait_for 9 "no mascot a second after \"(59s)\"" mascot_shown
shown "^label\t'[^']*\\(1m 0[0-3]s\\)…'\t" || fail_with_tree "the mascot came without a minute on the row"
echo "PASS: the presence row reads \"(59s)\" and shows the mascot $((SECONDS - seen_59)) s later"

before="$(place_of 'Find the loader')"
click_button "Find the loader" || fail_with_tree "the sub-agent header has no place on screen"
wait_for 20 "the sub-agent header opened no drill-down with \"Main task\" below" shown "^push button\t'Main task'\t"
sub_agent_reply() { read_window text-with "Sub-agent answer" | grep -q "src/config.rs"; }
wait_for 20 "the drill-down does not show the sub-agent's reply" sub_agent_reply
echo "PASS: the sub-agent header opens its transcript with \"Main task\" below"

click_button "Main task" || fail_with_tree "\"Main task\" has no place on screen"
wait_for 20 "\"Main task\" did not bring the chat back" shown "^push button\t'Find the loader'\t"
shown "^push button\t'Main task'\t" && fail_with_tree "\"Main task\" stayed after going back"
after="$(place_of 'Find the loader')"
[[ $after == "$before" ]] || fail_with_tree "the chat moved: the header was at $before, now at $after"
echo "PASS: \"Main task\" returns to the chat with the scroll kept"

stop_runner "$runner_pid"
