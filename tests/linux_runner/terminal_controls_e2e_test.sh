#!/usr/bin/env bash
# The controls under a tab's terminal in the real window, read over the
# accessibility bus and on the screen's pixels, driven with xdotool: a Claude
# session whose agent (the fake agent) runs in its tmux pane, and a Codex
# session whose pane runs the Codex-looking fake agent that misses its first
# Enter; both log every byte they read. Switched to Terminal, the bar under
# it shows Esc, paste, upload and send, and new line and clear once
# something is typed; Send hands the typed prompt over, to Codex through a
# second Return; the offset pushes a Claude terminal down and is stored; the
# input assist shows the quick keys, the chooser, the agent's actions and
# the app's own keyboard, whose keys reach the agent; Paste types the
# clipboard's text as one bracketed paste.
# Arguments: <runner> <x11 probe> <transcripts folder> <fake agent>.
set -euo pipefail

fake_agent="$4"
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

[[ -x $fake_agent ]] || fail "no fake agent at $fake_agent"
require_tool xclip
start_test_backend
# A second of tone stands in for the microphone.
wav="$work/voice.wav"
/usr/bin/python3 - "$wav" <<'PY'
import math, struct, sys, wave
with wave.open(sys.argv[1], "wb") as out:
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(16000)
    out.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * n / 16000)))
                             for n in range(16000)))
PY
export VESSA_VOICE_SOURCE="filesrc location=$wav ! wavparse"

session="$(place_claude_exchange controls 60 "Drive the terminal controls." "Ready for keys")"
transcript="$agent_folder/$session.jsonl"
claude_log="$work/claude-agent.jsonl"
claude_keys="$work/claude-keys.log"
codex_log="$work/codex-agent.jsonl"
codex_keys="$work/codex-keys.log"
codex_title="Fix the dashboard queries"
place_codex_rollout jnarowski__agentcmd__rollout-2025-09-24T20-12-23-01997ea4-a70d-7da3-8c20-c736db82a7c5.jsonl \
  $((2 * 60 * 60)) "$codex_title"
codex_id=01997ea4-a70d-7da3-8c20-c736db82a7c5

# A lone Esc goes on at once, as in a tmux set up for agents: by default
# tmux holds it half a second to see whether a sequence follows, and two
# Escs 120 ms apart would reach the agent as one key.
tmux set -s escape-time 0
# Each agent named as its CLI, so the pane is seen to run it.
mkdir -p "$work/agent-bin"
ln -sf "$fake_agent" "$work/agent-bin/claude"
ln -sf "$fake_agent" "$work/agent-bin/codex"
tmux new-session -d -s "vc-${session:0:8}" -x 200 -y 50 -c "$general" \
  "exec $(printf '%q' "$work/agent-bin/claude") --transcript $(printf '%q' "$claude_log") --claude-transcript $(printf '%q' "$transcript") --key-log $(printf '%q' "$claude_keys")"
tmux new-session -d -s "vc-${codex_id:0:8}" -x 200 -y 50 -c "$general" \
  "exec $(printf '%q' "$work/agent-bin/codex") --transcript $(printf '%q' "$codex_log") --prompt-marker › --ignore-enters 1 --key-log $(printf '%q' "$codex_keys")"

# pixels_value <name> <x y w h>: one value that pixels-in tells of the box.
pixels_value() { read_window pixels-in $2 | awk -v name="$1" '$1 == name { print $2 }'; }
named_shown() { [[ -n $(read_window named-box "$1") ]]; }
# key_bytes <log>: the bytes the agent read, as hex pairs with a blank between.
key_bytes() { awk '{ printf "%s ", $2 }' "$1" 2>/dev/null; }
prompts_of() {
  /usr/bin/python3 - "$1" <<'PY'
import json, sys
try:
    lines = [json.loads(l) for l in open(sys.argv[1])]
except FileNotFoundError:
    lines = []
for line in lines:
    if line.get("type") == "prompt":
        print(line["text"])
PY
}
hold_on() {
  local x y width height
  read -r x y width height <<<"$(read_window named-box "$1")"
  [[ -n $x ]] || return 1
  eval "$(xwininfo -id "$window" 2>/dev/null |
    sed -nE 's/^ *Absolute upper-left X: *([0-9]+)$/origin_x=\1/p; s/^ *Absolute upper-left Y: *([0-9]+)$/origin_y=\1/p')"
  xdotool mousemove --sync $((origin_x + x + width / 2)) $((origin_y + y + height / 2)) mousedown 1
  sleep 1.2
  xdotool mouseup 1
}

enter_general
open_listed_session "Drive the terminal controls" "Drive the"
to_terminal="Chat view. Select to switch to terminal view"
wait_for 60 "the operation bar offers no switch to the terminal" named_shown "$to_terminal"
click_named "$to_terminal" || fail_with_tree "the view switch cannot be clicked"
has_terminal() { [[ -n $(read_window role-box terminal) ]]; }
wait_for 60 "the Claude tab shows no terminal (tmux: $(tmux ls 2>&1 | tr '\n' '|'); log: $(grep -iE 'tmux|terminal' "$work/app.log" | tail -5 | tr '\n' '|'))" has_terminal
esc="Send Esc to the terminal"
paste="Paste text, or upload an image and insert its host path"
upload="Upload a file to the host and insert its path"
send_idle="Nothing is typed. Select to send Enter."
for name in "$esc" "$paste" "$upload" "$send_idle"; do
  wait_for 60 "the bar under the terminal shows no \"$name\"" named_shown "$name"
done
read -r tx ty tw th <<<"$(read_window role-box terminal)"
[[ -n $tx ]] || fail_with_tree "AT-SPI gives no place for the terminal"
band_colours="$(pixels_value colours "$tx $((ty + th)) $tw 52")"
((band_colours > 6)) || fail "the 52 px under the terminal hold $band_colours colours, no round controls"
snap controls-bar
echo "PASS: the Claude terminal has its bar of controls ($band_colours colours under it)"

# Typed into the agent's box, new line and clear appear; Send hands it over.
xdotool mousemove --sync $((tx + tw / 2)) $((ty + th / 3)) click 1
xdotool type --delay 30 "hello"
for name in "Send Ctrl+J for a new terminal line" "Send Ctrl+U to clear terminal input"; do
  wait_for 5 "\"hello\" typed shows no \"$name\"" named_shown "$name"
done
click_named "Send Enter to terminal" || fail_with_tree "the send control cannot be clicked"
took_hello() { [[ $(prompts_of "$claude_log") == *hello* ]]; }
wait_for 10 "Send did not hand \"hello\" to the agent (keys: $(key_bytes "$claude_keys"))" took_hello
echo "PASS: typed \"hello\", new line and clear appear, and Send hands it to the agent"

# The offset pushes the Claude terminal down and is stored for this device.
offset_off="Terminal offset is off. Tap to turn it on; hold and drag to adjust"
click_named "$offset_off" || fail_with_tree "the bar shows no \"$offset_off\""
enabled="Offset enabled 96 in normal mode. Hold and move up or down to adjust it."
wait_for 10 "turning the offset on says no \"$enabled\"" named_shown "$enabled"
taller() {
  local height
  read -r _ _ _ height <<<"$(read_window role-box terminal)"
  [[ -n $height ]] && ((height == th + 96))
}
wait_for 10 "the terminal is $(read_window role-box terminal | awk '{ print $4 }') high with the offset, not $th + 96" taller
database="$(find "$HOME" "${XDG_DATA_HOME:-$HOME/.local/share}" -name vessalink.sqlite -print -quit 2>/dev/null)"
stored_on() {
  /usr/bin/python3 - "$database" <<'PY'
import json, sqlite3, sys
row = sqlite3.connect(sys.argv[1]).execute("SELECT terminal_controls_json FROM device_preferences").fetchone()
entry = json.loads(row[0])["sink"]["claude"]["kbDown"] if row and row[0] else {}
sys.exit(0 if entry == {"on": True, "px": 96} else 1)
PY
}
wait_for 10 "the device preferences do not hold the offset on at 96" stored_on
snap offset-on
click_named "Terminal offset is on at 96dp" || fail_with_tree "the offset control does not read as on at 96"
back() {
  local height
  read -r _ _ _ height <<<"$(read_window role-box terminal)"
  [[ -n $height ]] && ((height == th))
}
wait_for 10 "turning the offset off does not give the terminal its height back" back
echo "PASS: the offset pushes the terminal's bottom 96 px down and the device keeps it on at 96"

# Input assist: a click shows the quick keys, a hold opens the chooser.
assist_hidden="Input assist is hidden. Tap to show the last mode; hold to choose a mode"
click_named "$assist_hidden" || fail_with_tree "the bar shows no \"$assist_hidden\""
wait_for 10 "the input assist shows no quick keys" shown "^push button\t'ctrl'\t"
shown "^push button\t'pgup'\t" || fail_with_tree "the quick keys hold no \"pgup\""
read -r qx qy qw qh <<<"$(read_window named-box ctrl)"
strip_colours="$(pixels_value colours "$tx $qy $tw $qh")"
((strip_colours > 4)) || fail "the quick-key strip is drawn in $strip_colours colours: blank"
snap quick-keys
hold_on "Input assist is showing quick keys. Tap to hide; hold to choose a mode" ||
  fail_with_tree "the input assist control cannot be held"
wait_for 10 "holding the input assist opens no chooser" named_shown "Actions"
click_named "Actions" || fail_with_tree "the chooser's \"Actions\" cannot be clicked"
wait_for 10 "the actions show no \"Rewind\" for Claude" shown "^push button\t'Rewind"
chooser_gone() { ! named_shown "Quick keys"; }
wait_for 10 "the chooser stays open after \"Actions\"" chooser_gone
sleep 0.5
echo "PASS: the input assist shows the quick keys ($strip_colours colours), the chooser and Claude's actions"
: >"$claude_keys"
click_named "Rewind" || fail_with_tree "\"Rewind\" cannot be clicked"
two_escapes() {
  /usr/bin/python3 - "$claude_keys" <<'PY'
import sys
keys = [line.split() for line in open(sys.argv[1])]
escapes = [float(at) for at, byte in keys if byte == "1b"]
# The app waits 120 ms between them; through tmux and a terminal they
# arrive a few milliseconds closer or further apart (119.6 ms was seen).
sys.exit(0 if len(escapes) == 2 and escapes[1] - escapes[0] >= 110 else 1)
PY
}
# A click the server dropped under load reaches nothing: clicked again
# only then, so a wrong pair of keys still fails.
for _ in $(seq 15); do [[ -s $claude_keys ]] && break; sleep 0.2; done
[[ -s $claude_keys ]] || click_named "Rewind" || fail_with_tree "\"Rewind\" cannot be clicked"
for _ in $(seq 50); do two_escapes && break; sleep 0.2; done
two_escapes || fail "\"Rewind\" did not reach the agent as two Esc about 120 ms apart; it read: $(tr '\n' ';' <"$claude_keys")"
echo "PASS: \"Rewind\" reaches the agent as two Esc about 120 ms apart"

# Dictation types what is heard and corrects itself as the transcript
# changes, deleting only what it typed.
curl -fsS -X PUT "http://127.0.0.1:$VESSA_BACKEND_PORT/_test/speech_script" -H 'Content-Type: application/json' \
  -d '{"partials": ["show me tha"], "transcript": "show me the tests"}' >/dev/null ||
  fail "the backend took no speech script"
: >"$claude_keys"
click_id terminal-voice-input || fail_with_tree "the dictation control has no place on screen"
if "$a11y_probe" wait-text "Start transcription" 5000; then
  "$window_probe" press "Start transcription" >/dev/null || fail_with_tree "the consent dialog's Start transcription cannot be pressed"
fi
sleep 2
click_id terminal-voice-input || true
dictated_bytes="$(printf 'show me tha' | od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //')7f $(printf 'e tests' | od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //')"
# The dictated words come as pastes (bracketed, as the agent asked), the
# deletion as keys.
unbracketed() { key_bytes "$1" | sed 's/1b 5b 32 30 30 7e //g; s/1b 5b 32 30 31 7e //g'; }
corrected() { [[ $(unbracketed "$claude_keys") == *"$dictated_bytes"* ]]; }
for _ in $(seq 150); do corrected && break; sleep 0.2; done
corrected || fail_with_tree "dictation reached the agent as $(unbracketed "$claude_keys"), not \"show me tha\", one DEL and \"e tests\""
echo "PASS: dictation types \"show me tha\", then deletes one character and types \"e tests\""

# Text on the clipboard goes in as one bracketed paste.
printf 'pasted words' | xclip -selection clipboard -i
: >"$claude_keys"
click_named "$paste" || fail_with_tree "Paste cannot be clicked"
bracketed() { [[ $(key_bytes "$claude_keys") == "1b 5b 32 30 30 7e 70 61 73 74 65 64 20 77 6f 72 64 73 1b 5b 32 30 31 7e " ]]; }
wait_for 10 "Paste reached the agent as $(key_bytes "$claude_keys")" bracketed
echo "PASS: Paste types the clipboard's text as one bracketed paste"

# The Codex tab: Send makes sure the prompt left the box, through a second
# Return when the first is missed.
# The terminal keeps Tab for the agent: the row is clicked.
click_named "$codex_title," || fail_with_tree "the list shows no row \"$codex_title\""
wait_for 60 "the Codex tab shows no terminal" has_terminal
sleep 1
snap codex-opened
read -r tx ty tw th <<<"$(read_window role-box terminal)"
xdotool mousemove --sync $((tx + tw / 2)) $((ty + th / 3)) click 1
xdotool type --delay 30 "fix it"
snap codex-typed
wait_for 5 "\"fix it\" typed into Codex shows no Ctrl+U control" named_shown "Send Ctrl+U to clear terminal input"
click_named "Send Enter to terminal" || fail_with_tree "the Codex tab's send control cannot be clicked"
took_fix() { [[ $(prompts_of "$codex_log") == "fix it" ]]; }
for _ in $(seq 50); do took_fix && break; sleep 0.2; done
took_fix || fail_with_tree "Codex did not take \"fix it\" once (prompts: $(prompts_of "$codex_log" | tr '\n' '|'); keys: $(key_bytes "$codex_keys"); pane: $(tmux capture-pane -p -t "vc-${codex_id:0:8}" | tr -s ' \n' ' '); clients: $(tmux list-clients -F '#{client_session} #{pane_current_command}' | tr '\n' '|'); sessions: $(tmux ls -F '#{session_name} #{pane_current_command}' | tr '\n' '|'))"
returns="$(key_bytes "$codex_keys" | grep -o '0d' | wc -l)"
((returns == 2)) || fail "Codex was sent $returns carriage returns, not the missed one and one more"
echo "PASS: Send hands \"fix it\" to Codex through a second Return"

# From Codex's actions the swap chip leads to the app's own keyboard; its
# keys reach the agent.
click_named "Switch input mode" || fail_with_tree "the actions show no swap chip"
wait_for 10 "the swap shows no keyboard" shown "^push button\t'space'\t"
: >"$codex_keys"
for key in h i; do click_button "$key" || fail_with_tree "the keyboard has no \"$key\""; sleep 0.2; done
click_button ctrl || fail_with_tree "the keyboard has no ctrl"
sleep 0.2
click_button c || fail_with_tree "the keyboard has no \"c\""
typed_hi() { [[ $(key_bytes "$codex_keys") == "68 69 03 " ]]; }
wait_for 10 "the keyboard's h, i, ctrl and c reached Codex as $(key_bytes "$codex_keys")" typed_hi
snap keyboard
echo "PASS: the keyboard's h, i, then ctrl and c reach Codex as \"hi\" and 0x03"

stop_runner "$runner_pid"
