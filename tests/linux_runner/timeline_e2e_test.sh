#!/usr/bin/env bash
# The timeline in the scene of the main window check, with a recorded Codex
# rollout placed beside the Claude transcripts. The oldest Claude session
# opens at its newest turn with no jump control; the wheel over the chat
# reads back and shows "Jump to latest"; Enter on it returns to the newest
# turn and the control goes. The Codex session does the same, and a turn
# Codex appends meanwhile turns the control into "New activity". A word of
# the Codex session's first reply, searched in the session list, opens the
# session with the hit in view.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

not_shown() { ! shown "$1"; }
# in_view <needle> <part>: the first character of <part>, in a shown text
# holding <needle>, lies inside the window. A Codex rollout may write a reply
# twice, as an event and as an item: either copy will do.
in_view() {
  local points x y
  points="$("$window_probe" chars-at "$1" "$2" 2>/dev/null)" || return 1
  while read -r x y; do
    ((x >= X && x < X + WIDTH && y >= Y && y < Y + HEIGHT)) && return 0
  done <<<"$points"
  return 1
}
pill="^push button\t'Jump to latest'\t"
activity_pill="^push button\t'New activity'\t"

# Two hours old, so bottom up it is the second session above "build".
codex_title="Are all four dashboard queries needed?"
place_codex_rollout jnarowski__agentcmd__rollout-2025-09-24T20-12-23-01997ea4-a70d-7da3-8c20-c736db82a7c5.jsonl \
  $((2 * 60 * 60)) "$codex_title"
# A word of the rollout's first reply, in no other placed transcript.
search_word="dedupes"
hits="$(grep -rlis -- "$search_word" "$agent_folder" "$HOME/.codex/sessions" | wc -l)"
((hits == 1)) || fail "\"$search_word\" lies in $hits placed transcripts, not in one"

enter_general
open_oldest_session
# The session's last reply ends in a TypeScript block.
chat_shown() { read_window tree | grep -qP "^label\t'typescript'\t"; }
wait_for 60 "the session's newest reply is not shown" chat_shown
expect_painted "The codebase shows exceptional maturity" "the newest reply's last paragraph"
not_shown "$pill" || fail_with_tree "\"Jump to latest\" shows at the newest turn"
echo "PASS: the session opens at its newest reply without a jump control"

# Sets X, Y, WIDTH and HEIGHT, the window's place on screen.
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH * 3 / 4)) $((HEIGHT / 2))
read_back() {
  xdotool click --repeat 5 --delay 40 4
  shown "$pill"
}
wait_for 20 "the wheel over the chat shows no \"Jump to latest\"" read_back
echo "PASS: reading back shows \"Jump to latest\""

# Enter on a pill, as a keyboard user would.
enter_on() {
  read_window focus "$1" || fail_with_tree "\"$1\" cannot take the focus"
  focused_pill() { read_window focused | grep -qP "^push button\t$1$"; }
  wait_for 10 "\"$1\" does not hold the focus" focused_pill "$1"
  xdotool key --window "$window" Return
}
enter_on "Jump to latest"
wait_for 10 "\"Jump to latest\" stays after the jump" not_shown "$pill"
wait_for 10 "the newest reply is not back in view" chat_shown
echo "PASS: the jump returns to the newest reply"

# The Codex session: its last reply closes with this sentence.
codex_newest="happy to help with either"
open_session_above_build 2
wait_for 60 "the Codex session's newest reply is not in view" in_view "$codex_newest" "$codex_newest"
not_shown "$pill" || fail_with_tree "\"Jump to latest\" shows at the Codex session's newest turn"
echo "PASS: the Codex session opens at its newest reply without a jump control"

xdotool mousemove --window "$window" $((WIDTH * 3 / 4)) $((HEIGHT / 2))
wait_for 20 "the wheel over the Codex chat shows no \"Jump to latest\"" read_back
echo "PASS: reading back in the Codex session shows \"Jump to latest\""

appended="The prefetch keys now carry the lead ids too."
append_codex_turn "Did aligning the query keys help?" "$appended"
wait_for 30 "a turn Codex appended does not show \"New activity\"" shown "$activity_pill"
echo "PASS: a turn appended on the host shows \"New activity\""

enter_on "New activity"
wait_for 10 "\"New activity\" stays after the jump" not_shown "$activity_pill"
wait_for 10 "the appended reply is not in view after the jump" in_view "$appended" "$appended"
echo "PASS: Enter on \"New activity\" returns to the appended reply"

# A hit opens its session only from another one: leave for "build" first.
press_until Tab 30 "New session" || fail_with_tree "Tab does not reach the list (focus: $(focused_name))"
press_until Up 5 "build" || fail_with_tree "Up from the new-session card does not reach \"build\" (focus: $(focused_name))"
xdotool key --window "$window" Return
build_open() { [[ $(read_window breadcrumb) == *"> build" ]]; }
wait_context=bar_now wait_for 20 "\"build\" does not open" build_open
# The terminal keeps Tab: the keyboard reaches the search as a screen
# reader's user moves there.
read_window focus "Search sessions" || fail_with_tree "\"Search sessions\" cannot take the focus"
xdotool key --window "$window" Return
in_search_field() { [[ $(read_window focused) == "text"$'\t'"Search" ]]; }
wait_for 10 "Enter on \"Search sessions\" does not put the focus in the search field" in_search_field
xdotool type --delay 40 "$search_word"
one_row() { [[ $(session_rows | wc -l) == 1 ]]; }
wait_for 30 "searching \"$search_word\" does not narrow the list to one session (rows: $(session_rows | tr '\n' '|'))" one_row
# The row's name grows with the hit's snippet and the appended turn's time:
# it is found by its title.
press_until Tab 40 "$codex_title" || fail_with_tree "Tab does not reach the found session \"$codex_title\" (focus: $(focused_name))"
xdotool key --window "$window" Return
codex_open() { [[ $(read_window breadcrumb) == *"> $codex_title" ]]; }
wait_context=bar_now wait_for 20 "the found session does not open" codex_open
wait_for 30 "the hit \"$search_word\" is not scrolled into view" in_view "$search_word" "$search_word"
echo "PASS: the session search opens the Codex session at its hit"

stop_runner "$runner_pid"
