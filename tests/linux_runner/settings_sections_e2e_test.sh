#!/usr/bin/env bash
# The settings sections of this device, in the scene of the main window
# check with openbox on the display and a recording browser for https:
# 1. Profile -> Appearance -> Dark, then Green: each reported selected, and
#    the selected row's radio mark drawn in the new primary colour.
# 2. "Import font file…" -> the chooser -> DejaVu Sans Mono: the family's
#    row shows, it becomes the terminal font, and the preview is drawn
#    differently than in the built-in font. The chooser is the check's own
#    portal, answering with the file.
# 3. Keyboard -> "Key sounds" on.
# 4. After a restart the first frame is already dark green, and "Key
#    sounds" is still on.
# 5. About -> Privacy: the browser gets the privacy address.
# 6. Sessions -> "Clean up now" with one finished session on the scene's
#    tmux server: the dialog asks about 1 session, "Clean up" closes it and
#    says so; again with none, the information bar.
# 7. Devices -> this computer's card -> "Enhanced input detection" ->
#    Enable: the hook is in ~/.claude/settings.json.
# After each section opens, the detail pane holds more than 20 colours.
# Arguments: <runner> <x11 probe> <transcripts folder>.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
start_window_manager

mono_faces=(/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf /usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf)
[[ -f ${mono_faces[0]} ]] || {
  echo "SKIP: DejaVu Sans Mono is not installed (fonts-dejavu-core)" >&2
  exit "$skip_status"
}
install_recording_browser
start_test_backend
start_chooser_portal

screens="$work/screens"
mkdir -p "$screens"
states() { read_window states-of "$1"; }
checked() { [[ " $(states "$1") " == *" checked "* ]]; }
unchecked() { ! checked "$1"; }
says() { shown "\t'$1'\t"; }
# The detail pane is drawn, not an empty surface: more than 20 colours.
detail_drawn() {
  local box count
  "$probe" shot "$window" "$screens/$1.png" || fail "could not take the window's image"
  box="$(read_window extents-of-id profile-detail-pane | head -1)"
  [[ -n $box ]] || fail_with_tree "$1: no detail pane is shown"
  # shellcheck disable=SC2086
  count="$("$probe" colours "$screens/$1.png" $box)" || fail "cannot count the colours of the detail pane ($box)"
  ((count > 20)) || fail "$1: the detail pane ($box) holds only $count colours: it is not drawn"
}
# open_section <id> <text it shows>: rail -> Profile (unless the settings are
# open) -> the section's card.
open_section() {
  if ! shown "^push button\t'Appearance'\t"; then
    click_button "Profile" || fail_with_tree "no Profile in the rail"
    wait_for 20 "Profile opened no settings" shown "^push button\t'Appearance'\t"
  fi
  click_id "profile-section-$1" || fail_with_tree "no $1 card"
  wait_for 20 "the $1 section shows no \"$2\"" says "$2"
  detail_drawn "$1"
}
# scroll_to <pattern>: the wheel over the detail pane until a node whose
# tree line matches is shown.
scroll_to() {
  local box x y w h
  box="$(read_window extents-of-id profile-detail-pane | head -1)"
  read -r x y w h <<<"$box"
  for _ in $(seq 40); do
    shown "$1" && return 0
    xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2)) click 5
    sleep 0.15
  done
  fail_with_tree "scrolling the detail pane never showed $1"
}
# press_switch <name>: a click on the switch of that name.
press_switch() {
  local box
  box="$(read_window extents-of-button "$1")"
  [[ -n $box ]] || fail_with_tree "no switch \"$1\" is shown"
  # shellcheck disable=SC2086
  click_in_window $box
}
# press_named <name>: a click on the first shown node of that name.
press_named() { click_named "$1" || fail_with_tree "nothing named \"$1\" is shown"; }

enter_general
wait_for 60 "the rail shows no Profile" shown "\t'Profile'\t"

# 1. Dark, then Green.
open_section appearance "Dark"
press_named "Dark"
wait_for 10 "Dark is not reported selected: $(states Dark)" checked "Dark"
press_named "Green"
wait_for 10 "Green is not reported selected: $(states Green)" checked "Green"
unchecked "Blue" || fail "Blue stays selected beside Green"
# The radio mark at the selected row's right end takes the dark theme's
# primary of the green seed, #88D982.
sleep 0.5
"$probe" shot "$window" "$screens/green.png" || fail "could not take the window's image"
read -r x y w h <<<"$(read_window named-box "Green")"
[[ -n ${h:-} ]] || fail_with_tree "no box for the Green row"
read_window holds-colour $((x + w - 48)) "$y" 48 "$h" 88D982 40 >/dev/null ||
  fail "the Green row's radio mark is not drawn in the green primary (see $screens/green.png)"
echo "PASS: Dark and Green are reported selected, and the mark takes the new primary colour"

# 2. A font imported from its file.
scroll_to "0O1lI"
sleep 0.3
read -r px py pw ph <<<"$(read_window extents-of "0O1lI")"
[[ -n ${ph:-} ]] || fail_with_tree "no preview text"
"$probe" shot "$window" "$screens/preview-before.png" || fail "could not take the window's image"
choose "${mono_faces[0]}"
press_named "Import font file…"
picked() { grep -q "OpenFile 'Import font file…'.*DejaVuSansMono.ttf" "$work/portal.log" 2>/dev/null; }
wait_for 20 "the font chooser was not asked ($(cat "$work/portal.log" 2>/dev/null))" picked
wait_for 30 "the import reported nothing" shown "\t'Font imported'\t"
press_named "OK"
wait_for 20 "no DejaVu Sans Mono row" shown "\t'DejaVu Sans Mono'\t"
checked "DejaVu Sans Mono" || fail "the only family imported is not the terminal font: $(states "DejaVu Sans Mono")"
sleep 0.5
"$probe" shot "$window" "$screens/preview-after.png" || fail "could not take the window's image"
/usr/bin/python3 - "$screens/preview-before.png" "$screens/preview-after.png" "$px" "$py" "$pw" "$ph" <<'PY' ||
import sys
from gi.repository import GdkPixbuf
a, b = (GdkPixbuf.Pixbuf.new_from_file(p) for p in sys.argv[1:3])
x, y, w, h = (int(v) for v in sys.argv[3:7])
def crop(image):
    return image.new_subpixbuf(x, y, w, h).copy().get_pixels()
sys.exit(0 if crop(a) != crop(b) else 1)
PY
  fail "the preview looks the same in DejaVu Sans Mono as in the built-in font"
echo "PASS: DejaVu Sans Mono imports from the chooser, becomes the terminal font and redraws the preview"

# 3. Key sounds on.
open_section keyboard "Input languages"
scroll_to "\t'Key sounds'\t"
unchecked "Key sounds" || fail "Key sounds starts on"
press_switch "Key sounds"
wait_for 10 "Key sounds did not turn on: $(states "Key sounds")" checked "Key sounds"

# 4. A restart: the stored theme paints the first frame, the key sounds stay.
stop_runner_for_restart "$runner_pid"
launch_runner again
window="$(main_window)"
# The dark theme of #2E7D32: its primary #88D982 at HSL saturation 0.55 and
# lightness 0.15.
seen="$("$probe" wait-pixel "$window" 4 4 143B11 8000)" ||
  fail "the first frame after the restart shows #${seen:-nothing}, not the dark green frame"
wait_for 60 "the restarted program shows no rail" shown "\t'Profile'\t"
open_section keyboard "Input languages"
scroll_to "\t'Key sounds'\t"
wait_for 10 "Key sounds is off after the restart" checked "Key sounds"
echo "PASS: after a restart the first frame is dark green and Key sounds is still on"

# 5. The privacy page.
open_section about "Privacy"
recorded() { [[ -s $received ]] && grep -q "/privacy$" "$received"; }
press_named "Privacy"
wait_for 20 "the browser got no privacy address ($(cat "$received" 2>/dev/null))" recorded
grep -q "^https://" "$received" || fail "the privacy address is not https: $(cat "$received")"
echo "PASS: About -> Privacy hands $(tail -1 "$received") to the browser"

# 6. Cleanup of a finished session, then with none left.
tmux new-session -d -s vc-finished -x 80 -y 24 /bin/sh
open_section sessions "Clean up now"
press_named "Clean up now"
wait_for 60 "no cleanup dialog" shown "Close 1 finished session"
click_button "Clean up" || fail_with_tree "the dialog has no Clean up"
wait_for 30 "no \"Closed 1 session.\"" shown "Closed 1 session\\."
! tmux has-session -t vc-finished 2>/dev/null || fail "the finished session is still there"
tmux has-session -t build 2>/dev/null || fail "the cleanup closed the build session"
sleep 5
press_named "Clean up now"
wait_for 60 "no information bar without finished sessions" shown "No finished sessions to clean up\\."
echo "PASS: Clean up now closes the one finished session, and says when there is none"

# 7. Enhanced input detection on this computer.
click_id profile-section-devices || fail_with_tree "no devices card"
# This computer's card, named after it, opens to show its switches.
this_computer="$(hostname)"
wait_for 30 "no device card for this computer" shown "\t'$this_computer"
click_named "$this_computer" || fail_with_tree "this computer's card cannot be clicked"
wait_for 30 "this computer's card shows no switch" shown "\t'Enhanced input detection'\t"
detail_drawn devices
press_switch "Enhanced input detection"
wait_for 10 "no confirmation" shown "Enable enhanced input detection\\?"
click_button "Enable" || fail_with_tree "the confirmation has no Enable"
hooked() { [[ -f $HOME/.claude/settings.json ]] && grep -q "prompt_capture.py" "$HOME/.claude/settings.json"; }
wait_for 60 "the hook did not reach ~/.claude/settings.json" hooked
wait_for 20 "the switch is not on: $(states "Enhanced input detection")" checked "Enhanced input detection"
echo "PASS: Enhanced input detection on this computer puts the hook in ~/.claude/settings.json"
