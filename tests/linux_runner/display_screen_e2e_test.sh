#!/usr/bin/env bash
# The remote display screen, in the scene of the main window check with
# openbox on the display, signed in at the local backend, General chosen:
# 1. "Apps & displays" opens the picker with this computer's monitor and
#    the virtual display;
# 2. the virtual display shows the program's headless desktop in the
#    floating window: its picture is the desktop's (pixels held against a
#    grab of the desktop), a click on its xterm puts the desktop's pointer
#    there and typing into it runs a command;
# 3. the bar's entry closes the display; opened again and left open across a
#    restart, it comes back behind "Show screen", which brings the picture back;
# 4. with an Xvfb that never answers, the virtual display shows the failure
#    with its detail and retry, and the frame answers meanwhile.
# Arguments: <runner> <x11 probe> <transcripts folder> <screen probe>.
set -euo pipefail

screen_probe="$4"
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
# shellcheck source=display_picture.sh
source "$here/display_picture.sh"
require_display_viewer
start_window_manager
start_test_backend

screens="$work/screens"
mkdir -p "$screens"
export VESSA_DISPLAY_PORT
VESSA_DISPLAY_PORT="$(free_port)"

# The bar's entry is named by its tooltip.
apps_entry="Open a window or display from this computer"
close_entry="Display is open. Select to close."
open_picker() {
  wait_for 30 "no \"Apps & displays\" entry in the bar" shown "\t'$apps_entry"
  click_named "$apps_entry" || fail_with_tree "cannot click \"Apps & displays\""
  wait_for 20 "the picker shows no virtual display" shown "\t'Virtual · 3:2"
}

enter_general
expect_painted "General" "the main window"

# 1. The picker.
open_picker
wait_for 20 "the picker shows no primary display" shown "\t'\[Primary\] "
expect_painted "Virtual · 3:2" "the picker's virtual display"
echo "PASS: the picker lists $(read_window tree | grep -oP "\t'\[Primary\] [^']*" | head -1 | tr -d '\t') and Virtual · 3:2"

# 2. The virtual display in the floating window.
click_named "Virtual · 3:2" || fail_with_tree "cannot click the virtual display"
expect_picture first-picture
headless="$(/usr/bin/python3 "$screen_probe" headless)"
# shellcheck disable=SC2046
read -r click_x click_y desktop_x desktop_y <<<"$(/usr/bin/python3 "$screen_probe" xterm-point $(video_box) "$headless")"
click_in_window "$click_x" "$click_y" 1 1
pointer_near() {
  local x y
  read -r x y <<<"$(/usr/bin/python3 "$screen_probe" pointer "$headless")"
  awk -v x="$x" -v y="$y" -v dx="$desktop_x" -v dy="$desktop_y" \
    'BEGIN { exit !((x - dx) <= 2 && (dx - x) <= 2 && (y - dy) <= 2 && (dy - y) <= 2) }'
}
wait_failure=fail wait_for 5 "the desktop's pointer is at $(/usr/bin/python3 "$screen_probe" pointer "$headless"), not near $desktop_x,$desktop_y" pointer_near
echo "PASS: a click at $click_x,$click_y of the window puts the desktop's pointer at $desktop_x,$desktop_y (±2)"
rm -f "$HOME/vd-proof"
xdotool type --delay 40 'echo viewer-ok > ~/vd-proof'
xdotool key Return
proof_written() { [[ $(cat "$HOME/vd-proof" 2>/dev/null) == viewer-ok ]]; }
wait_failure=fail wait_for 15 "typing into the picture wrote no ~/vd-proof" proof_written
echo "PASS: typing into the picture ran the command on the headless desktop"

# 3. Closing from the bar, reopening, and a restart with the display open.
wait_for 10 "the bar's entry does not offer to close the display" shown "\t'$close_entry"
click_named "$close_entry" || fail_with_tree "cannot click the bar's entry while the display is open"
display_gone() { [[ -z $(video_box) ]]; }
wait_for 10 "the bar's entry did not close the display" display_gone
open_picker
click_named "Virtual · 3:2" || fail_with_tree "cannot click the virtual display again"
expect_picture reopened
stop_runner_for_restart "$runner_pid"
launch_runner app-restarted
window="$(main_window)"
wait_for 60 "the display did not come back behind \"Show screen\"" shown "\t'Show screen"
expect_painted "Show screen" "the deferred display"
"$probe" shot "$window" "$screens/deferred.png" || true
click_named "Show screen" || fail_with_tree "cannot press \"Show screen\""
expect_picture after-restart

# 4. A headless server that never becomes ready.
stop_runner_for_restart "$runner_pid"
mkdir -p "$work/stuck-bin"
printf '#!/bin/sh\nexec sleep 600\n' >"$work/stuck-bin/Xvfb"
chmod +x "$work/stuck-bin/Xvfb"
PATH="$work/stuck-bin:$PATH" launch_runner app-stuck-xvfb
window="$(main_window)"
wait_for 60 "the display did not come back behind \"Show screen\"" shown "\t'Show screen"
wait_for 10 "the bar's entry does not offer to close the deferred display" shown "\t'$close_entry"
click_named "$close_entry" || fail_with_tree "cannot close the deferred display"
wait_for 10 "the bar's entry did not close the deferred display" display_gone
open_picker
click_named "Virtual · 3:2" || fail_with_tree "cannot click the virtual display"
# During the server's wait the frame answers: a click on the rail and a
# read of every widget both come back at once.
sleep 1
started_reading=$SECONDS
click_named "General" || fail_with_tree "no General tile to click during the wait"
read_window tree >/dev/null
((SECONDS - started_reading <= 2)) || fail "the frame took $((SECONDS - started_reading)) s to answer during the wait"
wait_for 20 "no failure shown for a server that never answers" shown "\t'Screen sharing failed. Try again."
wait_for 5 "the failure has no detail" shown "\t'Xvfb did not become ready"
wait_for 5 "the failure offers no retry" shown "^push button\t'Retry"
expect_painted "Screen sharing failed. Try again." "the failure"
"$probe" shot "$window" "$screens/stuck-xvfb.png" || true
echo "PASS: a server that never answers shows the failure with its detail and retry, the frame answering meanwhile"
stop_runner "$runner_pid"
