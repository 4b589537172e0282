#!/usr/bin/env bash
# The markdown source editor in the scene of the main window check, with
# openbox on the display. The General folder holds notes.md (a heading, a
# paragraph with a link, a list) and bad.md (a lone 0xFF byte).
# 1. Files, notes.md, Edit: the source in the field, highlighted: many
#    colours, the heading's ink taller than the paragraph's, the link in the
#    theme's colour.
# 2. A double-clicked word made bold from the toolbar reaches the file within
#    4 s, and the bar says "Saved".
# 3. Insert, Table, Insert: a table of 2 body rows and 3 columns stands
#    selected in the field and reaches the file.
# 4. After the test rewrites notes.md a typed key says "File changed on the
#    host" and the file keeps the test's text; Go back says "Save failed";
#    "Leave anyway" returns to the preview, which shows the test's text.
# 5. bad.md, Edit: the not-plain-text warning, the preview back, the file
#    unchanged.
# Arguments: <runner> <x11 probe> <transcripts folder>.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
start_window_manager
# This check is of the editor alone; live editing with other devices has its
# own (markdown_collab_e2e_test.sh). A sync address the account's token may
# not be sent to keeps the editor alone though signed in.
export VESSA_SYNC_URL="ws://sync.invalid/doc"
# shellcheck source=file_sheet_steps.sh
source "$here/file_sheet_steps.sh"
preview_probe="$here/file_preview_probe.py"

notes="$general/notes.md"
printf '# Release notes\n\nThe build is ready, see [the guide](https://example.org/guide) for more.\n\n- first item\n- second item\n' \
  >"$notes"
printf 'caf\xff\n' >"$general/bad.md"
bad_before="$(sha256sum <"$general/bad.md")"

id_box() { read_window extents-of-id "$1" | head -1; }
text_box() { read_window range-box "$1" "$1"; }
field_text() { read_window text-of-id markdown-source-text; }
previewing() { shown "^label\t'$1  \("; }

enter_general
window_origin
press "$files_button"
wait_for 20 "Files did not show the browser" breadcrumb_is "$(crumb)"

# 1. The source, highlighted.
click_row notes.md
wait_for 20 "notes.md did not open in the preview" previewing 'notes\.md'
wait_for 10 "notes.md offers no Edit" shown "^push button\t'Edit'\t"
press Edit
editing() { [[ $(field_text) == *"# Release notes"* ]]; }
wait_for 20 "Edit showed no field holding the source of notes.md ($(field_text | head -c 80))" editing
sleep 0.5
snap editor
field_box="$(id_box markdown-source-text)"
[[ -n $field_box ]] || fail_with_tree "the source field has no place on screen"
# shellcheck disable=SC2046
drawn="$("$preview_probe" colours "$screens/editor.png" $(on_screen "$field_box"))"
((drawn > 12)) || fail "the source field draws $drawn colours, not more than 12"
read -r _ _ _ heading_height <<<"$(text_box "Release notes")"
read -r _ _ _ paragraph_height <<<"$(text_box "The build is ready")"
((heading_height > paragraph_height)) ||
  fail "the heading's text is $heading_height px high, the paragraph's $paragraph_height: no heading size"
# shellcheck disable=SC2046
link_ink="$("$preview_probe" saturated "$screens/editor.png" $(text_box "the guide"))"
# shellcheck disable=SC2046
plain_ink="$("$preview_probe" saturated "$screens/editor.png" $(text_box "The build"))"
((link_ink > 20 && plain_ink < 5)) ||
  fail "the link text holds $link_ink coloured pixels and plain text $plain_ink: the link is not in the theme's colour"
voice_shown() { [[ -n $(id_box markdown-voice-input) ]]; }
wait_for 10 "the editor's bar offers no voice input" voice_shown
echo "PASS: Edit on notes.md shows its source highlighted ($drawn colours, heading $heading_height px over $paragraph_height, link $link_ink coloured pixels)"

# 2. Bold from the toolbar, saved.
read -r word_x word_y word_width word_height <<<"$(text_box "ready")"
[[ -n $word_height ]] || fail_with_tree "the word \"ready\" has no place on screen"
xdotool mousemove --sync "$((word_x + word_width / 2))" "$((word_y + word_height / 2))" click --repeat 2 --delay 80 1
sleep 0.3
press Bold
bolded() { [[ $(field_text) == *"The build is **ready**, see"* ]]; }
wait_for 10 "Bold did not wrap the double-clicked word ($(field_text | sed -n 3p))" bolded
on_disk_bold() { grep -qF "The build is **ready**, see" "$notes"; }
wait_for 4 "the bold word did not reach notes.md within 4 s" on_disk_bold
saved() { shown "'notes\\.md  Saved'"; }
wait_for 10 "the editor's bar does not say \"Saved\"" saved
echo "PASS: a double-clicked word made bold reaches notes.md within 4 s and the bar says \"Saved\""

# 3. A table from the insert sheet.
xdotool key ctrl+End
press Insert
wait_for 10 "Insert shows no sheet with Table" shown "'Table'"
click_named Table || fail_with_tree "the sheet's Table cannot be clicked"
wait_for 10 "Table shows no form with its Insert" shown "^push button\t'Insert'\t"
press Insert
table_rows() {
  /usr/bin/python3 - "$1" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
rows = [line for line in text.splitlines() if line.startswith("|")]
# The header, the delimiter and the body rows, each of three cells.
ok = len(rows) == 4 and all(line.count("|") == 4 for line in rows) and re.match(r"^\|\s*:?-+", rows[1])
sys.exit(0 if ok else 1)
PY
}
# The script is python's standard input, so the field's text goes by a file.
table_in_field() {
  field_text >"$screens/field.txt"
  table_rows "$screens/field.txt"
}
wait_for 10 "the field holds no table of 2 body rows and 3 columns: $(field_text | tail -5 | tr '\n' '|')" table_in_field
selected="$(read_window selection-in "The build is")"
[[ $selected == *"|"* ]] || fail "the inserted table is not selected (selection: \"$selected\")"
table_on_disk() { table_rows "$notes"; }
wait_for 10 "the table did not reach notes.md" table_on_disk
echo "PASS: Insert, Table, Insert puts a selected table of 2 body rows and 3 columns in the field and the file"

# 4. A change on the host is never overwritten.
printf '# Theirs\n\nWritten outside.\n' >"$notes"
theirs="$(sha256sum <"$notes")"
click_in_window $(id_box markdown-source-text | awk '{ print $1 + 40, $2 + 40, 10, 10 }')
xdotool key ctrl+End type "x"
conflict() { shown "'File changed on the host'"; }
wait_for 10 "a key after the outside change did not say \"File changed on the host\"" conflict
[[ $(sha256sum <"$notes") == "$theirs" ]] || fail "the save overwrote the outside change"
press "Go back"
wait_for 10 "Go back did not say \"Save failed\"" shown "'Save failed'"
press "Leave anyway"
back_to_preview() { read_window text-with "Written outside." | grep -q "Written outside."; }
wait_for 20 "leaving did not return to the preview showing the test's text" back_to_preview
[[ $(sha256sum <"$notes") == "$theirs" ]] || fail "leaving overwrote the outside change"
echo "PASS: after an outside change a key says \"File changed on the host\", Go back asks, and the preview shows the outside text"

# 5. A file that is not plain UTF-8.
escape_key() { xdotool key Escape; sleep 0.5; }
for _ in 1 2 3; do breadcrumb_is "$(crumb)" && ! shown "^label\t'[^']+  \(" && break; escape_key; done
click_row bad.md
wait_for 20 "bad.md did not open in the preview" previewing 'bad\.md'
wait_for 10 "bad.md offers no Edit" shown "^push button\t'Edit'\t"
press Edit
warned() { shown "\"This file isn't plain UTF-8 text, so it can't be edited here.\""; }
wait_for 10 "Edit on bad.md did not warn that it is not plain UTF-8 text" warned
back_in_preview() { previewing 'bad\.md' && ! editing; }
wait_for 10 "the preview of bad.md did not come back" back_in_preview
[[ $(sha256sum <"$general/bad.md") == "$bad_before" ]] || fail "bad.md changed"
echo "PASS: bad.md cannot be edited: the warning shows, the preview comes back and the file is unchanged"
