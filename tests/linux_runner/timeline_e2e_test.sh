#!/usr/bin/env bash
# The timeline in the scene of the main window check: the oldest recorded
# session opens at its newest turn with no jump control; the wheel over the
# chat reads back and shows "Jump to latest"; Enter on it returns to the
# newest turn and the control goes.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

shown() { read_window tree | grep -qP "$1"; }
not_shown() { ! shown "$1"; }
pill="^push button\t'Jump to latest'\t"

enter_general
open_oldest_session
# The session's last reply ends in a TypeScript block.
chat_shown() { read_window tree | grep -qP "^label\t'typescript'\t"; }
wait_for 60 "the session's newest reply is not shown" chat_shown
not_shown "$pill" || fail_with_tree "\"Jump to latest\" shows at the newest turn"
echo "PASS: the session opens at its newest reply without a jump control"

eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH * 3 / 4)) $((HEIGHT / 2))
read_back() {
  xdotool click --repeat 5 --delay 40 4
  shown "$pill"
}
wait_for 20 "the wheel over the chat shows no \"Jump to latest\"" read_back
echo "PASS: reading back shows \"Jump to latest\""

# Enter on the pill, as a keyboard user would.
read_window focus "Jump to latest" || fail_with_tree "\"Jump to latest\" cannot take the focus"
focused_pill() { read_window focused | grep -qP "^push button\tJump to latest$"; }
wait_for 10 "\"Jump to latest\" does not hold the focus" focused_pill
xdotool key --window "$window" Return
wait_for 10 "\"Jump to latest\" stays after the jump" not_shown "$pill"
wait_for 10 "the newest reply is not back in view" chat_shown
echo "PASS: the jump returns to the newest reply"

stop_runner "$runner_pid"
