#!/usr/bin/env bash
# The main window's bars as a keyboard user meets them, in the scene of the
# main window check (General with three recorded transcripts and the tmux
# session "build"): the app bar names the project and its host; opening
# "build" adds it to the breadcrumb, which drops the product name 3 s later;
# a window under 500 high shows no breadcrumb; Tab reaches the new-session
# button and the session search, whose word from one transcript narrows the
# list to that session; the divider opens the layout setup, and "Detail
# focus" hides the list pane.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

# A word that only the codemie transcript holds (the other two are the
# spotter sessions), in any case, as the host search matches it.
search_word="codemie"
hits="$(grep -lis -- "$search_word" "$agent_folder"/*.jsonl | wc -l)"
((hits == 1)) || fail "\"$search_word\" lies in $hits placed transcripts, not in one"

breadcrumb_is() { [[ $(read_window breadcrumb) == "$1" ]]; }
# Session rows of the list: neither the new-session card nor age dividers.
session_rows() { grep -vE '^(New session|In 2 hours|Past |Older)' <<<"$(read_window rows)" || true; }

enter_general
full="Vessa Link > General [Host]"
wait_context=bar_now wait_for 60 "the app bar does not read \"$full\"" breadcrumb_is "$full"
echo "PASS: the app bar reads \"$full\""

# Every row is there before the search narrows them: "build" and the three
# transcripts.
four_rows() { [[ $(session_rows | wc -l) == 4 ]]; }
wait_for 60 "the list does not show \"build\" and the three transcripts (rows: $(read_window rows | tr '\n' '|'))" four_rows
rows_before="$(session_rows)"

press_until Tab 40 "Start a new session" ||
  fail_with_tree "Tab does not reach \"Start a new session\" (focus: $(focused_name))"
press_until Tab 10 "Search sessions" ||
  fail_with_tree "Tab does not reach the session search (focus: $(focused_name))"
xdotool key --window "$window" Return
in_search_field() { [[ $(read_window focused) == "text"$'\t'"Search" ]]; }
wait_for 10 "Enter on \"Search sessions\" does not put the focus in the search field (focus: $(focused_name))" \
  in_search_field
echo "PASS: Tab reaches \"Start a new session\" and the session search"

xdotool type --delay 40 "$search_word"
one_row() { [[ $(session_rows | wc -l) == 1 ]]; }
wait_for 30 "searching \"$search_word\" does not narrow the list to one session (rows: $(session_rows | tr '\n' '|'))" one_row
hit="$(session_rows)"
# A found row adds its hit's snippet to its name.
listed_before() {
  local row
  while IFS= read -r row; do
    [[ $hit == "$row" || $hit == "$row, "* ]] && return 0
  done <<<"$rows_before"
  return 1
}
listed_before || fail_with_tree "the search shows \"$hit\", a row that was not in the list"
[[ $hit != build* ]] || fail_with_tree "the search for \"$search_word\" kept the tmux session \"build\""
echo "PASS: \"$search_word\" narrows the list to \"$hit\""

# Emptying the field brings every row back.
xdotool key --window "$window" ctrl+a BackSpace
wait_for 30 "emptying the search does not bring every row back" four_rows

press_until Tab 40 "New session" || fail_with_tree "Tab does not reach the list (focus: $(focused_name))"
press_until Up 5 "build" || fail_with_tree "Up from the new-session card does not reach \"build\" (focus: $(focused_name))"
opened=$EPOCHREALTIME
xdotool key --window "$window" Return
wait_context=bar_now wait_for 20 "opening \"build\" does not show \"$full > build\"" \
  breadcrumb_is "$full > build"
collapsed="> General > build"
wait_context=bar_now wait_for 20 "the breadcrumb does not become \"$collapsed\"" breadcrumb_is "$collapsed"
# The tab opened after the key press, so its 3 s run from later still.
awk -v from="$opened" -v to="$EPOCHREALTIME" 'BEGIN { exit !(to - from >= 3) }' ||
  fail_with_tree "the breadcrumb dropped the product name less than 3 s after \"build\" opened"
echo "PASS: opening \"build\" shows \"$full > build\", and 3 s later \"$collapsed\""

xdotool windowsize --sync "$window" 1280 499
no_breadcrumb() { [[ -z $(read_window breadcrumb) ]]; }
wait_context=bar_now wait_for 20 "at 499 high a breadcrumb is exposed" no_breadcrumb
xdotool windowsize --sync "$window" 1280 800
wait_for 20 "at 800 high the breadcrumb \"$collapsed\" is not back" breadcrumb_is "$collapsed"
echo "PASS: at 499 high no breadcrumb is exposed; at 800 it is back"

# list_hidden: neither the new-session card nor the found row lies within the window.
list_hidden() {
  awk -F'\t' -v card="'New session" -v row="'$hit'" '
    $1 == "push button" && (index($2, card) == 1 || $2 == row) {
      split($3, box, " "); if (box[3] > 0 && box[4] > 0 && box[1] + box[3] > 0) shown = 1 }
    END { exit shown }' <<<"$(read_window tree)"
}
list_hidden && fail_with_tree "the list pane is hidden before the layout setup"
divider_name="Drag to resize panes. Select to open layout settings."
press_until Tab 40 "$divider_name" || fail_with_tree "Tab does not reach the divider (focus: $(focused_name))"
xdotool key --window "$window" Return
"$a11y_probe" wait-text "Layout setup" 10000 || fail_with_tree "Enter on the divider does not open \"Layout setup\""
expect_painted "Layout setup" "the layout setup sheet"
press_until Tab 10 "Detail focus" || fail_with_tree "Tab does not reach \"Detail focus\" (focus: $(focused_name))"
xdotool key --window "$window" Return
wait_for 20 "\"Detail focus\" leaves the list pane shown" list_hidden
echo "PASS: the divider opens \"Layout setup\", and \"Detail focus\" hides the list pane"

stop_runner "$runner_pid"
