#!/usr/bin/env bash
# The composer in the scene of the main window check: a Claude session whose
# agent runs in its tmux pane (the fake agent, writing each prompt it takes
# into the session's transcript). Typed into the field, "list the files"
# goes out with Control+Enter: it waits at the bottom of the chat, then
# shows once as the transcript's prompt. "/mo" lists "/model" first. The
# microphone, with the backend's scripted speech answer and a WAV file for
# a microphone, puts the transcript in the field. When the agent shows a
# menu with a free answer, Control+Enter answers it. An image another
# program put on the clipboard is attached by Control+V. The reply's
# ":rocket:" reads as its emoji.
# Arguments: <runner> <x11 probe> <transcripts folder> <fake agent>.
set -euo pipefail

fake_agent="$4"
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

[[ -x $fake_agent ]] || fail "no fake agent at $fake_agent"
start_test_backend

# The session: one prompt and its answer, a minute old.
session="$(place_claude_exchange composer 60 "Get ready to compose." "Ready when you are :rocket:")"
transcript="$agent_folder/$session.jsonl"

# The agent's pane, in the tmux session the app names after the session id.
keys_log="$work/fake-agent-keys.jsonl"
# Named as the agent's CLI, so the pane is seen to run it.
mkdir -p "$work/agent-bin"
ln -sf "$fake_agent" "$work/agent-bin/claude"
start_agent() {
  tmux kill-session -t "vc-${session:0:8}" 2>/dev/null || true
  tmux new-session -d -s "vc-${session:0:8}" -x 200 -y 50 -c "$general" \
    "$(printf '%q' "$work/agent-bin/claude") --transcript $(printf '%q' "$keys_log") --claude-transcript $(printf '%q' "$transcript") $*"
}
start_agent

field_text() { read_window text-of-id chat-composer-field; }
field_holds() { [[ $(field_text) == "$1" ]]; }
clear_field() {
  # The field may have given the focus away (to the microphone, say).
  click_id chat-composer-field || fail_with_tree "the composer field has no place on screen"
  xdotool key --window "$window" ctrl+a BackSpace
  wait_for 5 "the field was not emptied (it reads \"$(field_text)\")" field_holds ""
}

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

enter_general
open_listed_session "Get ready to compose" "Get ready"

# The reply's shortcode reads as its emoji.
reply_with_emoji() { read_window text-with "Ready when you are" | grep -qF "Ready when you are 🚀"; }
wait_for 60 "the reply reads \"$(read_window text-with "Ready when you are")\", not \"Ready when you are 🚀\"" reply_with_emoji
expect_painted "Ready when you are" "the reply with its emoji"
echo "PASS: a reply's emoji shortcode shows as its emoji"

field_shown() { [[ -n $(read_window extents-of-id chat-composer-field) ]]; }
wait_for 60 "the chat shows no composer field" field_shown
click_id chat-composer-field || fail_with_tree "the composer field has no place on screen"
xdotool type --delay 20 "list the files"
wait_for 10 "the field does not read what was typed (it reads \"$(field_text)\")" field_holds "list the files"
xdotool key --window "$window" ctrl+Return

# One bubble, however the waiting prompt and the transcript's echo meet.
bubbles_reading() { read_window count-text "$1"; }
taken_once() {
  [[ $(grep -c '"list the files"' "$transcript") == 1 ]] && [[ $(bubbles_reading "list the files") == 1 ]]
}
wait_for 30 "the prompt did not reach the transcript once and show as one bubble (transcript: $(grep -c 'list the files' "$transcript"), bubbles: $(bubbles_reading 'list the files'); agent log: $(tr '\n' ' ' <"$keys_log"); pane: $(tmux capture-pane -p -t "vc-${session:0:8}" | tr -s ' \n' ' '); sessions: $(tmux ls | tr '\n' ' '))" taken_once
wait_for 5 "the field was not emptied by the send" field_holds ""
sleep 3
taken_once || fail_with_tree "the prompt shows $(bubbles_reading 'list the files') times after settling"
echo "PASS: Control+Enter sends the typed prompt, which shows once when the agent takes it"

xdotool type --delay 20 "/mo"
first_completion_is_model() { read_window tree | grep -P "^(label|text)\t'/m" | head -1 | grep -qP "'/model'"; }
wait_for 10 "\"/mo\" does not list /model first (listed: $(read_window tree | grep -oP "'/m[a-z-]*'" | tr '\n' ' '))" first_completion_is_model
echo "PASS: \"/mo\" lists /model first"
clear_field

# Dictation: the backend's scripted answer.
curl -fsS -X PUT "http://127.0.0.1:$VESSA_BACKEND_PORT/_test/speech_script" -H 'Content-Type: application/json' \
  -d '{"partials": ["show me"], "transcript": "show me the tests"}' >/dev/null ||
  fail "the backend took no speech script"
click_id chat-composer-voice-input || fail_with_tree "the microphone button has no place on screen"
if "$a11y_probe" wait-text "Start transcription" 5000; then
  "$window_probe" press "Start transcription" >/dev/null || fail_with_tree "the consent dialog's Start transcription cannot be pressed"
fi
dictated() { field_holds "show me the tests"; }
sleep 2
click_id chat-composer-voice-input || true
wait_for 30 "dictation did not put the transcript in the field (it reads \"$(field_text)\")" dictated
echo "PASS: the microphone puts the dictated transcript in the field"
clear_field

# A menu whose second option takes a typed answer.
start_agent --menu --menu-title "'Which colour?'" --menu-options "'Red,Type something'"
menu_shown() { [[ $(read_window description-of-id chat-composer-field) == "Type your answer…" ]]; }
wait_for 60 "the composer does not ask for the menu's answer" menu_shown
click_id chat-composer-field || fail_with_tree "the composer field has no place on screen"
xdotool type --delay 20 "teal"
xdotool key --window "$window" ctrl+Return
answered() { /usr/bin/python3 - "$keys_log" 2>/dev/null <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1])]
keys = [l["key"] for l in lines if l.get("type") == "menu_key"]
prompts = [l["text"] for l in lines if l.get("type") == "prompt"]
sys.exit(0 if keys[-2:] == ["Down", "Enter"] and prompts[-1:] == ["teal"] else 1)
PY
}
wait_for 20 "the menu was not answered with Down, Enter and \"teal\" (log: $(tail -3 "$keys_log" | tr '\n' ' '))" answered
echo "PASS: Control+Enter answers the agent's menu through its free-answer option"

# Another program owns the clipboard and offers an image on it.
clipboard_owner_log="$work/clipboard-owner.log"
/usr/bin/python3 - >"$clipboard_owner_log" 2>&1 <<'PY' &
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gdk, Gtk
image = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 24, 16)
image.fill(0x2e7d32ff)
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_image(image)
print("offered", flush=True)
Gtk.main()
PY
clipboard_owner=$!
offered() { grep -q offered "$clipboard_owner_log"; }
wait_for 10 "no program could offer an image on the clipboard ($(cat "$clipboard_owner_log"))" offered
click_id chat-composer-field || fail_with_tree "the composer field has no place on screen"
xdotool key --window "$window" ctrl+v
# The attachment's tile is named by its file.
pasted_tile() { read_window tree | grep -oP "^(image|push button)\t'\K[^']*\.png(?='\t)" | head -1; }
image_attached() { [[ -n $(pasted_tile) ]]; }
wait_for 20 "Control+V attached no image from the clipboard" image_attached
expect_painted "$(pasted_tile)" "the pasted image's tile"
kill "$clipboard_owner" 2>/dev/null || true
echo "PASS: Control+V attaches the image another program put on the clipboard"

stop_runner "$runner_pid"
