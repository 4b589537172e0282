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
# The desktop's browser writes down in $received the address it was given.
install_recording_browser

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

# The address is a link: drawn in a colour of its own, not the text's, and
# a click hands it to the desktop's browser.
address="https://docs.example.org/t1"
link_ink="$(pixels_value ink "$(read_window range-box "see $address" "docs.example")")"
text_ink="$(pixels_value ink "$(read_window range-box "DEEP see" "see")")"
[[ -n $link_ink && -n $text_ink && $link_ink != "$text_ink" ]] ||
  fail "the address is drawn in $link_ink, the text beside it in $text_ink: no link colour"
read -r ax ay aw ah <<<"$(read_window range-box "see $address" "docs.example")"
xdotool mousemove --sync $((ax + aw / 2)) $((ay + ah / 2))
sleep 0.3
xdotool click 1
opened() { [[ -s $received ]] && grep -qxF "$address" "$received"; }
wait_for 20 "clicking the address did not reach the desktop's browser (got: $(cat "$received" 2>/dev/null))" opened
echo "PASS: the address is drawn in the link colour #$link_ink (text #$text_ink), and a click opens it in the browser"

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
default_columns="$(client_width)"
echo "PASS: at 900 wide the client of \"build\" is $default_columns columns, the terminal's width"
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
# The list re-sorts as tabs attach, so a row can move between reading its
# place and the click landing (a click on another row would change which
# tab the budget releases): the rows are clicked once they stand still.
rows_still() {
  local before
  before="$(read_window rows)"
  sleep 0.6
  [[ $(read_window rows) == "$before" ]]
}
open_from_list() {
  attached() { [[ $(clients_of "$1") == 1 ]]; }
  local _ try
  for try in 1 2 3; do
    wait_for 20 "the list does not stand still before \"$1\" is clicked" rows_still
    click_named "$1," || fail_with_tree "the list shows no row \"$1\""
    for _ in $(seq 25); do
      count_clients
      attached "$1" && return 0
      sleep 0.2
    done
    read_window tree | awk -F"\t" -v s="> $1" '$1 == "header" && index($2, s) { found = 1 } END { exit !found }' && break
  done
  for _ in $(seq 25); do
    count_clients
    attached "$1" && return 0
    sleep 0.2
  done
  fail_with_tree "Enter on \"$1\" attached no tmux client"
}
open_from_list alpha
open_from_list beta
for _ in $(seq 20); do
  count_clients
  sleep 0.2
done
((most_clients <= 2)) || fail "with three tabs open, $most_clients tmux clients were attached at once ($(tmux list-clients -F '#{session_name}' | tr '\n' ' '))"
echo "PASS: three sessions opened, at most $most_clients clients attached at a time"

# The tab the budget released ended from outside: the banner over its
# terminal says so in its orange box, and a click attaches it again once
# the session is back. The list settles first: its rows follow the tabs'
# attachments. Which tab was released follows the order the rows took the
# clicks in, so the check reads it from the list rather than assuming it.
released=""
rows_settled() {
  local before
  before="$(read_window rows)"
  sleep 1.5
  [[ $(read_window rows) == "$before" ]] || return 1
  released="$(grep -xE "(build|alpha|beta), 1 window" <<<"$before" | cut -d, -f1)"
  # The row agrees with tmux: a tab that is still attaching reads the same.
  [[ $released =~ ^(build|alpha|beta)$ && $(clients_of "$released") == 0 ]]
}
wait_for 30 "the list does not settle with one of three tabs released" rows_settled
released_attached() { [[ $(clients_of "$released") == 1 ]]; }
sleep 3
click_named "$released," || fail_with_tree "the list shows no row \"$released\""
# Released by the two-terminal budget, its tab waits until asked.
waiting="Waiting for terminal. Select to retry."
waits() { [[ -n $(read_window named-box "$waiting") ]]; }
wait_for 30 "selecting \"$released\" again does not show \"$waiting\"" waits
click_button "$waiting" || fail_with_tree "the waiting banner cannot be clicked"
wait_for 30 "clicking \"$waiting\" attached no client of \"$released\"" released_attached
tmux kill-session -t "$released"
ended="Session ended. Reattach."
banner_shown() { [[ -n $(read_window named-box "$ended") ]]; }
wait_for 30 "no \"$ended\" over the terminal of the ended session" banner_shown
snap session-ended
read_window holds-colour $(read_window named-box "$ended") e65100 12 >/dev/null ||
  fail "the banner is not drawn in its orange ($(read_window holds-colour $(read_window named-box "$ended") e65100 12))"
tmux new-session -d -s "$released" -x 200 -y 50 -c "$general"
click_button "$ended" || fail_with_tree "the banner cannot be clicked"
wait_for 30 "clicking the banner did not attach \"$released\" again" released_attached
banner_gone() { ! banner_shown; }
wait_for 20 "the banner stays after the session attached again" banner_gone
echo "PASS: an ended session says \"$ended\" in orange over its terminal, and a click attaches it again"

# A recorded agent session with no tmux, in the terminal view: the
# placeholder says so and offers its chat and a resume; "Open chat" shows
# the chat again.
transcript_row="$(session_rows | grep -vE '^(build|alpha|beta),' | head -1 | cut -d, -f1)"
[[ -n $transcript_row ]] || fail_with_tree "the list shows no recorded session"
click_named "$transcript_row" || fail_with_tree "cannot click the session \"$transcript_row\""
sleep 1
# The operation bar's view switch reads the view it shows.
click_button "Chat view. Select to switch to terminal view" || fail_with_tree "the operation bar has no view switch"
not_in_terminal="This session isn't running in a terminal."
# The tree quotes a name holding an apostrophe with double quotes.
says_not_in_terminal() { shown "\t\"$not_in_terminal\"\t"; }
wait_for 30 "the terminal view of a session without tmux does not say \"$not_in_terminal\"" says_not_in_terminal
shown "^push button\t'Open chat'" || fail_with_tree "the placeholder offers no \"Open chat\""
shown "^push button\t'Resume in terminal'" || fail_with_tree "the placeholder offers no \"Resume in terminal\""
expect_painted "$not_in_terminal" "the placeholder's message"
click_button "Open chat" || fail_with_tree "\"Open chat\" cannot be clicked"
placeholder_gone() { ! says_not_in_terminal; }
wait_for 20 "\"Open chat\" left the placeholder shown" placeholder_gone
echo "PASS: a session without tmux says \"$not_in_terminal\" in the terminal view, and \"Open chat\" goes back to its chat"

# A family stored in the database and chosen for terminals is used from
# the start: its cells are twice as wide, so the same window holds fewer.
stop_runner "$runner_pid"
printf '[{"file":"wide.ttf","family":"Wide Test Mono","advance":1200}]' >"$work/wide-font.json"
/usr/bin/python3 "$here/../support/make_test_fonts.py" "$work/wide-font.json" "$work" ||
  fail "cannot write the wide test font"
/usr/bin/python3 - "$XDG_DATA_HOME/vessalink/vessalink.sqlite" "$work/wide.ttf" <<'PY' || fail "cannot store the wide font"
import sqlite3, sys, time
database = sqlite3.connect(sys.argv[1])
with open(sys.argv[2], "rb") as font:
    face = font.read()
database.execute("INSERT INTO terminal_font_faces (family, weight, italic, file_name, bytes, created_at)"
                 " VALUES ('Wide Test Mono', 400, 0, 'wide.ttf', ?, ?)", (face, int(time.time())))
database.execute("INSERT OR IGNORE INTO device_preferences (id) VALUES (1)")
database.execute("UPDATE device_preferences SET terminal_font_family = 'Wide Test Mono'")
database.commit()
PY
tmux kill-session -t alpha
tmux kill-session -t beta
launch_runner restarted
window="$(main_window)"
xdotool windowsize --sync "$window" 900 800
wait_for 90 "after the restart the list does not show \"build\"" shown "'build"
wait_for 30 "the list does not settle after the restart" rows_settled
click_named "build," || fail_with_tree "the list shows no row \"build\" after the restart"
wait_for 30 "after the restart \"build\" attached no client" one_client
narrower() { [[ -n $(client_width) ]] && (($(client_width) < default_columns * 3 / 4)); }
wait_for 30 "with the wide family the client of \"build\" is $(client_width) columns, with the default one $default_columns" narrower
echo "PASS: the stored family \"Wide Test Mono\" makes \"build\" $(client_width) columns wide at 900, against $default_columns"

stop_runner "$runner_pid"
echo "PASS: the terminal of a tmux tab"
