#!/usr/bin/env bash
# Adding a project from the rail, by keyboard, through the real program on a
# private Xvfb, read over the accessibility bus: in the main window checks'
# scene (signed in, this computer the only host) "Project" in the rail opens
# the folder picker at the home folder; choosing "app" and "Select" adds
# "app" to the rail; choosing it again says it is already added.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

mkdir -p "$HOME/app/src" "$HOME/other"
home_folder="$(cd "$HOME" && pwd)"

# shown <role> <name>: a widget of that role and name is on screen.
shown() {
  awk -F'\t' -v role="$1" -v name="'$2'" '$1 == role && $2 == name { found = 1 } END { exit !found }' \
    <<<"$(read_window tree)"
}
shown_named() {
  awk -F'\t' -v name="'$1'" '$2 == name { found = 1 } END { exit !found }' <<<"$(read_window tree)"
}
picker_closed() { ! shown "push button" "Select"; }
# crumbs <folder>: the picker's breadcrumb for it, "/ › a › b".
crumbs() {
  local text="/" part
  local IFS=/
  for part in ${1#/}; do text+=" › $part"; done
  printf '%s' "$text"
}

# open_picker_and_select_app: the rail's "Project" tile, Enter; in the
# picker at the home folder, Tab to "app", Enter; then Tab on to "Select",
# Enter.
open_picker_and_select_app() {
  press_until Tab 40 "Project" || press_until Up 30 "Project" || press_until Down 30 "Project" ||
    fail_with_tree "the keyboard does not reach the rail's Project tile (focus: $(focused_name))"
  xdotool key --window "$window" Return
  at_home() { shown label "$(crumbs "$home_folder")" && shown "list item" "app"; }
  wait_for 30 "\"Project\" did not open the folder picker at the home folder $home_folder" at_home
  press_until Tab 20 "app" || fail_with_tree "Tab does not reach \"app\" in the picker (focus: $(focused_name))"
  xdotool key --window "$window" Return
  in_app() { shown label "$(crumbs "$home_folder/app")" && shown "list item" "src"; }
  wait_for 30 "Enter on \"app\" did not open it" in_app
  focus_starts_with "src" || fail_with_tree "the keyboard did not follow into \"app\" (focus: $(focused_name))"
  # On from the rows through the breadcrumb's links and the bar to "Select".
  press_until Tab 16 "Select" || fail_with_tree "Tab does not reach \"Select\" (focus: $(focused_name))"
  xdotool key --window "$window" Return
  wait_for 10 "\"Select\" did not close the picker" picker_closed
}

enter_general
wait_for 60 "the General project is not shown" shown_named "General"
shown_named "app" && fail_with_tree "a project \"app\" is in the rail before it was added"

open_picker_and_select_app
wait_for 30 "\"app\" did not appear in the rail" shown_named "app"
expect_painted "app" "the added project's tile"
echo "PASS: \"Project\" opens the picker at the home folder and selecting \"app\" adds it to the rail"

open_picker_and_select_app
"$a11y_probe" wait-text "This project is already added. Choose a different folder." 10000 ||
  fail_with_tree "selecting \"app\" again did not say it is already added"
echo "PASS: selecting \"app\" again says it is already added"

stop_runner "$runner_pid"
