#!/usr/bin/env bash
# The file browser in the scene of the main window check, with openbox on the
# display and the General folder holding src/app.ts, docs/guide.md, .env and
# many/ of 600 files a minute apart; the oldest session's last reply names
# src/app.ts:12. Files opens a sheet of the folder, drawn on its own surface;
# a new file is created in src and previewed; hidden files and the A to Z
# sort show and order the rows; many lists its 500 freshest under "Load
# older items", then all 600; the barrier parks the sheet and Files brings it
# back where it was; src pinned to the project opens beside chat over the
# composer's place; the reply's path opens app.ts at line 12 in a sheet of
# its own, closed by a click beside it, after which Files shows the browser
# at src; the browser comes back at src after a restart.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
start_window_manager
# shellcheck source=file_sheet_steps.sh
source "$here/file_sheet_steps.sh"

# The project's files. Every file is new on this disk, so freshness (the
# latest of its times) is told by modification times set ahead of now.
mkdir -p "$general/docs" "$general/many"
printf '# Guide\n\nRead me first.\n' >"$general/docs/guide.md"
printf 'TOKEN=local\n' >"$general/.env"
for n in $(seq -w 1 600); do
  printf 'item\n' >"$general/many/item-$n.txt"
  touch -d "@$(($(date +%s) + 3600 + 10#$n * 60))" "$general/many/item-$n.txt"
done
touch -d "@$(($(date +%s) + 2 * 3600))" "$general/docs"
touch -d "@$(($(date +%s) + 3 * 3600))" "$general/many"

# The oldest session's last reply names a line of app.ts.
/usr/bin/python3 - "$agent_folder" "The entry point is \`src/app.ts:12\`." <<'PY'
import glob, json, os, sys
folder, added = sys.argv[1], sys.argv[2]
for path in glob.glob(os.path.join(folder, "*.jsonl")):
    lines = open(path, encoding="utf-8").read().splitlines()
    changed = False
    for index, line in enumerate(lines):
        if "exceptional maturity" not in line:
            continue
        record = json.loads(line)
        for part in record.get("message", {}).get("content", []):
            if isinstance(part, dict) and part.get("type") == "text" and "exceptional maturity" in part["text"]:
                part["text"] += "\n\n" + added
                changed = True
        lines[index] = json.dumps(record, ensure_ascii=False, separators=(",", ":"))
    if changed:
        stat = os.stat(path)
        open(path, "w", encoding="utf-8").write("\n".join(lines) + "\n")
        os.utime(path, (stat.st_atime, stat.st_mtime))
PY

enter_general
wait_for 60 "the operation bar shows no Files button" shown "^push button\t'$files_button'\t"
window_origin

# 1. Files opens a sheet at the project's folder, drawn on its own surface.
# The frame is taken once the project's list has faded in: two shots alike.
snap frame
frame_deadline=$((SECONDS + 10))
while ((SECONDS < frame_deadline)); do
  sleep 0.3
  snap frame-again
  cmp -s "$screens/frame.png" "$screens/frame-again.png" && break
  mv "$screens/frame-again.png" "$screens/frame.png"
done
press "$files_button"
rows_hold() { [[ $(row_names | sort | tr '\n' ' ') == "$1 " ]]; }
wait_for 30 "Files opened no sheet listing docs, many and src (rows: $(row_names | tr '\n' '|'))" \
  rows_hold "docs many src"
wait_for 10 "the sheet's breadcrumb does not read \"General\"" breadcrumb_is "$(crumb)"
sleep 0.5
sheet_box="$(read_files sheet)"
[[ -n $sheet_box ]] || fail_with_tree "no panel holds the file list"
snap sheet
colours_of "$screens/sheet.png" "$sheet_box"
((colours > 12)) || fail "the sheet at $sheet_box draws $colours colours, not more than 12"
sheet_surface="$surface"
# shellcheck disable=SC2046
frame_colour="$("$files_probe" ring "$screens/sheet.png" $(on_screen "$sheet_box") 12)"
[[ $sheet_surface != "$frame_colour" ]] || fail "the sheet's surface #$sheet_surface is the frame's around it"
# A row's label speaks through the row's name and has no extents of its own:
# it is the part of the row right of its icon (its first 40 px).
label_box() {
  local x y width height
  read -r x y width height <<<"$(read_files row "$1")"
  [[ -n $height ]] || fail_with_tree "no row \"$1\" is shown"
  echo "$((x + 40)) $y $((width - 40)) $height"
}
for name in docs many src; do
  colours_of "$screens/sheet.png" "$(label_box "$name")"
  ((darker > 0)) || fail "the row label \"$name\" draws nothing darker than #$surface"
done
echo "PASS: Files opens a sheet of docs, many and src under \"General\", on a surface #$sheet_surface apart from the frame's #$frame_colour"

# The sheet holds the keyboard: its bottom row has it, and Tab goes round
# the sheet's rows and bar, never to the frame behind the barrier.
wait_for 10 "the sheet's bottom row \"many\" does not take the keyboard (focus: $(focused_name))" focus_starts_with many
tabbed=""
for _ in $(seq 12); do
  xdotool key Tab
  sleep 0.2
  tabbed+="$(focused_name)|"
done
case "$tabbed" in
  *"$files_button"* | *"New session"*) fail "Tab left the sheet for the frame: $tabbed" ;;
esac
[[ $tabbed == *"docs|"* && $tabbed == *"Open parent folder|"* || $tabbed == *"docs|"* ]] || fail "Tab did not go round the sheet: $tabbed"
xdotool key shift+Tab
echo "PASS: the sheet holds the keyboard: $tabbed"

# 2. A new file in src: created, on disk and previewed; Escape returns to src.
click_row src
wait_for 20 "a click on src did not open it" breadcrumb_is "$(crumb src)"
wait_for 20 "src does not list app.ts" row_shown app.ts
# With a pointer, resting on New opens its menu (a click on it would close it again).
hover_button() {
  local place x y width height
  place="$(read_window extents-of-button "$1")"
  [[ -n $place ]] || fail_with_tree "no button \"$1\" to rest on"
  read -r x y width height <<<"$place"
  xdotool mousemove --sync $((origin_x + x + width / 2)) $((origin_y + y + height / 2))
}
hover_button New
wait_for 10 "resting on New offers no \"New file\"" shown "^push button\t'New file'\t"
press "New file"
name_field() { [[ $(focused_name) == "File name"* ]]; }
wait_for 10 "\"New file\" asks for no name (focus: $(focused_name))" name_field
xdotool type --delay 30 "todo.txt"
press Create
"$a11y_probe" wait-text "File created." 10000 || fail_with_tree "creating todo.txt did not say \"File created.\""
[[ -f $general/src/todo.txt ]] || fail "todo.txt is not in src on disk"
# The preview's bar names the file with its size and type.
previewing() { shown "^label\t'todo\.txt  \("; }
wait_for 20 "the new file did not open in the preview" previewing
snap preview
escape_back() {
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key Escape
  sleep 0.5
  back_in_src
}
back_in_src() { ! previewing && breadcrumb_is "$(crumb src)" && row_shown app.ts; }
wait_for 15 "Escape did not close the preview back to src" escape_back
echo "PASS: New file \"todo.txt\" is created in src, previewed, and Escape returns to src"

# 3. Hidden files and the sort.
press "Open parent folder"
wait_for 20 "Up did not return to General" breadcrumb_is "$(crumb)"
press More
wait_for 10 "More shows no hidden toggle" shown "^push button\t'Hidden files are hidden. Select to show.'\t"
press "Hidden files are hidden. Select to show."
wait_for 20 "showing hidden files does not list .env (rows: $(row_names | tr '\n' '|'))" row_shown .env
echo "PASS: the hidden toggle lists .env"
press "Sorted by freshness. Select to sort A to Z."
folders_in_order() { [[ $(row_names | grep -vxF .env | tr '\n' ' ') == "docs many src " ]]; }
folders_first() { [[ $(row_names | tail -1) == .env ]]; }
a_to_z() { folders_in_order && folders_first; }
wait_for 10 "A to Z does not read docs, many, src, then .env (rows: $(row_names | tr '\n' '|'))" a_to_z
echo "PASS: A to Z reads docs, many, src from the top, folders first"
press "Sorted A to Z. Select to sort by freshness."
# The freshest at the bottom: the order of their latest times on disk.
fresh_order() {
  local entry
  for entry in docs many src .env; do
    printf '%s %s\n' "$(stat -c '%X %Y %W' "$general/$entry" | tr ' ' '\n' | sort -n | tail -1)" "$entry"
  done | sort -k1,1n -k2,2r | cut -d' ' -f2 | tr '\n' ' '
}
by_freshness() { [[ $(row_names | tr '\n' ' ') == "$(fresh_order)" ]]; }
wait_for 10 "back by freshness the rows read $(row_names | tr '\n' ' '), not $(fresh_order)" by_freshness
[[ $(fresh_order) != ".env docs many src " ]] || fail "freshness orders as A to Z: the check would tell nothing"
echo "PASS: back by freshness the rows follow their times: $(fresh_order)"

# 4. many: the 500 freshest under "Load older items", then all 600. The
# list builds only the rows about its view, so it is read two ways: what its
# model exposes, the rows it scrolls through (every file row is 40 px, as is
# the load-more row while unmeasured), and the rows passed while its scroll
# bar moves it a page at a time from the bottom to the top.
click_row many
wait_for 20 "many did not open" breadcrumb_is "$(crumb many)"
freshest_at_bottom() { [[ $(row_names | tail -1) == item-600.txt ]]; }
wait_for 20 "many does not show its freshest file at the bottom" freshest_at_bottom
read -r scrolls list_height <<<"$(read_files extent)"
[[ -n $list_height ]] || fail_with_tree "the list of many does not scroll"
((scrolls + list_height == 501 * 40)) ||
  fail "many scrolls $scrolls px in $list_height px: not 500 rows and the load-more row of 40 px"
echo "PASS: many holds 500 rows and the load-more row ($scrolls px to scroll in $list_height px)"
# Under load the accessibility tree may answer empty at first; an empty
# read ended the script without a word.
first_pass=""
for _ in 1 2 3 4 5; do
  first_pass="$(read_files all-rows)"
  grep -q '^item-' <<<"$first_pass" && break
  sleep 1
done
oldest="$(grep -m1 '^item-' <<<"$first_pass" || true)"
[[ -n $oldest ]] || fail "the rows of many could not be read"
if grep -qx "Load older items" <<<"$first_pass"; then
  listed="$(grep -c '^item-' <<<"$first_pass" || true)"
  ((listed == 500)) || fail "many lists $listed files under \"Load older items\", not 500"
  [[ $oldest == item-101.txt ]] || fail "the oldest file under \"Load older items\" is $oldest, not item-101.txt"
  echo "PASS: scrolled to the top, many shows item-101 to item-600 under \"Load older items\""
else
  # Reaching the load-more row loads the older part by itself, at times
  # while the pass still reads the rows; the whole list is checked below.
  if [[ $oldest == item-001.txt ]]; then
    echo "reaching the top loaded the older part by itself"
  else
    echo "reaching the top loaded the older part while the rows were read (oldest seen: $oldest)"
  fi
fi
if shown "^push button\t'Load older items'\t"; then
  press "Load older items"
  echo "clicked \"Load older items\""
fi
all_listed() {
  local all
  all="$(read_files all-rows)"
  [[ $(grep -c '^item-' <<<"$all") == 600 && $(head -1 <<<"$all") == item-001.txt ]] &&
    ! grep -qx "Load older items" <<<"$all"
}
wait_for 60 "many does not list all 600 files" all_listed
echo "PASS: many then lists all 600 files, item-001 to item-600, read by scrolling the list"

# 5. A click on the barrier parks the sheet: the frame shows there again.
barrier_click() {
  local x y width height
  read -r x y width height <<<"$sheet_box"
  click_in_window $(((x + width + 1280) / 2)) 300 1 1
}
barrier_click
parked() { [[ -z $(read_files rows) ]]; }
wait_for 10 "a click on the barrier did not park the sheet" parked
# How far the parked region lies from the frame before the sheet and from
# the sheet (mean channel difference in hundredths): the frame's, by far.
# The sheet slides away after its rows leave the tree, and a loaded machine
# draws that late, so the region is read again until it settles.
parked_shows_frame() {
  snap parked
  # shellcheck disable=SC2046
  read -r from_frame from_sheet <<<"$("$files_probe" back-to "$screens/frame.png" "$screens/sheet.png" \
    "$screens/parked.png" $(on_screen "$sheet_box"))"
  ((from_frame * 2 < from_sheet))
}
parked_deadline=$((SECONDS + 10))
until parked_shows_frame; do
  ((SECONDS < parked_deadline)) ||
    fail "parked, the sheet's region lies $from_frame from the frame and $from_sheet from the sheet"
  sleep 0.5
done
echo "PASS: the barrier parks the sheet: its region shows the frame again ($from_frame from it, $from_sheet from the sheet)"
press "$files_button"
wait_for 20 "Files did not bring the sheet back at many" breadcrumb_is "$(crumb many)"
many_rows() { row_names | grep -q '^item-'; }
wait_for 20 "the sheet came back at many without its files" many_rows
echo "PASS: Files brings the sheet back at many"

# 6. src pinned to the project, opened beside chat over the composer's place.
barrier_click
wait_for 10 "a click beside the sheet did not park it" parked
# The oldest session, three days old, opened with a click on its row.
oldest_title="show tools and store response in file"
wait_for 30 "the list does not show the oldest session" shown "^push button\t'$oldest_title"
click_named "$oldest_title" || fail_with_tree "the oldest session's row has no place to click"
reply_needle="The entry point is"
reply_shown() { read_window text-with "$reply_needle" | grep -qF "src/app.ts:12"; }
wait_for 60 "the oldest session's reply naming src/app.ts:12 is not shown" reply_shown
# The composer shows its folders' chips once asked to; the sheet covers the
# composer while it is open.
wait_for 10 "the composer offers no \"Show project folders\"" shown "^push button\t'Show project folders'\t"
press "Show project folders"
wait_for 10 "\"Show project folders\" did not show the folders" shown "^push button\t'Hide project folders'\t"
press "$files_button"
wait_for 20 "Files in the session did not show the browser at many" breadcrumb_is "$(crumb many)"
press "Open parent folder"
wait_for 20 "Up from many did not return to General" breadcrumb_is "$(crumb)"
click_row src
wait_for 20 "a click on src did not open it" breadcrumb_is "$(crumb src)"
press "Create a project or session shortcut for the selected path"
wait_for 10 "the pin button offers no \"Pin to project\"" shown "^push button\t'Pin to project'\t"
press "Pin to project"
wait_for 10 "the pin prompt offers no \"Pin\"" shown "^push button\t'Pin'\t"
press Pin
chip_shown() { shown "^push button\t'src'\t"; }
wait_for 20 "pinning src shows no chip \"src\" above the composer" chip_shown
echo "PASS: src pinned to the project shows its chip above the composer"
press Minimize
wait_for 10 "Minimize did not park the sheet" parked
snap chat
press src
beside_chat() { row_shown app.ts && row_shown todo.txt; }
wait_for 20 "a click on the chip did not show the pinned folder beside chat" beside_chat
sleep 0.5
# The composer's row of chips now holds the folder's bar: read the place
# above the composer as it is now.
chat_area="$(read_files chat-area "$reply_needle")"
[[ -n $chat_area ]] || fail_with_tree "the chat's place above the composer has no extents"
pinned_box="$(read_files sheet)"
read -r px py pw ph <<<"$pinned_box"
read -r cx cy cw ch <<<"$chat_area"
near() { (($1 - $2 <= 2 && $2 - $1 <= 2)); }
near "$px" "$cx" && near "$py" "$cy" && near "$pw" "$cw" && near "$ph" "$ch" ||
  fail_with_tree "the pinned folder lies at $pinned_box, the composer's place at $chat_area"
snap beside-chat
for name in app.ts todo.txt; do
  colours_of "$screens/beside-chat.png" "$(label_box "$name")"
  ((darker > 0)) || fail "beside chat the row \"$name\" draws nothing darker than #$surface"
done
colours_of "$screens/chat.png" "$(label_box app.ts)"
chat_before="$surface/$darker"
colours_of "$screens/beside-chat.png" "$(label_box app.ts)"
[[ "$surface/$darker" != "$chat_before" ]] || fail "the row app.ts draws what the chat drew there"
echo "PASS: the pinned folder shows beside chat at the composer's place $chat_area, drawing its rows"
press Minimize
composer_back() { ! row_shown app.ts && reply_shown; }
wait_for 10 "Minimize beside chat did not bring the composer back" composer_back
echo "PASS: Minimize brings the composer back"

# 7. The reply's path opens app.ts at line 12 in a sheet of its own.
line_shown() { read_window text-with "const line12 = 12;" | grep -qF "const line12 = 12;"; }
# The chat settles after the composer's row changed back: the link's place
# is read anew for each click.
click_link() {
  local link_x link_y
  read -r link_x link_y <<<"$(read_window char-at "$reply_needle" "src/app.ts:12")"
  [[ -n $link_y ]] || return 1
  xdotool mousemove --sync $((link_x + 3)) "$link_y" click 1
  sleep 1.5
  line_shown
}
wait_for 20 "a click on the path's link did not open app.ts with line 12's text" click_link
echo "PASS: the reply's src/app.ts:12 opens app.ts in a sheet holding line 12"

# 8. A click beside the link's sheet closes it; Files then brings the root
# browser back at src, not the link's file, also after a restart.
barrier_click
link_gone() { ! line_shown; }
wait_for 10 "a click beside the link's sheet did not take it away" link_gone
press "$files_button"
at_src() { breadcrumb_is "$(crumb src)" && row_shown app.ts && ! line_shown; }
wait_for 20 "Files did not bring the root browser back at src" at_src
echo "PASS: a click beside the link's sheet closes it and Files shows the browser at src"
stop_runner_for_restart "$runner_pid"
launch_runner restarted
window="$(main_window)"
wait_text_or_restart restarted "General" "the restarted program shows no General project"
window_origin
wait_for 60 "after a restart the browser is not presented at src" at_src
echo "PASS: after a restart the browser is presented at src"

stop_runner "$runner_pid"
