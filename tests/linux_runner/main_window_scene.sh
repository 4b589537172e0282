# shellcheck shell=bash
# Sourced by the main window's end-to-end checks, with the test's own
# arguments: <runner> <x11 probe> <transcripts folder>. Sets up the scene on
# a private Xvfb and session bus: signed in at the local backend, this
# computer's General project holds agent transcripts 1 h, 5 h and 3 d old
# and a tmux session "build" on a private tmux server; a check may place a
# recorded Codex rollout there too (`place_codex_rollout`). `enter_general`
# starts the program, signs in and chooses General in the rail by keyboard.

binary="$1"
probe="$2"
transcripts="$3/claude-code"
codex_rollouts="$3/codex"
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
# The check that sourced this file runs again on the private bus.
on_private_bus "${BASH_SOURCE[1]}" "$@"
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
# place_claude_exchange <name> <age in seconds> <prompt> <reply>: a Claude
# session of one prompt and its reply, placed as place_transcript does;
# prints its session id.
place_claude_exchange() {
  local session
  mkdir -p "$work/$1"
  session="$(/usr/bin/python3 - "$work/$1/$1.jsonl" "$3" "$4" <<'PY'
import datetime, json, sys, uuid
target, prompt, reply = sys.argv[1:4]
session = str(uuid.uuid4())
start = datetime.datetime.now(datetime.timezone.utc)
def line(kind, message, seconds):
    stamp = (start + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
    return {"type": kind, "sessionId": session, "uuid": str(uuid.uuid4()), "timestamp": stamp, "cwd": "/",
            "message": message}
lines = [line("user", {"role": "user", "content": prompt}, 0),
         line("assistant", {"role": "assistant", "id": "msg_1", "model": "claude-sonnet-4-5",
                            "content": [{"type": "text", "text": reply}]}, 2)]
with open(target, "w", encoding="utf-8") as out:
    for entry in lines:
        out.write(json.dumps(entry, separators=(",", ":")) + "\n")
print(session)
PY
)"
  transcripts="$work/$1" place_transcript "$1.jsonl" "$2"
  printf '%s\n' "$session"
}

place_transcript marot__spotter__short.jsonl $((60 * 60))
place_transcript marot__spotter__tool_heavy.jsonl $((5 * 60 * 60))
place_transcript codemie-ai__codemie-code__session-9eda1058.jsonl $((3 * 24 * 60 * 60))
# Sessions the list shows besides "build".
placed_sessions=3

# place_codex_rollout <fixture> <age in seconds> <title>: the recorded
# rollout as if its last line was written that long ago by Codex in the
# General folder, under the day folder and file name Codex gives it (its
# start in local time), and its thread in Codex's thread database under the
# title. Sets $codex_rollout to the placed file.
place_codex_rollout() {
  codex_rollout="$(/usr/bin/python3 - "$codex_rollouts/$1" "$HOME/.codex" "$general" "$2" "$3" <<'PY'
import datetime, json, os, re, sqlite3, sys, time
source, home, cwd, age, title = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
sessions = os.path.join(home, "sessions")
text = open(source, encoding="utf-8").read()
stamp = re.compile(r'"timestamp":"([0-9T:.\-]+)Z"')
parse = lambda value: datetime.datetime.fromisoformat(value).replace(tzinfo=datetime.timezone.utc)
stamps = [parse(found) for found in stamp.findall(text)]
shift = datetime.datetime.fromtimestamp(time.time() - age, datetime.timezone.utc) - max(stamps)
moved = lambda match: '"timestamp":"%sZ"' % (parse(match.group(1)) + shift).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3]
text = stamp.sub(moved, text)
text = re.sub(r'"cwd":"[^"]*"', lambda _: '"cwd":' + json.dumps(cwd), text)
meta = json.loads(text.split("\n", 1)[0])
started = (min(stamps) + shift).astimezone()
folder = os.path.join(sessions, started.strftime("%Y/%m/%d"))
os.makedirs(folder, exist_ok=True)
target = os.path.join(folder, "rollout-%s-%s.jsonl" % (started.strftime("%Y-%m-%dT%H-%M-%S"), meta["payload"]["id"]))
open(target, "w", encoding="utf-8").write(text)
written = time.time() - age
os.utime(target, (written, written))
database = sqlite3.connect(os.path.join(home, "state_5.sqlite"))
database.execute("CREATE TABLE IF NOT EXISTS threads (id TEXT PRIMARY KEY, rollout_path TEXT, source TEXT, name TEXT,"
                 " title TEXT, first_user_message TEXT, updated_at_ms INTEGER, updated_at INTEGER, cwd TEXT)")
database.execute("INSERT INTO threads VALUES (?, ?, 'cli', '', ?, ?, ?, ?, ?)",
                 (meta["payload"]["id"], target, title, title, int(written * 1000), int(written), cwd))
database.commit()
print(target)
PY
)"
  placed_sessions=$((placed_sessions + 1))
}

# append_codex_turn <prompt> <reply>: a turn Codex writes now at the end of
# the placed rollout, in its own lines.
append_codex_turn() {
  /usr/bin/python3 - "$codex_rollout" "$general" "$1" "$2" <<'PY'
import datetime, json, sys
target, cwd, prompt, reply = sys.argv[1:5]
now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
rows = [
    {"type": "response_item", "payload": {"type": "message", "role": "user",
                                          "content": [{"type": "input_text", "text": prompt}]}},
    {"type": "event_msg", "payload": {"type": "user_message", "message": prompt, "images": []}},
    {"type": "turn_context", "payload": {"cwd": cwd, "approval_policy": "never", "model": "gpt-5-codex"}},
    {"type": "event_msg", "payload": {"type": "agent_message", "message": reply}},
    {"type": "response_item", "payload": {"type": "message", "role": "assistant",
                                          "content": [{"type": "output_text", "text": reply}]}},
]
with open(target, "a", encoding="utf-8") as out:
    for row in rows:
        out.write(json.dumps({"timestamp": now, **row}, separators=(",", ":")) + "\n")
PY
}

# install_recording_browser: the desktop's browser for http(s) becomes one
# that writes down each address it is given in $received.
install_recording_browser() {
  received="$work/browser-received"
  local handler="$work/recording-browser.sh"
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' "$received" >"$handler"
  chmod 700 "$handler"
  mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
  printf '[Desktop Entry]\nType=Application\nName=Recording browser\nExec=%s %%u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n' \
    "$handler" >"$XDG_DATA_HOME/applications/recording-browser.desktop"
  printf '[Default Applications]\nx-scheme-handler/https=recording-browser.desktop\nx-scheme-handler/http=recording-browser.desktop\n' \
    >"$XDG_CONFIG_HOME/mimeapps.list"
}

# install_screen_broker: this computer's screen broker, a stand-in whose
# `status` says screen recording is allowed and nothing is always on, so each
# session's grant decides. Without a broker the chat shows no "Screen" pill.
install_screen_broker() {
  mkdir -p "$HOME/.vessalink/bin"
  cat >"$HOME/.vessalink/bin/vessalink-host" <<'SH'
#!/bin/sh
[ "$1" = status ] || exit 2
printf '%s\n' '{"enabled":false,"running":true,"grantCount":0,"permissions":{"screenRecording":true}}'
SH
  chmod 700 "$HOME/.vessalink/bin/vessalink-host"
}

# start_chooser_portal: the check's own file chooser portal on the private
# bus, which answers the next pick with the file given to `choose`, once;
# only this program picks files through it. Its log is $work/portal.log.
start_chooser_portal() {
  choice="$work/portal-choice"
  "$here/file_chooser_portal.py" "$choice" "$work/portal.log" &
  started_pids+=("$!")
  wait_for 10 "the file chooser portal did not take its name" owns_portal_name
  export GTK_USE_PORTAL=1
}
choose() { printf '%s\n' "$1" >"$choice"; }
owns_portal_name() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.portal.Desktop 2>/dev/null | grep -q true
}

tmux new-session -d -s build -x 200 -y 50 -c "$general"

mkdir -p "$XDG_CONFIG_HOME/vessalink"
printf '[window]\nwidth=1280\nheight=800\nmaximized=false\nhas_position=true\nx=0\ny=0\n' \
  >"$XDG_CONFIG_HOME/vessalink/window.ini"

# Every failure leaves what the window showed in the log.
show_tree() { "$window_probe" tree >"$work/accessible-tree.log" 2>&1 || true; }
fail_with_tree() {
  show_tree
  fail "$@"
}

# wait_for <seconds> <what> <command...>: polls the command every 200 ms;
# a caller may name its own failure step in wait_failure.
# With wait_context=<function> the failure adds what that function reads at
# the moment of failure, e.g. wait_context=bar_now for the app bar.
wait_for() {
  local limit="$1" what="$2" deadline
  shift 2
  deadline=$((SECONDS + limit))
  until "$@"; do
    if ((SECONDS >= deadline)); then
      [[ -n ${wait_context:-} ]] && what="$what (reads: $("$wait_context"))"
      "${wait_failure:-fail_with_tree}" "$what"
    fi
    sleep 0.2
  done
}
bar_now() { read_window breadcrumb | tr '\n' '|'; }

# What the probe prints, read whole: a reader that stops early would break
# the probe's pipe.
read_window() { "$window_probe" "$@" 2>/dev/null || true; }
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

# Whether a shown node of the window matches the pattern.
shown() { read_window tree | grep -qP "$1"; }
focus_holds() { [[ $(focused_name) == *"$1"* ]]; }
# press_until_true <key> <limit> <check> <argument>: presses the key until
# the check holds for the argument.
press_until_true() {
  local key="$1" limit="$2" check="$3" argument="$4" _
  for _ in $(seq "$limit"); do
    "$check" "$argument" && return 0
    xdotool key --window "$window" "$key"
    sleep 0.3
  done
  "$check" "$argument"
}
# Until the focused widget's name holds the text.
press_until_holding() { press_until_true "$1" "$2" focus_holds "$3"; }
# click_in_window <x> <y> <width> <height> [button]: a real pointer click
# (the primary button unless given) in the middle of a box given in the
# window's coordinates, wherever a window manager placed the window.
click_in_window() {
  local x="$1" y="$2" width="$3" height="$4" button="${5:-1}" origin_x=0 origin_y=0
  # xwininfo, not xdotool, whose position counts a frame's border twice.
  eval "$(xwininfo -id "$window" 2>/dev/null |
    sed -nE 's/^ *Absolute upper-left X: *([0-9]+)$/origin_x=\1/p; s/^ *Absolute upper-left Y: *([0-9]+)$/origin_y=\1/p')"
  xdotool mousemove --sync $((origin_x + x + width / 2)) $((origin_y + y + height / 2)) click "$button"
}

# box_painted <x> <y> <w> <h> <what>: the box, in the window's coordinates,
# holds text on screen, not a bare surface: widgets can exist and show
# nothing.
box_painted() {
  local origin_x=0 origin_y=0 pixels colours
  eval "$(xwininfo -id "$window" 2>/dev/null |
    sed -nE 's/^ *Absolute upper-left X: *([0-9]+)$/origin_x=\1/p; s/^ *Absolute upper-left Y: *([0-9]+)$/origin_y=\1/p')"
  pixels="$(read_window pixels-in $((origin_x + $1)) $((origin_y + $2)) "$3" "$4")"
  colours="$(sed -n 's/^colours //p' <<<"$pixels")"
  ((${colours:-0} > 6)) || fail "$5 paints ${colours:-no} colours, no text ($pixels)"
}
# text_painted <text> <what>: the box of the shown text holds text.
text_painted() {
  local box
  box="$(read_window extents-of "$1")"
  [[ -n $box ]] || fail_with_tree "$2 has no place on screen"
  # shellcheck disable=SC2086
  box_painted $box "$2"
}
# id_painted <accessible id> <what>: the box of that node holds text.
id_painted() {
  local box
  box="$(read_window extents-of-id "$1" | head -1)"
  [[ -n $box ]] || fail_with_tree "$2 has no place on screen"
  # shellcheck disable=SC2086
  box_painted $box "$2"
}

# click_named <name start> [button]: a real pointer click in the middle of
# the first shown node whose name starts with the text.
click_named() {
  local place x y width height
  place="$(read_window tree | awk -F'\t' -v start="'$1" 'index($2, start) == 1 { print $3; exit }')"
  [[ -n $place ]] || return 1
  read -r x y width height <<<"$place"
  click_in_window "$x" "$y" "$width" "$height" "${2:-1}"
}

# click_button <name>: a real pointer click in the middle of the push button.
click_button() {
  local place
  place="$(read_window tree | grep -P "^push button\t'$1'\t" | head -1 | cut -f3)"
  [[ -n $place ]] || return 1
  local x y width height
  read -r x y width height <<<"$place"
  click_in_window "$x" "$y" "$width" "$height"
}

# Starts the program (sets $window), signs in with a new user and chooses
# the General project in the rail: into the rail with Tab, to General with
# the arrows, Enter.
enter_general() {
  launch_runner app
  window="$(main_window)"
  local started=$SECONDS signed_in email="${scene_email:-main.window@example.com}"
  wait_text_or_restart app "Sign in to Vessa Link" "a new user saw no sign-in form"
  expect_painted "Sign in to Vessa Link" "the sign-in form"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool type --delay 15 "$email"
  xdotool key Return
  "$a11y_probe" wait-text "Enter code" 20000 || fail_with_tree "sending the code did not lead to the code step"
  # A check may change the new user at the backend before the code is in.
  if [[ $(type -t before_sign_in_code) == function ]]; then before_sign_in_code "$email"; fi
  xdotool type --delay 15 "$(newest_code_for "$email")"
  signed_in=$SECONDS

  # The General project appears once this computer's host is registered and
  # reached; the log's timestamps show where a slow start spends its time.
  "$a11y_probe" wait-text "General" 120000 ||
    fail_with_tree "no General project in the rail within 120 s"
  echo "the General project showed $((SECONDS - signed_in)) s after the code ($((SECONDS - started)) s after the start)"
  expect_painted "General" "the rail after signing in"

  # "-": the caller takes what the account's navigation opens.
  [[ ${general_holder:-} == - ]] && return
  if [[ -n ${general_holder:-} ]]; then
    # Among the account's computers' Generals, the one this caller names
    # (its host line, such as "General on alpha") is clicked.
    local box
    general_placed() { [[ -n $(read_window holder-of "$general_holder" | cut -f2) ]]; }
    wait_for 60 "no tile holds \"$general_holder\" in the rail" general_placed
    box="$(read_window holder-of "$general_holder" | cut -f2)"
    # shellcheck disable=SC2086
    click_in_window $box
    return
  fi
  press_until Tab 30 "General" || press_until Down 20 "General" || press_until Up 20 "General" ||
    fail_with_tree "the keyboard does not reach the General tile (focus: $(focused_name))"
  xdotool key --window "$window" Return
}

# With the profile open: signs out through the account card's menu and its
# confirmation, back to the sign-in form.
sign_out_from_profile() {
  click_id profile-section-account || fail_with_tree "no account card"
  wait_for 20 "no account menu" shown "Sign out or delete your account"
  click_named "Sign out or delete your account" || fail_with_tree "the account menu cannot be opened"
  wait_for 10 "the account menu has no Sign out" shown "\t'Sign out'\t"
  click_button "Sign out" || fail_with_tree "no Sign out in the menu"
  wait_for 10 "no sign-out confirmation" shown "Sign out\\?"
  click_button "Sign out" || fail_with_tree "the confirmation has no Sign out"
  wait_for 60 "signing out did not lead to the sign-in form" shown "Sign in to Vessa Link"
}

# click_id <accessible id>: a real pointer click in the middle of it.
click_id() {
  local place x y width height
  place="$(read_window extents-of-id "$1" | head -1)"
  [[ -n $place ]] || return 1
  read -r x y width height <<<"$place"
  click_in_window "$x" "$y" "$width" "$height"
}

# drag_between <x> <y> <to x> <to y>: a primary-button drag in four steps,
# as a hand moves.
drag_between() {
  local from_x="$1" from_y="$2" to_x="$3" to_y="$4" step
  xdotool mousemove --sync "$from_x" "$from_y" mousedown 1
  for step in 1 2 3 4; do
    xdotool mousemove --sync $((from_x + (to_x - from_x) * step / 4)) $((from_y + (to_y - from_y) * step / 4))
    sleep 0.05
  done
  xdotool mouseup 1
}

# Session rows of the list: neither the new-session card nor age dividers.
session_rows() { grep -vE '^(New session|In 2 hours|Past |Older|Pinned · )' <<<"$(read_window rows)" || true; }

# open_session_above_build <n>: opens from the keyboard the session n rows
# above "build", once the list shows "build" and every placed transcript:
# bottom up the list holds "build" (active now), then the transcripts from
# the newest.
open_session_above_build() {
  all_rows() { [[ $(session_rows | wc -l) == $((placed_sessions + 1)) ]]; }
  wait_for 60 "the list does not show \"build\" and the $placed_sessions transcripts (rows: $(read_window rows | tr '\n' '|'))" all_rows
  press_until Tab 30 "New session" || fail_with_tree "Tab does not reach the list (focus: $(focused_name))"
  press_until Up 5 "build" || fail_with_tree "Up from the new-session card does not reach \"build\" (focus: $(focused_name))"
  local _
  for _ in $(seq "$1"); do
    xdotool key --window "$window" Up
    sleep 0.3
  done
  xdotool key --window "$window" Return
}

# open_listed_session <title> <title prefix>: once the list shows the
# session, reaches it from the keyboard (Tab into the list, Up past "build")
# and opens it with Enter.
open_listed_session() {
  wait_for 60 "the list does not show the session" shown "$1"
  press_until Tab 30 "New session" || fail_with_tree "Tab does not reach the list (focus: $(focused_name))"
  press_until Up 5 "build" || fail_with_tree "Up from the new-session card does not reach \"build\" (focus: $(focused_name))"
  press_until Up 8 "$2" || fail_with_tree "Up does not reach the session (focus: $(focused_name))"
  xdotool key --window "$window" Return
}

# Opens the session of three days ago, the oldest placed.
open_oldest_session() { open_session_above_build "$placed_sessions"; }
