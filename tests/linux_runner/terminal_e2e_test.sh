#!/usr/bin/env bash
# A tmux tab's terminal in the real window, read over the accessibility bus
# and on the screen's pixels, driven with xdotool: signed in at the local
# backend, this computer's General project with the tmux sessions "build",
# "alpha" and "beta" on a private tmux server. Enter on "build" shows a
# terminal holding the shell's prompt; what the user types runs there and
# its colours are drawn, a deep blue readable on the surface; the pane is as
# wide as the terminal; opening two more sessions never keeps more than two
# clients attached.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

clients_of() { tmux list-clients -t "=$1" 2>/dev/null | wc -l; }
all_clients() { tmux list-clients 2>/dev/null | wc -l; }
tmux new-session -d -s alpha -x 200 -y 50 -c "$general"
tmux new-session -d -s beta -x 200 -y 50 -c "$general"

enter_general
wait_for 60 "the list does not show \"build\"" shown "'build"
press_until Tab 30 "New session" || fail_with_tree "Tab does not reach the list (focus: $(focused_name))"
press_until Up 8 "build" || fail_with_tree "Up from the new-session card does not reach \"build\" (focus: $(focused_name))"
xdotool key --window "$window" Return
one_client() { [[ $(clients_of build) == 1 ]]; }
wait_for 30 "Enter on \"build\" attached no tmux client" one_client
# The shell of "build" is sh: its prompt ends "$ ", or "# " for root.
shows_prompt() { [[ $(read_window role-text terminal) == *[\$#]" "* ]]; }
wait_for 20 "the terminal does not show the shell's prompt (it reads: $(read_window role-text terminal | tr '\n' '|'))" shows_prompt
echo "PASS: Enter on \"build\" shows a terminal holding the shell's prompt"

# What the user types runs in the shell; its answer is drawn in colour.
read -r tx ty tw th <<<"$(read_window role-box terminal)"
xdotool mousemove --sync $((tx + tw / 2)) $((ty + th / 2)) click 1
xdotool type --delay 10 "printf '\\033[38;2;0;0;139mDEEP\\033[0m see https://docs.example.org/t1\\n'"
xdotool key Return
shows_output() { [[ -n $(read_window text-with "DEEP see https://docs.example.org/t1") ]]; }
wait_for 20 "the terminal does not show what the shell printed" shows_output
expect_painted "DEEP see https://docs.example.org/t1" "the printed line"
snap terminal-output
# pixels_value <name> <x y w h>: one value that pixels-in tells of the box.
pixels_value() { read_window pixels-in $2 | awk -v name="$1" '$1 == name { print $2 }'; }
terminal_colours="$(pixels_value colours "$tx $ty $tw $th")"
((terminal_colours > 8)) || fail "the terminal's region holds $terminal_colours colours, not the text's many"
deep_box="$(read_window range-box "DEEP see" "DEEP")"
[[ -n $deep_box ]] || fail_with_tree "AT-SPI gives no place for \"DEEP\""
deep_contrast="$(pixels_value contrast "$deep_box")"
awk -v c="$deep_contrast" 'BEGIN { exit !(c >= 4.5) }' ||
  fail "\"DEEP\" is drawn at contrast $deep_contrast against the surface ($(read_window pixels-in $deep_box | tr '\n' ' '))"
echo "PASS: typed in the terminal, $terminal_colours colours drawn; \"DEEP\" at contrast $deep_contrast"

# The pane is as wide as the terminal that shows it: its columns are the
# terminal's width over one character's.
xdotool windowsize --sync "$window" 900 800
client_width() { tmux list-clients -t '=build' -F '#{client_width}' 2>/dev/null | head -1; }
terminal_columns() {
  local box cell
  read -r _ _ width _ <<<"$(read_window role-box terminal)"
  cell="$(read_window range-box "DEEP see" "D" | awk '{ print $3 }')"
  [[ -n $width && -n $cell && $cell -gt 0 ]] && echo $((width / cell))
}
follows() { [[ $(client_width) == "$(terminal_columns)" ]]; }
wait_for 20 "at 900 wide the client of \"build\" is $(client_width) columns, the terminal $(terminal_columns)" follows
(($(client_width) != 80)) || fail "the client of \"build\" is a made-up 80 columns wide"
echo "PASS: at 900 wide the client of \"build\" is $(client_width) columns, the terminal's width"
xdotool windowsize --sync "$window" 1280 800

# Two more sessions opened from the list: the tabs keep at most two
# terminals attached, whatever the order they were opened in.
most_clients=0
count_clients() {
  local now
  now="$(all_clients)"
  ((now > most_clients)) && most_clients=$now
  return 0
}
# The terminal keeps Tab for the shell: the row is clicked.
open_from_list() {
  click_named "$1," || fail_with_tree "the list shows no row \"$1\""
  attached() { [[ $(clients_of "$1") == 1 ]]; }
  local _
  for _ in $(seq 50); do
    count_clients
    attached "$1" && break
    sleep 0.2
  done
  attached "$1" || fail_with_tree "Enter on \"$1\" attached no tmux client"
}
open_from_list alpha
open_from_list beta
for _ in $(seq 20); do
  count_clients
  sleep 0.2
done
((most_clients <= 2)) || fail "with three tabs open, $most_clients tmux clients were attached at once ($(tmux list-clients -F '#{session_name}' | tr '\n' ' '))"
echo "PASS: three sessions opened, at most $most_clients clients attached at a time"

stop_runner "$runner_pid"
echo "PASS: the terminal of a tmux tab"
