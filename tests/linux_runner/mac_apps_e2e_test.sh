#!/usr/bin/env bash
# The "Apps & Displays" sheet for this computer, in the scene of the main
# window check with openbox on the display, signed in at the local backend,
# General chosen:
# 1. "Apps & displays" shows that this computer lists no apps, with its
#    Retry, the search field and the display row;
# 2. "16:10" from the virtual display's size menu opens the headless
#    desktop at 16:10, and the window draws it at that shape;
# 3. with the display open, its source label opens the sheet without a
#    probe of its own: no progress ring and no wake pill, the choices it
#    knows, and the picture runs on.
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
enter_general
expect_painted "General" "the main window"

# 1. This computer is no Mac: the sheet says why it lists no apps and
# keeps its search and displays.
apps_entry="Open a window or display from this computer"
wait_for 30 "no \"Apps & displays\" entry in the bar" shown "\t'$apps_entry"
click_named "$apps_entry" || fail_with_tree "cannot click \"Apps & displays\""
no_apps="Couldn't list apps on this Mac. Application listing requires a macOS host with mdfind"
wait_for 30 "the sheet does not say \"$no_apps\"" shown "\t\"$no_apps\""
wait_for 5 "the failure offers no retry" shown "^push button\t'Retry'"
wait_for 5 "the sheet has no search field" shown "\t'Search apps'"
wait_for 20 "the sheet shows no display row" shown "\t'Virtual · 3:2"
wait_for 20 "the display row shows no primary display" shown "\t'\[Primary\] "
expect_painted "$no_apps" "the sheet's failure"
expect_painted "Virtual · 3:2" "the sheet's virtual display"
"$probe" shot "$window" "$screens/not-a-mac.png" || true
# Retry asks again and says the same.
click_named "Retry" || fail_with_tree "cannot click Retry"
wait_for 30 "after Retry the sheet does not say \"$no_apps\" again" shown "\t\"$no_apps\""
echo "PASS: this computer's sheet says \"$no_apps\" with Retry, the search field and its displays"

# 2. The virtual display at 16:10.
click_named "Choose virtual display size" || fail_with_tree "the virtual display has no size menu"
wait_for 10 "the size menu does not list 16:10" shown "^push button\t'16:10'"
click_named "16:10" || fail_with_tree "cannot choose 16:10"
expect_picture sixteen-ten
read -r desktop_width desktop_height <<<"$(/usr/bin/python3 "$screen_probe" size "$(/usr/bin/python3 "$screen_probe" headless)")"
# The picture region is the desktop letterboxed into the video box: the
# comparison above held the window's pixels against it, so its shape is the
# desktop's.
awk -v w="$desktop_width" -v h="$desktop_height" 'BEGIN { r = (w / h) / 1.6; exit !(r > 0.99 && r < 1.01) }' ||
  fail "the 16:10 display is ${desktop_width}x$desktop_height"
echo "PASS: \"16:10\" opens a ${desktop_width}x$desktop_height desktop, drawn at that shape"

# 3. The source label opens the sheet over the running display.
source_label="$(read_window tree | grep -oP "^push button\t'\KDisplay source: [^']*" | head -1)"
[[ -n $source_label ]] || fail_with_tree "the display shows no source label"
click_named "$source_label" || fail_with_tree "cannot click the source label \"$source_label\""
wait_for 20 "the source label opened no sheet" shown "\t'Virtual · 16:10"
# Viewing a display the sheet makes no probe of its own: nothing loads and
# no wake is offered, for a while.
for _ in $(seq 12); do
  ! shown "\t'Wake displays'" || fail_with_tree "the sheet over the display offers to wake the displays"
  [[ -z $(read_window extents-of-id displays-loading) ]] || fail_with_tree "the sheet over the display is loading displays"
  sleep 0.5
done
shown "\t'\[Primary\] " || shown "\t'Display list unavailable while viewing a display.'" ||
  fail_with_tree "the sheet over the display shows no display choice"
"$probe" shot "$window" "$screens/over-display.png" || true
xdotool key Escape
sheet_gone() { ! shown "\t\"$no_apps\""; }
wait_for 10 "Escape left the sheet open" sheet_gone
expect_picture still-running
echo "PASS: the source label opens the sheet with no probe of its own, and the picture runs on"
stop_runner "$runner_pid"
