#!/usr/bin/env bash
# A session's actions as a keyboard user reaches them, in the scene of the
# main window check (General with three recorded transcripts and the tmux
# session "build"): the context-menu key on the newest Claude row opens its
# actions; "Pin session" moves it under "Pinned · 1 session"; "Rename" puts
# the new name in the row once this computer's agent store confirmed it;
# "Hide session", past its one-time explanation, takes the row away and the
# bar's "Undo" brings it back; hidden again, the new-session card's eye
# shows it once the code the backend mails is typed.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

new_name="Pinned rework"
# Session rows of the list: neither the new-session card, age dividers nor
# the pinned header.
session_rows() { grep -vE '^(New session|In 2 hours|Past |Older|Pinned · )' <<<"$(read_window rows)" || true; }
has_row() { grep -q -- "^$1" <<<"$(session_rows)"; }
no_row() { ! has_row "$1"; }

# open_actions <row name prefix>: the row's sheet, from the keyboard.
open_actions() {
  press_until Tab 40 "$1" || press_until Up 10 "$1" ||
    fail_with_tree "the keyboard does not reach the row \"$1\" (focus: $(focused_name))"
  xdotool key --window "$window" Menu
  "$a11y_probe" wait-text "Session actions" 10000 || fail_with_tree "the context-menu key on \"$1\" opens no actions"
}
# choose <entry>: the sheet's entry, reached with Tab.
choose() {
  press_until Tab 20 "$1" || fail_with_tree "Tab does not reach \"$1\" in the sheet (focus: $(focused_name))"
  xdotool key --window "$window" Return
}

enter_general
four_rows() { [[ $(session_rows | wc -l) == 4 ]]; }
wait_for 60 "the list does not show \"build\" and the three transcripts (rows: $(read_window rows | tr '\n' '|'))" four_rows

# From the new-session card Up reaches "build" (its activity is now), then
# the newest transcript.
press_until Tab 30 "New session" || fail_with_tree "Tab does not reach the list (focus: $(focused_name))"
press_until Up 5 "build" || fail_with_tree "Up from the new-session card does not reach \"build\" (focus: $(focused_name))"
xdotool key --window "$window" Up
sleep 0.3
row="$(focused_name)"
[[ -n $row && $row != build* && $row != "New session"* ]] || fail_with_tree "Up from \"build\" reaches no Claude row ($row)"
title="${row%%, *}"

open_actions "$title"
choose "Pin session"
# Each group's header is drawn at its foot, so bottom-up the pinned row
# follows its header.
under_pinned_header() {
  grep -A1 -x "Pinned · 1 session" <<<"$(read_window rows)" | tail -n 1 | grep -q -- "^$title"
}
wait_for 20 "\"Pin session\" does not put \"$title\" under \"Pinned · 1 session\" (rows: $(read_window rows | tr '\n' '|'))" \
  under_pinned_header
echo "PASS: the context-menu key opens the actions; \"Pin session\" moves \"$title\" under \"Pinned · 1 session\""

open_actions "$title"
choose "Rename"
"$a11y_probe" wait-text "Rename session" 10000 || fail_with_tree "\"Rename\" opens no rename dialog"
expect_painted "Rename session" "the rename dialog"
in_name_field() { [[ $(read_window focused) == "text"$'\t'"Session name" ]]; }
wait_for 10 "the rename dialog does not put the focus in its name field (focus: $(focused_name))" in_name_field
xdotool key --window "$window" ctrl+a BackSpace
xdotool type --delay 30 "$new_name"
xdotool key --window "$window" Return
wait_for 60 "the row does not read \"$new_name\" after the rename (rows: $(session_rows | tr '\n' '|'))" has_row "$new_name"
grep -q "\"customTitle\":\"$new_name\"" "$agent_folder"/*.jsonl ||
  fail_with_tree "the agent's transcript holds no title \"$new_name\""
echo "PASS: \"Rename\" puts \"$new_name\" in the row once the agent's store holds it"

open_actions "$new_name"
choose "Hide session"
"$a11y_probe" wait-text "Hide this session?" 10000 || fail_with_tree "the first hide shows no explanation"
press_until Tab 10 "Hide" || fail_with_tree "Tab does not reach \"Hide\" in the explanation (focus: $(focused_name))"
# The bar goes after 6 s, and a busy machine starts a reader slowly: the
# reader is waiting before "Hide" is pressed, and the rows come after it.
"$a11y_probe" wait-text "Session hidden" 15000 &
bar_reader=$!
xdotool key --window "$window" Return
wait "$bar_reader" || fail_with_tree "no \"Session hidden\" bar"
wait_for 20 "\"$new_name\" stays in the list after \"Hide\"" no_row "$new_name"
undo() { "$window_probe" press Undo; }
wait_for 10 "the bar's \"Undo\" cannot be pressed" undo
wait_for 20 "\"Undo\" does not bring \"$new_name\" back" has_row "$new_name"
echo "PASS: \"Hide session\", past its explanation, hides \"$new_name\" and \"Undo\" brings it back"

# Hidden again, the row shows only once the user proved it is them: this
# computer has no polkit prompt, so by the code the backend mails.
open_actions "$new_name"
choose "Hide session"
wait_for 20 "\"$new_name\" stays in the list after the second \"Hide\"" no_row "$new_name"
sign_in_code="$(newest_code_for "main.window@example.com")"
wait_for 10 "the new-session card shows no \"Show hidden sessions\" eye" click_named "Show hidden sessions"
"$a11y_probe" wait-text "Email me a 6-digit code" 10000 || fail_with_tree "the eye opens no way to prove it is the user"
expect_painted "Email me a 6-digit code" "the reveal's ways"
wait_for 10 "\"Email me a 6-digit code\" cannot be clicked" click_named "Email me a 6-digit code"
new_code() { [[ $(newest_code_for "main.window@example.com") != "$sign_in_code" ]]; }
wait_for 20 "the backend mails no code for the reveal" new_code
code_field_focused() { [[ $(read_window focused) == "text"$'\t'"6-digit code"* ]]; }
wait_for 20 "the reveal's code field is not focused (focus: $(focused_name))" code_field_focused
xdotool type --delay 30 "$(newest_code_for "main.window@example.com")"
xdotool key --window "$window" Return
wait_for 30 "\"$new_name\" does not show after the mailed code (rows: $(session_rows | tr '\n' '|'))" has_row "$new_name"
echo "PASS: the eye, past the mailed code, shows the hidden \"$new_name\" again"

stop_runner "$runner_pid"
