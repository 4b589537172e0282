#!/usr/bin/env bash
# The file preview in the scene of the main window check, with openbox on the
# display. The oldest session ends with an edit of src/app.ts that changed
# line 14; the General folder also holds notes/plan.md (a heading, a task
# list and a table), data.csv, three solid PNGs, a 3-page manual.pdf whose
# first page holds a red block, report.docx and a 40 MiB big.log.
# 1. The edit card's title opens app.ts with line 11 at the top and, in the
#    gutter beside line 14, the pill and the change bar painted.
# 2. plan.md renders: the heading without its mark, the table as a table.
# 4. manual.pdf says "Rendering…", then paints page 1 with its red block.
# 6. big.log loads more as the reader reaches its end, and stops under
#    "Showing first 16 MB — download for the full file".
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

# A box in window coordinates of the node with the accessible id.
id_box() { read_window extents-of-id "$1" | head -1; }
# The screen box where the text part is drawn.
text_box() { read_window range-box "$1" "$1"; }
previewing() { shown "^label\t'$1  \("; }
# Escape closes the preview (or the sheet) once the window has the keyboard.
escape() {
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key Escape
  sleep 0.5
}
in_folder() { breadcrumb_is "$(crumb "${1:-}")" && ! shown "^label\t'[^']+  \(" ; }
back_to_folder() {
  local _
  for _ in 1 2 3; do
    in_folder "${1:-}" && return 0
    escape
  done
  in_folder "${1:-}"
}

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

stop_runner "$runner_pid"
