#!/usr/bin/env bash
# Host summaries and edits of rendered markdown in the file preview, in the
# scene of the main window check, with openbox on the display. The General
# folder holds tools.zip (1,000 members), events.ics, app.sqlite (a table
# "orders"), song.wav and notes/plan.md (two tasks, a 3×3 table, a link and
# a footnote).
# 1. tools.zip, app.sqlite and song.wav show the host's summary: its heading
#    and a line of its body, drawn as text (many colours, ink inside the
#    text's place).
# 2. plan.md in the dock: a click on the first task's box ticks it in the
#    file, and the preview read again draws it ticked.
# 3. Full screen: a click on the "pears" cell, a new text and Enter reach the
#    file; the table's "Insert row below" adds a row to the file.
# 4. The bar's "Edit block": the picker lists the blocks; a picked one edited
#    in its dialog and "Done" changes the file.
# 5. After the test appends a line to plan.md, a click on the second task's
#    box says "File changed on the host" and the file keeps the test's line
#    with the task unticked.
# Arguments: <runner> <x11 probe> <transcripts folder>.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
start_window_manager
# shellcheck source=file_sheet_steps.sh
source "$here/file_sheet_steps.sh"
formats_probe="$here/file_formats_probe.py"

"$formats_probe" fixtures "$general"
mkdir -p "$general/notes"
plan="$general/notes/plan.md"
cat >"$plan" <<'MD'
# Plan

- [ ] first task
- [ ] second task

| Name | Qty | Note |
|------|-----|------|
| apples | 3 | red |
| pears | 5 | green |

See [the guide](guide.md) for more.[^1]

[^1]: A footnote.
MD

# ink_of <shot> <screen box>: sets colours and ink.
ink_of() {
  local report
  # shellcheck disable=SC2086
  report="$("$formats_probe" ink "$1" $2)" || fail "no pixels at $2 on $1"
  colours="$(awk '$1 == "colours" { print $2 }' <<<"$report")"
  ink="$(awk '$1 == "ink" { print $2 }' <<<"$report")"
}
# The screen box of the shown node that holds the text: the summary's text.
node_box() { on_screen "$(read_window extents-of "$1")"; }
disk_has() { grep -qxF -- "$1" "$plan"; }
table_lines() { grep -c '^|' "$plan"; }

enter_general
window_origin
press "$files_button"
wait_for 20 "Files did not show the browser" breadcrumb_is "$(crumb)"

# 1. The summaries, drawn as text.
# summary_drawn <file> <shot name> <heading> <lines of the body...>: each
# line is in the summary's text, and it and the heading are painted.
summary_drawn() {
  local file="$1" shot="$2" heading="$3" box shown_text
  shift 3
  back_to_folder || fail_with_tree "the browser is not back in General before $file"
  click_row "$file"
  wait_for 20 "$file did not open in the preview" previewing "${file//./\\.}"
  summary() {
    local text want
    text="$(read_window text-with "$heading")"
    [[ $text == "$heading"* ]] || return 1
    for want in "$@"; do grep -qF -- "$want" <<<"$text" || return 1; done
  }
  wait_for 30 "$file shows no \"$heading\" with $* ($(read_window text-with "$heading" | head -8 | tr '\n' '|'))" summary "$@"
  sleep 0.5
  snap "$shot"
  box="$(node_box "$heading")"
  [[ $box =~ ^-?[0-9]+\ -?[0-9]+\ [0-9]+\ [0-9]+$ ]] || fail_with_tree "the text of $file's summary has no place on screen"
  ink_of "$screens/$shot.png" "$box"
  ((colours > 12)) || fail "the summary of $file is drawn in $colours colours, not more than 12"
  for shown_text in "$heading" "$@"; do
    box="$(text_box "$shown_text")"
    [[ -n $box ]] || fail_with_tree "\"$shown_text\" of $file's summary has no place on screen"
    ink_of "$screens/$shot.png" "$box"
    ((ink > 20)) || fail "\"$shown_text\" of $file's summary draws $ink text pixels in its place $box: no text painted"
  done
  echo "PASS: $file shows \"$heading\" with $*, drawn as text ($colours colours, $ink text pixels in the last line)"
}
summary_drawn tools.zip tools-zip "Archive contents (first 240 lines)" "tools/tool-0000.txt" "tools/tool-0003.txt"
summary_drawn app.sqlite app-sqlite "SQLite database preview" "Objects" "table: orders"
summary_drawn song.wav song-wav "Audio/video media preview (best effort)" "Format: WAVE audio" "Sample rate: 8000 Hz"
back_to_folder


# The place of a task's box: left of its words, as tall as their line; the
# middle of what is drawn there.
box_of_task() {
  local x y width height
  read -r x y width height <<<"$(text_box "$1")"
  [[ -n $height ]] || return 1
  echo "$((x - 32)) $y 30 $height"
}
task_ink() {
  local box
  box="$(box_of_task "$2")" || return 1
  ink_of "$1" "$box"
  echo "$ink"
}
click_task() {
  local box centre
  box="$(box_of_task "$1")" || fail_with_tree "the task \"$1\" has no place on screen"
  snap before-click
  # shellcheck disable=SC2086
  centre="$("$formats_probe" ink-centre "$screens/before-click.png" $box)" ||
    fail "no box is drawn left of the task \"$1\" (at $box)"
  xdotool mousemove --sync $centre click 1
}

# 2. A task box ticked in the dock.
click_row notes
wait_for 20 "a click on notes did not open it" breadcrumb_is "$(crumb notes)"
click_row plan.md
wait_for 20 "plan.md did not open in the preview" previewing 'plan\.md'
tasks_shown() { read_window text-with "first task" | grep -q "first task"; }
wait_for 20 "plan.md shows no task \"first task\"" tasks_shown
! shown "^push button\t'Full-screen preview is open" || fail_with_tree "plan.md opened full screen, not in the dock"
sleep 0.5
snap plan-dock
unticked_ink="$(task_ink "$screens/plan-dock.png" "first task")"
click_task "first task"
ticked_on_disk() { disk_has "- [x] first task"; }
wait_for 20 "a click on the first task's box did not tick it in plan.md ($(grep 'task' "$plan" | tr '\n' '|'))" ticked_on_disk
disk_has "- [ ] second task" || fail "ticking the first task changed the second ($(grep 'task' "$plan" | tr '\n' '|'))"
first_ink=0 second_ink=0
drawn_ticked() {
  snap plan-ticked
  first_ink="$(task_ink "$screens/plan-ticked.png" "first task")" || return 1
  second_ink="$(task_ink "$screens/plan-ticked.png" "second task")" || return 1
  # A ticked box is filled: it draws far more ink than an empty one.
  ((first_ink > 2 * second_ink && first_ink > 2 * unticked_ink))
}
wait_for 20 "the preview does not draw the first task ticked (its box draws text pixels as the unticked: $unticked_ink before)" drawn_ticked
echo "PASS: a click on the first task's box in the dock writes \"- [x] first task\" and the preview draws it ticked ($first_ink text pixels against $unticked_ink before and $second_ink for the second task)"
# The preview read again after an edit must still draw the table. Seen
# failing: the table card keeps its place but gets no size (its cells and
# bar 1×1 at the corner), so nothing is drawn and nothing can be clicked.
faults=()
table_laid_out() {
  local place above below ax ay ah by cell_y
  place="$(read_window tree | grep -P "\t'$1'\t" | head -1 | cut -f3)"
  above="$(text_box "second task")"
  below="$(text_box "for more.")"
  [[ -n $place && -n $above && -n $below ]] || return 1
  read -r ax ay _ ah <<<"$above"
  read -r _ by _ _ <<<"$below"
  read -r _ cell_y _ _ <<<"$(on_screen "$place")"
  # The cell lies between the tasks and the paragraph, where the table is.
  ((cell_y > ay + ah && cell_y < by)) || return 1
  snap table-check
  ink_of "$screens/table-check.png" "$((ax - 30)) $((ay + ah + 4)) 400 $((by - ay - ah - 8))"
  ((ink > 200))
}
table_drawn_after_reload() {
  local _
  for _ in $(seq 25); do
    table_laid_out "$1" && return 0
    sleep 0.2
  done
  cp "$screens/table-check.png" "$screens/table-fault-$2.png" 2>/dev/null || true
  faults+=("after $2 the reloaded preview draws no table: the cell \"$1\" lies at $(read_window tree | grep -P "^push button\t'$1'\t" | head -1 | cut -f3) with no ink, the table's place is empty")
  echo "APP FAULT (table_drawn_after_reload): ${faults[-1]}" >&2
  return 1
}
table_drawn_after_reload apples "the tick in the dock" || true

# 3. Full screen: a table cell and a row.
press "Preview dialog is open. Select to enter full screen."
wait_for 10 "the full-screen button did not show plan.md full screen" shown "^push button\t'Full-screen preview is open"
wait_for 20 "full screen shows no cell \"pears\" to edit" shown "^push button\t'pears'\t"
click_button pears || fail_with_tree "the cell \"pears\" cannot be clicked"
cell_editor() { [[ $(read_window focused) == text* ]]; }
wait_for 10 "a click on \"pears\" opened no cell editor (focus: $(read_window focused))" cell_editor
snap cell-editor
xdotool type --delay 20 "plums"
xdotool key Return
cell_on_disk() { grep -qE '^\| *plums *\| *5 *\| *green *\|$' "$plan"; }
wait_for 20 "the edited cell did not reach plan.md ($(grep '^|' "$plan" | tr '\n' '/'))" cell_on_disk
! grep -q "pears" "$plan" || fail "plan.md still holds \"pears\" beside the edited cell"
echo "PASS: full screen, the cell \"pears\" edited to \"plums\" reaches plan.md"
if ! table_drawn_after_reload plums "the cell edit"; then
  # Leaving full screen and entering again builds the document afresh, so
  # the steps after this one are still checked.
  press "Full-screen preview is open. Select to return to the dialog."
  wait_for 10 "leaving full screen showed no dialog" shown "^push button\t'Preview dialog is open. Select to enter full screen.'\t"
  press "Preview dialog is open. Select to enter full screen."
  wait_for 10 "the full-screen button did not show plan.md full screen again" shown "^push button\t'Full-screen preview is open"
  wait_for 10 "the document built afresh draws no table either" table_laid_out plums
fi
rows_before="$(table_lines)"
wait_for 20 "the table offers no \"Insert row below\"" shown "^push button\t'Insert row below'\t"
press "Insert row below"
row_added() { (($(table_lines) == rows_before + 1)); }
wait_for 20 "\"Insert row below\" left plan.md with $(table_lines) table lines, not $((rows_before + 1))" row_added
row_cells() { grep '^|' "$plan" | awk -F'|' '{ print NF }' | sort -u | wc -l; }
(($(row_cells) == 1)) || fail "after \"Insert row below\" the table's rows have unequal cells: $(grep '^|' "$plan" | tr '\n' '/')"
echo "PASS: \"Insert row below\" adds a row to the table in plan.md ($rows_before to $(table_lines) lines)"

# 4. A block edited from the bar's "Edit block".
edit_block_offered() { [[ -n $(id_box markdown-edit-block-entry) ]]; }
wait_for 20 "the full-screen bar offers no \"Edit block\"" edit_block_offered
shown "^push button\t'Edit block'\t" || fail_with_tree "the bar's block button is not named \"Edit block\""
click_id markdown-edit-block-entry || fail_with_tree "the bar's \"Edit block\" cannot be clicked"
picker_rows() { read_window tree | grep -cP "^push button\t'(Heading|Paragraph|List|Table|Footnote)[^']* [0-9]+'\t" || true; }
listed() {
  local kind
  for kind in Heading List Paragraph Footnote; do shown "^push button\t'$kind [0-9]+'\t" || return 1; done
}
wait_for 10 "the block picker does not list the heading, the list, the paragraph and the footnote" listed
snap block-picker
listed_blocks="$(picker_rows)"
paragraph_row="$(read_window tree | grep -oP "^push button\t'\KParagraph [0-9]+(?='\t)" | head -1)"
[[ -n $paragraph_row ]] || fail_with_tree "the picker lists no paragraph"
click_button "$paragraph_row" || fail_with_tree "the picker's \"$paragraph_row\" cannot be clicked"
block_dialog() { shown "^dialog\t'Edit block'\t" && shown "^push button\t'Done'\t"; }
wait_for 10 "picking the paragraph opened no \"Edit block\" dialog with its field and Done" block_dialog
field_holds() { read_window text-with "See [the guide]" | grep -qF "See [the guide](guide.md) for more.[^1]"; }
wait_for 10 "the dialog's field does not hold the paragraph's source" field_holds
click_box "the dialog's field" "$(read_window extents-of "See [the guide](guide.md)")"
xdotool key ctrl+a
xdotool type --delay 20 "See [the manual](guide.md) for all.[^1]"
snap block-dialog
press Done
block_on_disk() { disk_has "See [the manual](guide.md) for all.[^1]"; }
wait_for 20 "the edited block did not reach plan.md ($(grep -i 'see' "$plan" | tr '\n' '|'))" block_on_disk
disk_has "[^1]: A footnote." || fail "the block edit lost the footnote"
echo "PASS: \"Edit block\" lists $listed_blocks blocks; the paragraph edited in its dialog and \"Done\" reach plan.md"

# 5. A change on the host is never overwritten by a tick.
dialog_gone() { ! shown "^push button\t'Done'\t"; }
wait_for 10 "the \"Edit block\" dialog stays open after Done" dialog_gone
reloaded() { read_window text-with "the manual" | grep -q "the manual"; }
wait_for 20 "the preview does not show the edited paragraph" reloaded
printf 'Added outside.\n' >>"$plan"
outside="$(sha256sum <"$plan")"
sleep 0.5
click_task "second task"
conflict() { shown "'File changed on the host'"; }
wait_for 20 "a tick after the outside change did not say \"File changed on the host\"" conflict
snap host-changed
[[ $(sha256sum <"$plan") == "$outside" ]] || fail "the tick overwrote the outside change ($(tail -3 "$plan" | tr '\n' '|'))"
disk_has "- [ ] second task" || fail "the second task is ticked on disk"
echo "PASS: after an outside change a tick says \"File changed on the host\", and plan.md keeps the change with the task unticked"

((${#faults[@]} == 0)) || fail "$(printf '%s; ' "${faults[@]}")"
[[ -z ${VESSA_KEPT_SCREENS:-} ]] || keep_screens
stop_runner "$runner_pid"
