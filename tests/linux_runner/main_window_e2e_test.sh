#!/usr/bin/env bash
# The main window as a keyboard user meets it, through the real program on a
# private Xvfb, read over the accessibility bus and driven with xdotool: signed
# in at the local backend, this computer's General project holds agent
# transcripts 1 h, 5 h and 3 d old and a tmux session "build" on a private
# tmux server. "General" is chosen in the rail with the keyboard; the rail,
# list and divider have their widths; the list reads newest first from the
# bottom under its age dividers; Enter on "build" attaches one tmux client;
# at 700 wide the detail page shows that same client, and back at 1280 the
# list keeps its place.
set -euo pipefail

binary="$1"
probe="$2"
transcripts="$3/claude-code"
here="$(dirname "${BASH_SOURCE[0]}")"
a11y_probe="$here/a11y_probe.py"
window_probe="$here/main_window_probe.py"
# shellcheck source=display_session.sh
source "$here/display_session.sh"

require_tool xdotool
require_tool tmux
require_accessibility_bindings
[[ -d $transcripts ]] || {
  echo "SKIP: no recorded transcripts in $3" >&2
  exit "$skip_status"
}
on_private_bus "${BASH_SOURCE[0]}" "$@"
start_xvfb
start_accessibility
# shellcheck source=sign_in_steps.sh
source "$here/sign_in_steps.sh"
start_keyring "main-window-test"

# This computer's commands run as a user's would, in this home with sh, and
# reach only the private tmux server.
export SHELL=/bin/sh TMUX_TMPDIR="$work/tmux"
unset TMUX CLAUDE_CONFIG_DIR CODEX_HOME GROK_HOME AGY_ROOT PI_CODING_AGENT_DIR PI_CODING_AGENT_SESSION_DIR
mkdir -p "$TMUX_TMPDIR"
stop_tmux() { tmux kill-server 2>/dev/null || true; }
trap 'stop_tmux; stop_backend; cleanup' EXIT

# The General project's folder as the program creates it; the agent keeps
# its transcripts under the folder's path with "/" and "." turned into "-".
mkdir -p "$HOME/VessaLink/General"
general="$(cd "$HOME/VessaLink/General" && pwd -P)"
agent_folder="$HOME/.claude/projects/$(tr '/.' '--' <<<"$general")"
mkdir -p "$agent_folder"

# place_transcript <fixture> <age in seconds>: the recorded session as if its
# last line was written that long ago in the General folder; its id is the
# one the agent recorded inside it.
place_transcript() {
  /usr/bin/python3 - "$transcripts/$1" "$agent_folder" "$general" "$2" <<'PY'
import datetime, json, os, re, sys, time
source, folder, cwd, age = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
text = open(source, encoding="utf-8").read()
stamp = re.compile(r'"timestamp":"([0-9T:.\-]+)Z"')
parse = lambda value: datetime.datetime.fromisoformat(value).replace(tzinfo=datetime.timezone.utc)
last = max(parse(found) for found in stamp.findall(text))
shift = datetime.datetime.fromtimestamp(time.time() - age, datetime.timezone.utc) - last
moved = lambda match: '"timestamp":"%sZ"' % (parse(match.group(1)) + shift).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3]
text = stamp.sub(moved, text)
text = re.sub(r'"cwd":"[^"]*"', lambda _: '"cwd":' + json.dumps(cwd), text)
session = re.search(r'"sessionId":"([0-9a-f-]{36})"', text).group(1)
target = os.path.join(folder, session + ".jsonl")
open(target, "w", encoding="utf-8").write(text)
os.utime(target, (time.time() - age, time.time() - age))
PY
}
place_transcript marot__spotter__short.jsonl $((60 * 60))
place_transcript marot__spotter__tool_heavy.jsonl $((5 * 60 * 60))
place_transcript codemie-ai__codemie-code__session-9eda1058.jsonl $((3 * 24 * 60 * 60))

tmux new-session -d -s build -x 200 -y 50 -c "$general"
clients() { tmux list-clients -t '=build' 2>/dev/null | wc -l; }
# A re-attach would end one client and start another: its tty and start time tell.
client_id() { tmux list-clients -t '=build' -F '#{client_tty} #{client_created}' 2>/dev/null || true; }

mkdir -p "$XDG_CONFIG_HOME/vessalink"
printf '[window]\nwidth=1280\nheight=800\nmaximized=false\nhas_position=true\nx=0\ny=0\n' \
  >"$XDG_CONFIG_HOME/vessalink/window.ini"

# Every failure leaves what the window showed in the log.
show_tree() { "$window_probe" tree >"$work/accessible-tree.log" 2>&1 || true; }
fail_with_tree() {
  show_tree
  fail "$@"
}

# wait_for <seconds> <what> <command...>: polls the command every 200 ms.
wait_for() {
  local limit="$1" what="$2" deadline
  shift 2
  deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || fail_with_tree "$what"
    sleep 0.2
  done
}

# What the probe prints, read whole: a reader that stops early would break
# the probe's pipe.
read_window() { "$window_probe" "$1" 2>/dev/null || true; }
focused_name() { local focused; focused="$(read_window focused)"; printf '%s' "${focused#*$'\t'}"; }
focus_starts_with() { [[ $(focused_name) == "$1"* ]]; }

# press_until <key> <limit> <name prefix>: presses the key until the focused
# widget's name starts with the prefix.
press_until() {
  local key="$1" limit="$2" prefix="$3" _
  for _ in $(seq "$limit"); do
    focus_starts_with "$prefix" && return 0
    xdotool key --window "$window" "$key"
    sleep 0.3
  done
  focus_starts_with "$prefix"
}

launch_runner app
window="$(main_window)"
started=$SECONDS
wait_text_or_restart app "Sign in to Vessa Link" "a new user saw no sign-in form"
email="main.window@example.com"
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool type --delay 15 "$email"
xdotool key Return
"$a11y_probe" wait-text "Enter code" 20000 || fail_with_tree "sending the code did not lead to the code step"
xdotool type --delay 15 "$(newest_code_for "$email")"
signed_in=$SECONDS

# The General project appears once this computer's host is registered and
# reached; the log's timestamps show where a slow start spends its time.
"$a11y_probe" wait-text "General" 120000 ||
  fail_with_tree "no General project in the rail within 120 s"
echo "the General project showed $((SECONDS - signed_in)) s after the code ($((SECONDS - started)) s after the start)"

# Into the rail with Tab, to General with the arrows, chosen with Enter.
press_until Tab 30 "General" || press_until Down 20 "General" || press_until Up 20 "General" ||
  fail_with_tree "the keyboard does not reach the General tile (focus: $(focused_name))"
xdotool key --window "$window" Return

expected_rows="$(printf '%s\n' "New session" "In 2 hours · 2 sessions" "Past day · 3 sessions" "Past week · 4 sessions")"
list_reads_in_order() {
  local shown
  shown="$(grep -E '^(New session|In 2 hours|Past |Older)' <<<"$(read_window rows)" || true)"
  [[ $shown == "$expected_rows" ]]
}
# "build" counts with the newest: its last activity is now.
wait_for 60 "the list does not read the new-session card and the three dividers bottom-up" list_reads_in_order
echo "PASS: General chosen by keyboard; bottom-up the list reads the new-session card and the dividers"

panes_are() { [[ $(read_window panes) == "$(printf 'rail 90\nlist 320\ndivider 8')" ]]; }
wait_for 10 "rail, list and divider are not 90, 320 and 8 wide" panes_are
echo "PASS: rail 90, list 320, divider 8"

# Tab into the list at its new-session card, Up to the newest row, "build"
# (its activity is now); Enter attaches it.
press_until Tab 30 "New session" || fail_with_tree "Tab does not reach the list (focus: $(focused_name))"
press_until Up 5 "build" || fail_with_tree "Up from the new-session card does not reach \"build\" (focus: $(focused_name))"
xdotool key --window "$window" Return
one_client() { [[ $(clients) == 1 ]]; }
wait_for 30 "Enter on \"build\" attached no tmux client" one_client
row_attached() { grep -qx "build, 1 window · attached" <<<"$(read_window rows)"; }
wait_for 20 "the \"build\" row does not read \"1 window · attached\"" row_attached
focus_starts_with "build" || fail_with_tree "after Enter the focus left the \"build\" row (focus: $(focused_name))"
attached_client="$(client_id)"
echo "PASS: Enter on \"build\" attaches one client and the row reads \"1 window · attached\""

rows_before="$(read_window placed-rows)"
xdotool windowsize --sync "$window" 700 800
# detail_shown <window width>: the detail's title lies within the window,
# not scrolled off beside it.
detail_shown() {
  awk -F'\t' -v width="$1" -v title="'build'" '
    $1 == "label" && $2 == title { split($3, box, " "); if (box[1] >= 0 && box[1] < width) found = 1 }
    END { exit !found }' <<<"$(read_window tree)"
}
wait_for 20 "at 700 wide the detail page does not show \"build\"" detail_shown 700
same_client() { [[ $(client_id) == "$attached_client" ]]; }
sleep 1
same_client || fail_with_tree "at 700 wide \"build\" has other clients: $(client_id), before: $attached_client"
echo "PASS: at 700 wide the detail page shows \"build\" with the same client"

xdotool windowsize --sync "$window" 1280 800
# The same rows at the same heights: neither scrolled nor rebuilt elsewhere.
list_back() { [[ $(read_window placed-rows) == "$rows_before" ]]; }
wait_for 20 "back at 1280 the list is not where it was" list_back
detail_shown 1280 || fail_with_tree "back at 1280 the detail no longer shows \"build\""
focus_starts_with "build" || fail_with_tree "back at 1280 the focus left the \"build\" row (focus: $(focused_name))"
same_client || fail_with_tree "back at 1280 \"build\" has other clients: $(client_id), before: $attached_client"
echo "PASS: back at 1280 the list keeps its scroll, the focus and the selection"

stop_runner "$runner_pid"
