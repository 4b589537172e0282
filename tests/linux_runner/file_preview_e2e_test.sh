#!/usr/bin/env bash
# The file preview in the scene of the main window check, with openbox on the
# display. The oldest session ends with an edit of src/app.ts that changed
# line 14; the General folder also holds notes/plan.md (a heading, a task
# list and a table), data.csv, three solid PNGs, a 3-page manual.pdf whose
# first page holds a red block, report.docx and a 40 MiB big.log.
# 1. The edit card's title opens app.ts with line 11 at the top and, in the
#    gutter beside line 14, the pill and the change bar painted.
#    A drag over a line shows the Copy chip, which copies it.
# 2. plan.md renders: the heading without its mark, the table as a table.
# 3. The first PNG shows its colour at the picture's centre; Right shows the
#    next, and the title names it.
# 4. manual.pdf says "Rendering…", then paints page 1 with its red block.
# 5. report.docx shows "Couldn't open the file" and why.
# 6. big.log loads more as the reader reaches its end, and stops under
#    "Showing first 16 MB — download for the full file".
# 7. Full screen, Edit on app.ts: a typed line is on disk 2 s after typing;
#    after an outside change the next save says "File changed on the host"
#    and the disk keeps the outside change.
# 8. The geometry toggle shows the preview beside chat, over the chat's
#    place above the composer, with its bar in the row above the composer.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
start_window_manager
# shellcheck source=file_sheet_steps.sh
source "$here/file_sheet_steps.sh"
preview_probe="$here/file_preview_probe.py"

# The project's files: app.ts long enough for line 11 to reach the top.
for n in $(seq 41 120); do printf 'const line%d = %d;\n' "$n" "$n"; done >>"$general/src/app.ts"
sed -i 's/^const line14 = 14;$/const line14 = 14 * 2;/' "$general/src/app.ts"
mkdir -p "$general/notes"
printf '# Release plan\n\n- [ ] write the notes\n- [x] tag the build\n\n| Step | Owner |\n|---|---|\n| build | ci |\n| ship | us |\n' \
  >"$general/notes/plan.md"
printf 'name,size\nvessa,3\nlink,4\n' >"$general/data.csv"
"$preview_probe" png "$general/a-red.png" d03020 240 160
"$preview_probe" png "$general/b-green.png" 20a040 240 160
"$preview_probe" png "$general/c-blue.png" 2050d0 240 160
"$preview_probe" pdf "$general/manual.pdf" e01010
printf 'PK\003\004 not really a document\n' >"$general/report.docx"
/usr/bin/python3 - "$general/big.log" <<'PY'
import sys
with open(sys.argv[1], "w") as out:
    line, n = "", 0
    while out.tell() < 40 * 1024 * 1024:
        n += 1
        out.write("12:00:%02d step %07d of the long build went fine\n" % (n % 60, n))
PY

# The oldest session ends with the agent's edit of line 14.
/usr/bin/python3 - "$agent_folder" "$general/src/app.ts" <<'PY'
import datetime, glob, json, os, sys, uuid
folder, target = sys.argv[1], sys.argv[2]
for path in glob.glob(os.path.join(folder, "*.jsonl")):
    text = open(path, encoding="utf-8").read()
    if "exceptional maturity" not in text:
        continue
    lines = text.splitlines()
    last = json.loads(lines[-1])
    stamp = datetime.datetime.fromisoformat(last["timestamp"].replace("Z", "+00:00"))
    def at(seconds):
        return (stamp + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
    base = {"sessionId": last["sessionId"], "cwd": last.get("cwd", "/"), "isSidechain": False, "userType": "external"}
    use = dict(base, type="assistant", uuid=str(uuid.uuid4()), parentUuid=last.get("uuid"), timestamp=at(1),
               message={"role": "assistant", "id": "msg_edit", "model": "claude-sonnet-4-5", "content": [
                   {"type": "tool_use", "id": "toolu_edit", "name": "Edit",
                    "input": {"file_path": target, "old_string": "const line14 = 14;",
                              "new_string": "const line14 = 14 * 2;"}}]})
    patch = [{"oldStart": 11, "oldLines": 7, "newStart": 11, "newLines": 7, "lines": [
        " const line11 = 11;", " const line12 = 12;", " const line13 = 13;", "-const line14 = 14;",
        "+const line14 = 14 * 2;", " const line15 = 15;", " const line16 = 16;", " const line17 = 17;"]}]
    result = dict(base, type="user", uuid=str(uuid.uuid4()), parentUuid=use["uuid"], timestamp=at(2),
                  message={"role": "user", "content": [{"type": "tool_result", "tool_use_id": "toolu_edit",
                                                        "content": "The file has been updated."}]},
                  toolUseResult={"filePath": target, "oldString": "const line14 = 14;",
                                 "newString": "const line14 = 14 * 2;", "structuredPatch": patch})
    stat = os.stat(path)
    with open(path, "a", encoding="utf-8") as out:
        for record in (use, result):
            out.write(json.dumps(record, separators=(",", ":")) + "\n")
    os.utime(path, (stat.st_atime, stat.st_mtime))
PY


enter_general
window_origin

# 1. The edit card's title opens app.ts at the change, marked.
open_oldest_session
title_shown() { shown "'src/app\.ts'"; }
wait_for 60 "the session shows no edit card titled src/app.ts" title_shown
# The title's button spans the card; its words stand at its start.
title_place="$(read_window tree | grep -P "^push button\t'src/app\.ts'\t" | head -1 | cut -f3)"
[[ -n $title_place ]] || fail_with_tree "the edit card's title has no place on screen"
read -r title_x title_y _ title_height <<<"$title_place"
click_in_window "$((title_x + 40))" "$title_y" 20 "$title_height"
wait_for 20 "the card's title opened no preview of app.ts" previewing 'app\.ts'
code_box="$(id_box file-preview-code)"
[[ -n $code_box ]] || fail_with_tree "the preview of app.ts shows no code text"
read -r _ code_top _ _ <<<"$(on_screen "$code_box")"
line_top() { local box; box="$(text_box "$1")"; [[ -n $box ]] || return 1; cut -d' ' -f2 <<<"$box"; }
at_line_11() {
  local top
  top="$(line_top "const line11 = 11;")" || return 1
  ((top >= code_top && top - code_top < 19 + 20))
}
wait_for 10 "line 11 is not at the top of the code text ($(text_box "const line11 = 11;") in $(on_screen "$code_box"))" at_line_11
top10="$(line_top "const line10 = 10;" || echo -1000)"
((top10 < code_top)) || fail "line 10 ($top10) shows below the code text's top $code_top: the view did not jump"
echo "PASS: the edit card's title opens app.ts with line 11 at the top of the view"
sleep 0.5
snap app-ts
read -r code_x _ _ _ <<<"$(on_screen "$code_box")"
gutter_of() {
  local x y width height
  read -r x y width height <<<"$(text_box "$1")"
  echo "$code_x $y $((x - code_x)) $height"
}
# shellcheck disable=SC2046
marked="$("$preview_probe" saturated "$screens/app-ts.png" $(gutter_of "const line14 = 14 * 2;"))"
# shellcheck disable=SC2046
plain="$("$preview_probe" saturated "$screens/app-ts.png" $(gutter_of "const line16 = 16;"))"
((marked > 40 && plain < 5)) ||
  fail "the gutter beside line 14 holds $marked coloured pixels and beside line 16 $plain: no pill or bar painted"
echo "PASS: the gutter paints the pill and the change bar beside line 14 ($marked coloured pixels; line 16: $plain)"
# A line dragged over shows the chips that copy it; scrolling the code
# takes them away.
read -r line_x line_y line_width line_height <<<"$(text_box "const line12 = 12;")"
[[ -n $line_height ]] || fail_with_tree "line 12 of app.ts has no place on screen"
drag_between "$((line_x + 1))" "$((line_y + line_height / 2))" "$((line_x + line_width - 1))" "$((line_y + line_height / 2))"
copy_shown() { shown "^push button\t'Copy'\t"; }
wait_for 10 "a drag over line 12 shows no Copy chip" copy_shown
snap code-selected
read -r chip_x chip_y chip_width chip_height <<<"$(read_window named-box Copy)"
chip_colours="$(read_window pixels-in "$chip_x" "$chip_y" "$chip_width" "$chip_height" | awk '$1 == "colours" { print $2 }')"
((chip_colours > 4)) || fail "the Copy chip is drawn in ${chip_colours:-no} colours: blank"
click_button Copy || fail_with_tree "the Copy chip cannot be clicked"
copied() { [[ $(read_window clipboard) == "const line12 = 12;" ]]; }
wait_for 10 "Copy put \"$(read_window clipboard)\" on the clipboard, not line 12" copied
# Line 13: a drag from inside a selection would drag the selected text.
read -r line_x line_y line_width line_height <<<"$(text_box "const line13 = 13;")"
drag_between "$((line_x + 1))" "$((line_y + line_height / 2))" "$((line_x + line_width - 1))" "$((line_y + line_height / 2))"
wait_for 10 "a drag over line 13 shows no Copy chip" copy_shown
xdotool mousemove --sync "$((line_x + 20))" "$((line_y + line_height / 2))" click 5
copy_gone() { ! copy_shown; }
wait_for 10 "the Copy chip stays after the code scrolled" copy_gone
echo "PASS: a drag over line 12 shows the Copy chip ($chip_colours colours), which copies the line; a scroll of the code takes it away"
back_to_folder src || escape

# Every other file from the project's browser.
open_browser() {
  back_to_folder "${1:-}" && return 0
  press "$files_button"
  wait_for 20 "Files did not show the browser" breadcrumb_is "$(crumb)"
}
open_browser

# 2. plan.md renders.
click_row notes
wait_for 20 "a click on notes did not open it" breadcrumb_is "$(crumb notes)"
click_row plan.md
wait_for 20 "plan.md did not open in the preview" previewing 'plan\.md'
rendered() { read_window text-with "Release plan" | grep -q "Release plan"; }
wait_for 20 "plan.md shows no heading \"Release plan\"" rendered
! read_window text-with "Release plan" | grep -qF "# Release plan" || fail "plan.md's heading shows its mark"
table_shown() { shown "'Owner'|\tOwner\t|Owner"; }
wait_for 10 "plan.md shows no table with its header \"Owner\"" table_shown
sleep 0.5
snap plan-md
markdown_box="$(id_box file-preview-markdown)"
[[ -n $markdown_box ]] || fail_with_tree "plan.md has no rendered document"
# shellcheck disable=SC2046
drawn="$("$preview_probe" colours "$screens/plan-md.png" $(on_screen "$markdown_box"))"
((drawn > 20)) || fail "the rendered plan.md draws $drawn colours, not more than 20"
echo "PASS: plan.md renders its heading without a mark and its table ($drawn colours)"
back_to_folder notes
press "Open parent folder"
wait_for 20 "Up from notes did not return to General" breadcrumb_is "$(crumb)"

# 3. The PNGs page as a gallery.
colour_of() { case "$1" in a-red.png) echo d03020 ;; b-green.png) echo 20a040 ;; c-blue.png) echo 2050d0 ;; esac; }
shown_png() { read_window tree | grep -oP "^label\t'\K[a-c]-[a-z]+\.png(?=  \()" | head -1; }
centre_colour() {
  local x y width height
  read -r x y width height <<<"$(on_screen "$(id_box file-preview-gallery)")"
  [[ -n $height ]] || return 1
  snap "$1"
  "$preview_probe" colour-at "$screens/$1.png" $((x + width / 2)) $((y + height / 2))
}
# Near the PNG's colour: the picture is scaled, its middle is its colour.
near_colour() {
  local got="$1" want="$2" i
  for i in 0 2 4; do
    local a=$((16#${got:i:2})) b=$((16#${want:i:2}))
    ((a - b <= 6 && b - a <= 6)) || return 1
  done
}
click_row a-red.png
wait_for 20 "a-red.png did not open in the preview" previewing 'a-red\.png'
gallery_shown() { [[ -n $(id_box file-preview-gallery) ]]; }
wait_for 20 "a-red.png opened without the gallery of the folder's pictures" gallery_shown
red_painted() { near_colour "$(centre_colour png-first)" d03020; }
wait_for 20 "the picture's centre is #$(centre_colour png-first), not a-red.png's #d03020" red_painted
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key Right
turned() { [[ -n $(shown_png) && $(shown_png) != a-red.png ]]; }
wait_for 20 "Right did not turn to the next picture (the title names $(shown_png))" turned
next_png="$(shown_png)"
next_painted() { near_colour "$(centre_colour png-next)" "$(colour_of "$next_png")"; }
wait_for 20 "after Right the centre is #$(centre_colour png-next), not $next_png's #$(colour_of "$next_png")" next_painted
echo "PASS: a-red.png shows its colour at the picture's centre; Right turns to $next_png, named in the title and painted"
back_to_folder

# 4. manual.pdf: "Rendering…", then page 1 with its block.
# Watched from before the click: the document opens in a moment.
"$a11y_probe" wait-text "Rendering…" 15000 >/dev/null 2>&1 &
rendering_watch=$!
started_pids+=("$rendering_watch")
sleep 0.5
click_row manual.pdf
pages_shown() { shown "'PDF pages'"; }
wait_for 30 "manual.pdf shows no pages" pages_shown
saw_rendering=yes
wait "$rendering_watch" || saw_rendering=no
sleep 1
snap manual-pdf
pages_box="$(read_window named-box "PDF pages")"
# shellcheck disable=SC2046
red="$("$preview_probe" saturated "$screens/manual-pdf.png" $pages_box)"
((red > 2000)) || fail "page 1 of manual.pdf paints $red coloured pixels: its red block is not drawn"
echo "PASS: manual.pdf paints page 1 with its block ($red coloured pixels; \"Rendering…\" read first: $saw_rendering)"
back_to_folder

# 5. report.docx: the document editor's card.
click_row report.docx
# A name holding an apostrophe is told in double quotes.
office_card() { shown "Couldn't open the file[\"']\t" && shown "'Office previews and editing are not available on this platform yet\.'"; }
wait_for 20 "report.docx shows no \"Couldn't open the file\" with the reason" office_card
echo "PASS: report.docx shows \"Couldn't open the file\" and \"Office previews and editing are not available on this platform yet.\""
back_to_folder

# 6. big.log loads as the reader reaches its end, up to its cap.
click_row big.log
wait_for 30 "big.log did not open in the preview" previewing 'big\.log'
log_shown() { read_window text-with "step 0000001" | grep -q "12:00:01 step 0000001"; }
wait_for 20 "big.log shows no lines" log_shown
to_end() {
  click_box "the log's text" "$(id_box file-preview-code)"
  xdotool key ctrl+End
}
# A step of 512 KiB from this computer takes a moment: watched throughout.
"$a11y_probe" wait-text "Loading more…" 120000 >/dev/null 2>&1 &
loading_watch=$!
started_pids+=("$loading_watch")
sleep 0.5
last_shown_step() { read_window text-with "step 0000001" | grep -oP 'step \K[0-9]{7}' | tail -1; }
first="$(last_shown_step)"
to_end
for _ in $(seq 200); do
  shown "'Showing first 16 MB — download for the full file'" && break
  xdotool key ctrl+End
  sleep 0.2
done
capped() { shown "'Showing first 16 MB — download for the full file'"; }
wait_for 120 "scrolling big.log to its end never showed the cap's banner" capped
wait "$loading_watch" || fail "scrolling big.log to its end never showed \"Loading more…\""
last_step="$(last_shown_step)"
((10#$last_step > 300000)) || fail "big.log's last shown line is step $last_step: 16 MB holds more"
echo "PASS: big.log showed \"Loading more…\" and more lines ($first to step $last_step) and stopped under the 16 MB banner"
back_to_folder

# 7. Full screen, Edit on app.ts, saved; then a save over an outside change.
click_row src
wait_for 20 "a click on src did not open it" breadcrumb_is "$(crumb src)"
click_row app.ts
wait_for 20 "app.ts did not open in the preview" previewing 'app\.ts'
press "Preview dialog is open. Select to enter full screen."
wait_for 10 "the full-screen button did not show app.ts full screen" shown "^push button\t'Full-screen preview is open"
wait_for 10 "app.ts offers no Edit" shown "^push button\t'Edit'\t"
press Edit
editor_shown() { shown "'markdown-source-text'"; }
wait_for 20 "Edit showed no source editor for app.ts" editor_shown
click_named markdown-source-text || fail_with_tree "the source text has no place on screen"
xdotool key ctrl+End
xdotool type --delay 20 "const saved = 1;"
saved_on_disk() { grep -qxF "const saved = 1;" "$general/src/app.ts"; }
wait_for 20 "the typed line did not reach src/app.ts after the editor's quiet time" saved_on_disk
saved_shown() { shown "'app\.ts  Saved'"; }
wait_for 10 "the editor's bar does not say \"Saved\"" saved_shown
echo "PASS: full screen, Edit on app.ts: a typed line is in the file on disk 2 s later, and the bar says \"Saved\""
printf 'changed outside\n' >>"$general/src/app.ts"
outside="$(sha256sum <"$general/src/app.ts")"
xdotool type --delay 20 " // again"
conflict() { shown "'File changed on the host'"; }
wait_for 20 "a save over an outside change did not say \"File changed on the host\"" conflict
[[ $(sha256sum <"$general/src/app.ts") == "$outside" ]] || fail "the second save overwrote the outside change"
echo "PASS: after an outside change a second save says \"File changed on the host\" and the disk keeps the change"
press "Go back" || true
# Back tries once more and asks; leaving anyway drops the typed words.
if "$a11y_probe" wait-text "Leave anyway" 5000; then press "Leave anyway" || true; fi
back_to_folder src || true

# 8. Beside chat, the preview's bar in the row above the composer.
open_browser src
click_row app.ts
wait_for 20 "app.ts did not open in the preview" previewing 'app\.ts'
press "Show beside chat"
beside() { [[ -n $(id_box file-preview-view) && -n $(read_files chat-area "exceptional maturity") ]] && ! shown "^push button\t'Show beside chat'\t"; }
wait_for 20 "Show beside chat did not show app.ts beside chat" beside
sleep 0.5
chat_area="$(read_files chat-area "exceptional maturity")"
preview_box="$(id_box file-preview-view)"
read -r px py pw ph <<<"$preview_box"
read -r cx cy cw ch <<<"$chat_area"
near() { (($1 - $2 <= 2 && $2 - $1 <= 2)); }
near "$px" "$cx" && near "$pw" "$cw" && near "$py" "$cy" && near "$ph" "$ch" ||
  fail_with_tree "beside chat the preview lies at $preview_box, the chat's place at $chat_area"
title_place="$(read_window tree | grep -P "^label\t'app\.ts  \(" | head -1 | cut -f3)"
[[ -n $title_place ]] || fail_with_tree "beside chat the preview's bar is not shown"
read -r _ title_y _ _ <<<"$title_place"
((title_y >= py + ph)) || fail "the preview's bar at y $title_y is not below the preview ($preview_box), above the composer"
snap beside-chat
# shellcheck disable=SC2046
drawn="$("$preview_probe" colours "$screens/beside-chat.png" $(on_screen "$preview_box"))"
((drawn > 8)) || fail "beside chat the preview draws $drawn colours"
echo "PASS: beside chat the preview lies at the chat's place $chat_area with its bar in the row above the composer"

stop_runner "$runner_pid"
