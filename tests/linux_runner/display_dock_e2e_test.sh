#!/usr/bin/env bash
# The display's control dock, in the scene of the main window check with
# openbox on the display, signed in at the local backend, General chosen,
# This computer's virtual display open in the floating window:
# 1. the strip holds the source chip "Virtual · 3:2", keyboard, two-finger,
#    full screen, theatre and close, named by their tooltips, each cell with
#    its glyph drawn; sound cannot start here: the warning shows once and
#    there is no sound button;
# 2. the keyboard button turns the frame to full screen with the dock bar and
#    the on-screen keyboard under the picture, and typing on its keys runs a
#    command on the headless desktop;
# 3. in full screen the screen cover is stored on and drawn filled; full
#    screen without the keyboard gives the pill, which a drag moves, and
#    where it was left holds across a restart;
# 4. the chip opens the picker over the open display; the close button
#    closes the display.
# Arguments: <runner> <x11 probe> <transcripts folder> <screen probe>.
set -euo pipefail

screen_probe="$4"
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
# shellcheck source=display_picture.sh
source "$here/display_picture.sh"
require_display_viewer
require_tool sqlite3
start_window_manager
start_test_backend

screens="$work/screens"
mkdir -p "$screens"
export VESSA_DISPLAY_PORT
VESSA_DISPLAY_PORT="$(free_port)"

apps_entry="Open a window or display from this computer"
chip_name="Display source: Virtual · 3:2. Select to choose another source."
keyboard_hidden="Keyboard is hidden. Select to show."
keyboard_shown="Keyboard is shown. Select to hide."
pan_mode="Pan mode is on. Use two fingers to move or zoom. Select to switch to Touch mode."
full_screen_off="Full-screen mode is off. Select to enter."
theatre_off="Theatre mode is off. Select to enter."
close_name="Close the virtual display"
cover_off="Screen cover is off. The Mac screen stays usable during remote viewing. Select to turn on."
cover_on="Screen cover is on. The Mac screen stays covered during remote viewing. Select to turn off."
sound_warning="Sound could not start on this connection. The picture keeps going. Audio is not supported by this host or device."

# The box of the shown node named exactly so, in window coordinates.
box_of() { read_window tree | awk -F'\t' -v name="'$1'" '$2 == name { print $3; exit }'; }
named_shown() { [[ -n $(box_of "$1") ]]; }
# How many shown nodes carry the name.
count_named() { read_window tree | awk -F'\t' -v name="'$1'" '$2 == name { n++ } END { print n + 0 }'; }
click_exactly() {
  local place x y width height
  place="$(box_of "$1")"
  [[ -n $place ]] || fail_with_tree "nothing named \"$1\" to click"
  read -r x y width height <<<"$place"
  click_in_window "$x" "$y" "$width" "$height"
}
window_origin() {
  origin_x=0 origin_y=0
  eval "$(xwininfo -id "$window" 2>/dev/null |
    sed -nE 's/^ *Absolute upper-left X: *([0-9]+)$/origin_x=\1/p; s/^ *Absolute upper-left Y: *([0-9]+)$/origin_y=\1/p')"
}
# colours_in <x> <y> <w> <h>: distinct colours drawn in the window's box.
colours_in() {
  window_origin
  read_window pixels-in $((origin_x + $1)) $((origin_y + $2)) "$3" "$4" | sed -n 's/^colours //p'
}
# ink_in <x> <y> <w> <h>: how many pixels of the window's box differ from
# its surface, its most common colour.
ink_in() {
  window_origin
  /usr/bin/python3 - "$here" $((origin_x + $1)) $((origin_y + $2)) "$3" "$4" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import main_window_probe
x, y, w, h = (int(v) for v in sys.argv[2:6])
counts = main_window_probe.screen_colours(x, y, w, h)
surface = max(counts, key=counts.get)
far = lambda c: sum(abs(a - b) for a, b in zip(c, surface)) > 90
print(sum(n for c, n in counts.items() if far(c)))
PY
}
stored_window() {
  local database
  database="$(find "$XDG_DATA_HOME" "$HOME" -name vessalink.sqlite -print -quit 2>/dev/null)"
  [[ -n $database ]] || return 0
  sqlite3 -readonly "$database" "select display_window_json from device_preferences" 2>/dev/null || true
}
stored_holds() { [[ $(stored_window) == *"$1"* ]]; }
stored_number() { stored_window | grep -oP "\"$1\":\K-?[0-9.e+-]+" | head -1; }

enter_general
expect_painted "General" "the main window"
wait_for 30 "no \"Apps & displays\" entry in the bar" shown "\t'$apps_entry"
click_named "$apps_entry" || fail_with_tree "cannot click \"Apps & displays\""
wait_for 20 "the picker shows no virtual display" shown "\t'Virtual · 3:2"
click_named "Virtual · 3:2" || fail_with_tree "cannot click the virtual display"
# The sound warning comes with the host's first answer and goes after 6 s:
# watched from now for 40 s, in the background, for how often it shows and
# whether a sound button ever does.
sound_watch="$work/sound-watch"
(
  was=0 appeared=0 most=0 buttons=0 until=$((SECONDS + 40))
  while ((SECONDS < until)); do
    tree="$(read_window tree)"
    now="$(awk -F'\t' -v name="'$sound_warning'" '$2 == name { n++ } END { print n + 0 }' <<<"$tree")"
    ((now > most)) && most=$now
    ((now > 0 && was == 0)) && appeared=$((appeared + 1))
    grep -qP "\t'(Sound is |Turning sound on)" <<<"$tree" && buttons=$((buttons + 1))
    was=$now
    printf '%s %s %s\n' "$appeared" "$most" "$buttons" >"$sound_watch"
    sleep 0.2
  done
) &
sound_watcher=$!
expect_picture dock-first

# 1. The strip: its controls left to right, named by their tooltips, each
# cell drawn; no sound button, and the warning once.
wait_for 20 "the strip shows no chip" named_shown "$chip_name"
last_x=-1
for name in "$chip_name" "$keyboard_hidden" "$pan_mode" "$full_screen_off" "$theatre_off" "$close_name"; do
  wait_for 5 "the strip has no control named \"$name\"" named_shown "$name"
  read -r x y width height <<<"$(box_of "$name")"
  ((x > last_x)) || fail_with_tree "\"$name\" is not to the right of the control before it"
  last_x=$x
  wait_failure=fail wait_for 5 "\"$name\" draws $(colours_in "$x" "$y" "$width" "$height") colours, no glyph" \
    eval '(( $(colours_in '"$x $y $width $height"') > 8 ))'
done
"$probe" shot "$window" "$screens/strip.png" || true
echo "PASS: the strip holds the chip, keyboard, two-finger, full screen, theatre and close, named by their tooltips, each drawn"
wait "$sound_watcher" || true
read -r appeared most buttons <"$sound_watch"
((appeared == 1 && most == 1)) ||
  fail_with_tree "the sound warning showed $appeared times (at most $most at once), not once"
((buttons == 0)) || fail_with_tree "a sound button was shown"
echo "PASS: sound cannot start here: the warning showed once and there is no sound button"

# 2. The keyboard button: full screen, the bar and the keyboard under the
# picture, and its keys type into the headless desktop.
read -r _ _ windowed_width _ <<<"$(video_box)"
click_exactly "$keyboard_hidden"
wait_for 10 "no keyboard bar" eval '[[ -n $(read_window extents-of-id display-fullscreen-keyboard-controls | head -1) ]]'
wait_for 10 "no on-screen keyboard" eval '[[ -n $(read_window extents-of-id display-keyboard-background | head -1) ]]'
wait_for 10 "the keyboard button is not shown lit" named_shown "$keyboard_shown"
read -r _ video_y video_width video_height <<<"$(video_box)"
read -r _ bar_y _ _ <<<"$(read_window extents-of-id display-fullscreen-keyboard-controls | head -1)"
read -r _ keys_y _ _ <<<"$(read_window extents-of-id display-keyboard-background | head -1)"
((video_width > windowed_width)) || fail "the picture did not grow to full screen ($windowed_width to $video_width)"
((bar_y >= video_y + video_height - 1 && keys_y > bar_y)) ||
  fail "the bar ($bar_y) and keyboard ($keys_y) are not under the picture (ends $((video_y + video_height)))"
"$probe" shot "$window" "$screens/keyboard.png" || true
echo "PASS: the keyboard button turned the frame to full screen with the bar and the keyboard under the picture"

page="letters"
turn_page() {
  # The page key names the other page; the keys move once it shows.
  if [[ $1 == symbols ]]; then
    click_button '\?123' || fail_with_tree "no key to the symbols"
    wait_for 5 "the keyboard did not turn to its symbols" shown "^push button\t'ABC'\t"
  else
    click_button 'ABC' || fail_with_tree "no key to the letters"
    wait_for 5 "the keyboard did not turn to its letters" shown "^push button\t'\\?123'\t"
  fi
  page="$1"
  sleep 0.5
}
# Both pages once: the keyboard then keeps the taller one's height, and the
# picture its size, so typing reaches the same desktop throughout.
turn_page symbols
turn_page letters
expect_picture keyboard-settled
headless="$(/usr/bin/python3 "$screen_probe" headless)"
# shellcheck disable=SC2046
read -r click_x click_y _ _ <<<"$(/usr/bin/python3 "$screen_probe" xterm-point $(video_box) "$headless")"
click_in_window "$click_x" "$click_y" 1 1
sleep 0.5
rm -f "$HOME/vd-dock"
read -r _ _ settled_width settled_height <<<"$(video_box)"
press_key() {
  local key="$1" wanted="letters"
  [[ $key =~ ^[a-z]$|^space$|^return$ ]] || wanted="symbols"
  [[ $wanted == "$page" ]] || turn_page "$wanted"
  click_button "$key" || fail_with_tree "the on-screen keyboard has no key \"$key\""
  sleep 0.15
}
for key in e c h o space d o c k - o k space '>' space '~' / v d - d o c k return; do press_key "$key"; done
dock_written() { [[ $(cat "$HOME/vd-dock" 2>/dev/null) == dock-ok ]]; }
wait_failure=fail wait_for 15 "typing on the on-screen keyboard wrote no ~/vd-dock" dock_written
read -r _ _ typed_width typed_height <<<"$(video_box)"
[[ "$typed_width $typed_height" == "$settled_width $settled_height" ]] ||
  fail "the picture changed from ${settled_width}x$settled_height to ${typed_width}x$typed_height with the keyboard's pages"
echo "PASS: typing on the on-screen keyboard and its Enter ran the command on the headless desktop"

# 3. The screen cover, then the pill.
wait_for 10 "the bar has no screen cover button" named_shown "$cover_off"
read -r x y width height <<<"$(box_of "$cover_off")"
ink_off="$(ink_in "$x" "$y" "$width" "$height")"
click_exactly "$cover_off"
wait_for 10 "the cover button does not say it is on" named_shown "$cover_on"
wait_failure=fail wait_for 10 "coverScreenEnabled is not stored true ($(stored_window))" \
  stored_holds '"coverScreenEnabled":true'
read -r x y width height <<<"$(box_of "$cover_on")"
ink_now() { ink_on="$(ink_in "$x" "$y" "$width" "$height")"; ((ink_on > ink_off * 3 / 2)); }
wait_failure=fail wait_for 5 "the cover button is not drawn filled (${ink_on:-?} ink pixels, ${ink_off} when off)" ink_now
echo "PASS: turning the screen cover on stored coverScreenEnabled true and filled its glyph ($ink_off to $ink_on ink pixels)"

# Hiding the keyboard gives the window back; full screen without it floats
# the dock as the pill.
click_exactly "$keyboard_shown"
wait_for 10 "hiding the keyboard left no windowed strip" named_shown "$full_screen_off"
click_exactly "$full_screen_off"
pill_box() { read_window extents-of-id display-fullscreen-controls-surface | head -1; }
wait_for 10 "no pill in full screen" eval '[[ -n $(pill_box) ]]'
wait_for 5 "the pill says the cover is off" named_shown "$cover_on"
sleep 0.5
read -r pill_x pill_y pill_width pill_height <<<"$(pill_box)"
window_origin
# By the pill's own end, left of its buttons.
from_x=$((origin_x + pill_x + 5))
from_y=$((origin_y + pill_y + pill_height / 2))
drag_between "$from_x" "$from_y" $((from_x - 240)) "$from_y"
moved() {
  local x
  read -r x _ _ _ <<<"$(pill_box)"
  ((x <= pill_x - 100))
}
wait_failure=fail wait_for 5 "the pill did not follow the drag (from $pill_x to $(pill_box))" moved
read -r dragged_x dragged_y _ _ <<<"$(pill_box)"
stored_left() {
  local x
  x="$(stored_number fullScreenControlsX)"
  [[ -n $x ]] && awk -v x="$x" 'BEGIN { exit !(x < -0.2) }'
}
wait_failure=fail wait_for 10 "the pill's place is not stored ($(stored_window))" stored_left
"$probe" shot "$window" "$screens/pill.png" || true
stop_runner_for_restart "$runner_pid"
launch_runner app-restarted
window="$(main_window)"
wait_for 60 "the display did not come back" eval '[[ -n $(pill_box) ]]'
read -r again_x again_y _ _ <<<"$(pill_box)"
((again_x >= dragged_x - 2 && again_x <= dragged_x + 2 && again_y >= dragged_y - 2 && again_y <= dragged_y + 2)) ||
  fail "the pill came back at $again_x,$again_y, not $dragged_x,$dragged_y"
echo "PASS: a drag moved the pill to $dragged_x,$dragged_y and it came back there after a restart"

# 4. The chip opens the picker over the open display, and close closes it.
if named_shown "Show screen"; then
  click_named "Show screen" || fail_with_tree "cannot press \"Show screen\""
fi
wait_for 15 "the chip is not in the pill" named_shown "$chip_name"
click_exactly "$chip_name"
# The picker's display row; the dock's own chip also reads "Virtual · 3:2".
wait_for 20 "the chip opened no picker" shown "\t'\\[Primary\\] "
if shown "\t'Wake displays'"; then fail_with_tree "the picker offers to wake the displays while one is viewed"; fi
[[ -n $(video_box) ]] || fail_with_tree "the display went when its picker opened"
"$probe" shot "$window" "$screens/picker.png" || true
echo "PASS: the chip opened the picker over the open display"
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key Escape
picker_gone() { ! shown "\t'\\[Primary\\] "; }
wait_for 10 "the picker did not close" picker_gone
wait_for 10 "no close button named \"$close_name\"" named_shown "$close_name"
click_exactly "$close_name"
display_gone() { [[ -z $(video_box) ]] && ! named_shown "$close_name"; }
wait_for 10 "the close button did not close the display" display_gone
echo "PASS: the close button named \"$close_name\" closed the display"
stop_runner "$runner_pid"
