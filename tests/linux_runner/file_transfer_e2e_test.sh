#!/usr/bin/env bash
# Transfers in the file browser, in the scene of the main window check with
# openbox on the display, the program told to use portals and the check's
# own file chooser portal on the private bus answering each pick with the
# file the step names. Into src a 24 MiB big.bin is uploaded with the bar's
# growing figures and progress line, then the same file again as big-1.bin;
# a third upload cancelled midway leaves neither the file nor its temporary
# one; the minified data.json previews indented; app.ts downloads into the
# Downloads folder with the host file's bytes.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
start_window_manager
# shellcheck source=file_sheet_steps.sh
source "$here/file_sheet_steps.sh"
require_tool sha256sum
transfer_probe="$here/file_transfer_probe.py"

printf '{"name":"vessa","items":[1,2,3],"nested":{"ok":true}}' >"$general/src/data.json"
# The files the chooser offers live outside the project.
picks="$work/picks"
mkdir -p "$picks"
# Uploads to this computer go as base64 blocks, one command each, slow
# enough for the bar to be read while it grows; the check runs alone, as
# their load would slow the terminal checks beside it.
head -c $((24 * 1024 * 1024)) /dev/urandom >"$picks/big.bin"
# Large enough to be cancelled while it goes.
head -c $((96 * 1024 * 1024)) /dev/zero >"$picks/huge.bin"
# The user's Downloads folder, where a download lands.
downloads="$HOME/Downloads"
mkdir -p "$downloads" "$XDG_CONFIG_HOME"
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$downloads" >"$XDG_CONFIG_HOME/user-dirs.dirs"

start_chooser_portal

# upload <file>: More's "Upload files here", answered with that file.
upload() {
  choose "$1"
  shown "^push button\t'Upload files here'\t" || press More
  wait_for 10 "More offers no \"Upload files here\"" shown "^push button\t'Upload files here'\t"
  press "Upload files here"
}
# The bar's figures as shown now, e.g. "3.5 MB / 24 MB".
figures_now() { read_window tree | grep -oP "^label\t'\K[0-9.,]+ [KMG]?B / [0-9.,]+ [KMG]?B(?='\t)" | head -1 || true; }
# figure_bytes <figures>: what they count as done, in bytes.
figure_bytes() {
  awk '{ value = $1; gsub(",", "", value); unit = $2
    factor = unit == "KB" ? 1024 : unit == "MB" ? 1048576 : unit == "GB" ? 1073741824 : 1
    printf "%d\n", value * factor }' <<<"$1"
}
# humanBytes' text for 24 MiB.
size_text="24 MB"

enter_general
wait_for 60 "the operation bar shows no Files button" shown "^push button\t'$files_button'\t"
window_origin
press "$files_button"
wait_for 30 "Files opened no sheet listing src (rows: $(row_names | tr '\n' '|'))" row_shown src
click_row src
wait_for 20 "a click on src did not open it" breadcrumb_is "$(crumb src)"
wait_for 20 "src does not list app.ts" row_shown app.ts

# 1. big.bin into src: the bar reads its name and growing figures and
# paints its progress line; then "Uploaded big.bin" and its row.
# The bar is found before the pick and read lightly: each read waits on the
# main loop the upload runs on.
mkdir -p "$screens"
"$transfer_probe" watch "Uploading big.bin" 150000 "$screens/uploading.png" >"$work/watch.out" 2>&1 &
watcher=$!
started_pids+=("$watcher")
watch_ready() { grep -qx ready "$work/watch.out" || ! running "$watcher"; }
wait_for 30 "the transfer bar was not found" watch_ready
upload "$picks/big.bin"
wait "$watcher" || fail_with_tree "the bar of big.bin: $(cat "$work/watch.out") (portal: $(cat "$work/portal.log"))"
box_of() { awk -v part="$1" '$1 == "box" && $2 == part { print $3, $4, $5, $6; exit }' "$work/watch.out"; }
title_box="$(box_of title)"
cancel_box="$(box_of cancel)"
icon_box="$(box_of icon)"
readarray -t figures < <(sed -n 's/^figures //p' "$work/watch.out")
seen="$(printf '%s|' "${figures[@]}")"
((${#figures[@]} >= 2)) || fail "uploading big.bin showed ${#figures[@]} figures, not growing ones: $seen"
[[ ${figures[-1]} == *" / $size_text" ]] || fail "the bar's figures ${figures[-1]} are not out of $size_text"
previous=-1
for figure in "${figures[@]}"; do
  bytes="$(figure_bytes "$figure")"
  ((bytes > previous)) || fail "the bar's figures did not grow: $seen"
  previous="$bytes"
done
[[ -f $screens/uploading.png ]] || fail "no shot of the bar while it showed its figures"
[[ -n $cancel_box && -n $title_box && -n $icon_box ]] || fail "the bar's parts have no extents: $(cat "$work/watch.out")"
read -r ix _ _ _ <<<"$icon_box"
read -r cx cy cw ch <<<"$cancel_box"
# The bar from its left edge (the icon's margin) past its Cancel, and down
# over the progress line under its row.
bar_box="$((ix - 16)) $((cy - 4)) $((cx + cw + 8 - ix + 16)) $((ch + 16))"
read -r _ _ bar_width _ <<<"$bar_box"
# shellcheck disable=SC2046
read -r line_row filled <<<"$("$transfer_probe" line "$screens/uploading.png" $(on_screen "$bar_box") \
  $(on_screen "$icon_box"))" || fail "no pixels of the bar at $bar_box"
colours_of "$screens/uploading.png" "$bar_box"
((colours > 8)) || fail "the bar at $bar_box draws $colours colours: it is not painted"
# Shot at a quarter done or more: the line is drawn part of the way.
((filled * 5 > bar_width && filled < bar_width)) ||
  fail "the bar at $bar_box paints $filled px of its progress line in its icon's colour, out of $bar_width"
echo "PASS: uploading big.bin reads \"Uploading big.bin\" with ${#figures[@]} growing figures, ${figures[0]} to ${figures[-1]}; the bar is painted with its progress line ($filled px at row $line_row)"
"$a11y_probe" wait-text "Uploaded big.bin" 150000 || fail_with_tree "the upload did not say \"Uploaded big.bin\""
wait_for 20 "src lists no big.bin after the upload (rows: $(row_names | tr '\n' '|'))" row_shown big.bin
cmp -s "$picks/big.bin" "$general/src/big.bin" || fail "src/big.bin on disk is not the file uploaded"
size_of() { "$transfer_probe" size "$1" 2>/dev/null || true; }
size_reads() { [[ $(size_of big.bin) == "$size_text" ]]; }
wait_for 10 "the row big.bin reads \"$(size_of big.bin)\", not \"$size_text\"" size_reads
echo "PASS: \"Uploaded big.bin\", and the row big.bin reads \"$size_text\""

# 2. The same file again lands beside it as big-1.bin.
upload "$picks/big.bin"
# The folder is listed again once the upload is done; the notice names the
# file as picked.
wait_for 150 "src lists no big-1.bin after the second upload (rows: $(row_names | tr '\n' '|'))" row_shown big-1.bin
cmp -s "$picks/big.bin" "$general/src/big-1.bin" || fail "src/big-1.bin on disk is not the file uploaded"
cmp -s "$picks/big.bin" "$general/src/big.bin" || fail "the second upload changed src/big.bin"
echo "PASS: the same file uploaded again is the row big-1.bin"

# 3. A third upload cancelled midway leaves nothing behind.
upload "$picks/huge.bin"
going() { [[ $(figure_bytes "$(figures_now)") -gt 0 ]]; }
wait_for 30 "uploading huge.bin shows no figures going" going
temporaries() { find "$general" -name '*.vessalink-upload-*' -print; }
has_temporary() { [[ -n $(temporaries) ]]; }
wait_for 10 "the upload of huge.bin writes no temporary file in src" has_temporary
halfway="$(figures_now)"
press Cancel
ended() { ! shown "^label\t'(Uploading|Canceling)"; }
wait_for 30 "the cancelled upload's bar stays" ended
no_temporary() { [[ -z $(temporaries) ]]; }
wait_for 20 "the cancelled upload left $(temporaries | tr '\n' ' ')" no_temporary
[[ ! -e $general/src/huge.bin ]] || fail "the cancelled upload left src/huge.bin"
! row_shown huge.bin || fail "src lists huge.bin after its upload was cancelled"
echo "PASS: the upload cancelled at $halfway leaves no huge.bin and no temporary file"

# 4. The minified data.json previews indented.
click_row data.json
indented() { read_window text-with '"vessa"' | grep -qxF '  "name": "vessa",'; }
wait_for 20 "data.json does not preview indented: $(read_window text-with '"vessa"')" indented
echo "PASS: the minified data.json previews indented"

# 5. app.ts downloads into the Downloads folder with the host file's bytes.
previewing() { shown "^label\t'$1  \("; }
back_in_src() { ! previewing data.json && breadcrumb_is "$(crumb src)" && row_shown app.ts; }
escape_back() {
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key Escape
  sleep 0.5
  back_in_src
}
wait_for 15 "Escape did not close the preview back to src" escape_back
click_row app.ts
wait_for 20 "app.ts did not open in the preview" previewing 'app\.ts'
press "Download file"
saved="$downloads/app.ts"
"$a11y_probe" wait-text "Saved $saved" 30000 || fail_with_tree "the download did not say \"Saved $saved\""
[[ $(sha256sum <"$saved") == "$(sha256sum <"$general/src/app.ts")" ]] ||
  fail "the downloaded $saved is not the host's app.ts"
echo "PASS: \"Download file\" saves app.ts into Downloads with the host file's SHA-256"

stop_runner "$runner_pid"
