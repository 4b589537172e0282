#!/usr/bin/env bash
# The main window as a keyboard user meets it, through the real program on a
# private Xvfb, read over the accessibility bus and driven with xdotool: signed
# in at the local backend, this computer's General project holds agent
# transcripts 1 h, 5 h and 3 d old and a tmux session "build" on a private
# tmux server. "General" is chosen in the rail with the keyboard; the rail,
# list and divider have their widths; the list reads newest first from the
# bottom under its age dividers; Enter on "build" attaches one tmux client;
# at 700 wide the detail page shows its terminal on that same client, and back at 1280 the
# list keeps its place.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

clients() { tmux list-clients -t '=build' 2>/dev/null | wc -l; }
# A re-attach would end one client and start another: its tty and start time tell.
client_id() { tmux list-clients -t '=build' -F '#{client_tty} #{client_created}' 2>/dev/null || true; }

enter_general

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
expect_painted "build" "the attached session's row"
# Joined at the window's own size, the pane then follows the program's
# terminal: never a made-up 80x24.
client_size() { tmux list-clients -t '=build' -F '#{client_width}x#{client_height}' 2>/dev/null | head -1; }
window_size() { tmux display-message -p -t build '#{window_width}x#{window_height}'; }
follows_terminal() { [[ $(window_size) == "$(client_size)" && $(client_size) != 80x24 ]]; }
wait_for 20 "the window of \"build\" is $(window_size), its client $(client_size)" follows_terminal
focus_starts_with "build" || fail_with_tree "after Enter the focus left the \"build\" row (focus: $(focused_name))"
attached_client="$(client_id)"
echo "PASS: Enter on \"build\" attaches one client and the row reads \"1 window · attached\""

rows_before="$(read_window placed-rows)"
# The client is as wide as the terminal that shows it, never a made-up 80.
client_width() { tmux list-clients -t '=build' -F '#{client_width}' 2>/dev/null | head -1; }
wide_columns="$(client_width)"
[[ $wide_columns =~ ^[0-9]+$ && $wide_columns -ne 80 && $wide_columns -gt 40 ]] ||
  fail "at 1280 wide the client of \"build\" is $wide_columns columns wide"
xdotool windowsize --sync "$window" 700 800
# detail_shown <window width>: the detail's terminal of "build" lies within
# the window, not scrolled off beside it, under the breadcrumb naming it.
detail_shown() {
  awk -F'\t' -v width="$1" '
    $1 == "terminal" { split($3, box, " "); if (box[1] >= 0 && box[1] < width && box[3] > 0) terminal = 1 }
    $1 == "label" && index($2, "> build\047") > 0 { named = 1 }
    END { exit !(terminal && named) }' <<<"$(read_window tree)"
}
wait_for 20 "at 700 wide the detail page does not show \"build\"" detail_shown 700
same_client() { [[ $(client_id) == "$attached_client" ]]; }
sleep 1
same_client || fail_with_tree "at 700 wide \"build\" has other clients: $(client_id), before: $attached_client"
narrower() { [[ $(client_width) -lt $wide_columns ]]; }
wait_for 20 "at 700 wide the client of \"build\" stays $(client_width) columns wide (was $wide_columns)" narrower
echo "PASS: at 700 wide the detail page shows \"build\" with the same client, $(client_width) columns wide (was $wide_columns)"

xdotool windowsize --sync "$window" 1280 800
# The same rows at the same heights: neither scrolled nor rebuilt elsewhere.
list_back() { [[ $(read_window placed-rows) == "$rows_before" ]]; }
wait_for 20 "back at 1280 the list is not where it was" list_back
detail_shown 1280 || fail_with_tree "back at 1280 the detail no longer shows \"build\""
focus_starts_with "build" || fail_with_tree "back at 1280 the focus left the \"build\" row (focus: $(focused_name))"
same_client || fail_with_tree "back at 1280 \"build\" has other clients: $(client_id), before: $attached_client"
echo "PASS: back at 1280 the list keeps its scroll, the focus and the selection"

# The terminal takes what the user types to the shell in "build" and shows
# its answer, coloured text included.
terminal_box="$(awk -F'\t' '$1 == "terminal" { print $3; exit }' <<<"$(read_window tree)")"
read -r tx ty tw th <<<"$terminal_box"
xdotool mousemove --window "$window" $((tx + tw / 2)) $((ty + th / 2)) click 1
xdotool type --delay 10 "printf '\\033[38;2;0;0;139mDEEP\\033[0m see https://docs.example.org/t1\\n'"
xdotool key Return
shows_output() { [[ -n $(read_window text-with "DEEP see https://docs.example.org/t1") ]]; }
wait_for 20 "the terminal does not show what the shell printed" shows_output
expect_painted "DEEP see https://docs.example.org/t1" "the printed line"
echo "PASS: typed in the terminal, the shell's coloured answer shows in it"

stop_runner "$runner_pid"
