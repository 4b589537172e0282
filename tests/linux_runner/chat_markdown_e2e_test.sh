#!/usr/bin/env bash
# A session's replies as formatted text, in the scene of the main window
# check: the oldest recorded Claude session opens from the keyboard, the
# detail pane shows its last reply, a screen reader reads that text and a
# bold run in it, and a drag from a list item into the paragraph after it,
# copied with Ctrl+C, gives both parts with one line feed between.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

last_paragraph="The codebase shows exceptional maturity"
reply_shown() { read_window text-with "$last_paragraph" | grep -q "Full cross-platform support"; }

enter_general
open_oldest_session
wait_for 60 "the detail pane does not show the session's last reply" reply_shown
expect_painted "$last_paragraph" "the session's last reply"
echo "PASS: the session opens at its last reply, read as one text"

bold() { read_window attributes-at "$last_paragraph" "Full cross-platform" | grep -qE '^weight=(6|7|8|9)00$'; }
wait_for 10 "\"Full cross-platform\" is not read as bold ($(read_window attributes-at "$last_paragraph" "Full cross-platform" | tr '\n' ' '))" bold
plain() { ! read_window attributes-at "$last_paragraph" " support" | grep -qE '^weight=(6|7|8|9)00$'; }
wait_for 10 "the text after the bold run is read as bold too" plain
echo "PASS: a screen reader finds the bold run and the plain text after it"

# Press just inside the first character of each part, so the selection
# runs from before "cross-platform" to before "codebase".
read -r from_x from_y <<<"$(read_window char-at "$last_paragraph" "cross-platform support")"
read -r to_x to_y <<<"$(read_window char-at "$last_paragraph" "codebase shows")"
[[ -n $from_x && -n $to_x ]] || fail_with_tree "the two parts have no place on screen"
drag_between "$from_x" "$from_y" "$to_x" "$to_y"
sleep 0.3
expected=$'cross-platform support\nThe '
selected() { [[ $(read_window selection-in "$last_paragraph") == "$expected" ]]; }
wait_for 10 "the drag selects \"$(read_window selection-in "$last_paragraph")\", not the two parts" selected
xdotool key ctrl+c
copied() { [[ $(read_window clipboard) == "$expected" ]]; }
wait_for 10 "Ctrl+C after the drag copies \"$(read_window clipboard)\", not the two parts with one line feed" copied
echo "PASS: a drag across two paragraphs and Ctrl+C copy both, one line feed between"

stop_runner "$runner_pid"
