#!/usr/bin/env bash
# A quote carried into a new session, in the scene of the main window check:
# a sentence of the oldest session's last reply is selected, quoted with a
# comment and added to the General project's new-session draft; after a
# restart the draft holds the quote and the comment, and the backend holds
# the draft sealed, never as plain text.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

last_paragraph="The codebase shows exceptional maturity"
sentence_start="The recent focus on conversation sync"
sentence="The recent focus on conversation sync and session infrastructure indicates active development of advanced features."
comment="Start from the sync"
reply_shown() { read_window text-with "$last_paragraph" | grep -q "$sentence_start"; }

enter_general
open_oldest_session
wait_for 60 "the detail pane does not show the session's last reply" reply_shown
expect_painted "$sentence_start" "the session's last reply"

# From just inside the sentence's first character to past the end of the
# line that ends the paragraph: the whole sentence, its full stop included.
read -r from_x from_y <<<"$(read_window char-at "$last_paragraph" "$sentence_start")"
read -r end_x end_y <<<"$(read_window char-at "$last_paragraph" "advanced features.")"
[[ -n $from_x && -n $end_x ]] || fail_with_tree "the sentence has no place on screen"
to_x=$((end_x + 400)) to_y=$end_y
drag_between "$from_x" "$from_y" "$to_x" "$to_y"
selected() { [[ $(read_window selection-in "$last_paragraph") == "$sentence" ]]; }
wait_for 10 "the drag selects \"$(read_window selection-in "$last_paragraph")\", not the sentence" selected
echo "PASS: a drag selects the reply's last sentence"

# "Quote" leads the chips the selection offers; the sheet gives its comment
# field the keyboard.
wait_for 10 "the selection offers no \"Quote\"" "$window_probe" press "Quote"
"$a11y_probe" wait-text "Quote for Prompt" 10000 || fail_with_tree "choosing Quote shows no quote sheet"
in_comment() { [[ $(focused_name) == "Optional comment" ]]; }
wait_for 10 "the quote sheet's comment field does not have the keyboard (focus: $(focused_name))" in_comment
xdotool type --delay 30 "$comment"
"$window_probe" press "Add to new session" || fail_with_tree "the quote sheet has no \"Add to new session\""
gone() { ! "$a11y_probe" wait-text "Quote for Prompt" 200; }
wait_for 10 "the quote sheet stays open after \"Add to new session\"" gone
echo "PASS: the sentence is quoted with a comment and added to a new session"

stop_runner "$runner_pid"

# The quote as the new-session draft of General keeps it: "> ", the sentence,
# a blank line, the comment.
expected="> $sentence"$'\n\n'"$comment"
database="$(find "$HOME" "${XDG_DATA_HOME:-$HOME/.local/share}" -name vessalink.sqlite -print -quit 2>/dev/null)"
[[ -n $database ]] || fail "the program keeps no database"
new_session_draft() {
  /usr/bin/python3 - "$1" <<'PY'
import sqlite3, sys
rows = sqlite3.connect(sys.argv[1]).execute(
    "SELECT draft_key, text FROM account_composer_drafts WHERE draft_key LIKE 'new:%'").fetchall()
for key, text in rows:
    print(key)
    sys.stdout.write(text)
PY
}
launch_runner app-restarted
main_window >/dev/null
"$a11y_probe" wait-text "General" 120000 || fail_with_tree "the restarted program shows no General project"
draft="$(new_session_draft "$database")"
[[ ${draft#*$'\n'} == "$expected" ]] || fail "after a restart the new-session draft holds \"${draft#*$'\n'}\", not the quote and the comment"
draft_key="${draft%%$'\n'*}"
echo "PASS: after a restart the new-session draft $draft_key holds the quote and the comment"

# The backend gets the draft sealed: its row has the sealed content and not
# the sentence.
sealed_row() {
  /usr/bin/python3 - "$backend_data/backend.sqlite3" "${draft_key##*:}" "$sentence_start" <<'PY'
import sqlite3, sys
path, project, sentence = sys.argv[1:4]
database = sqlite3.connect(path)
names = [row[1] for row in database.execute("PRAGMA table_info(composer_drafts)")]
for row in database.execute("SELECT * FROM composer_drafts"):
    values = dict(zip(names, row))
    if not str(values.get("draft_key", "")).endswith(project):
        continue
    stored = " ".join(str(value) for value in row)
    if values.get("content_sealed") and sentence not in stored:
        sys.exit(0)
sys.exit(1)
PY
}
wait_for 60 "the backend holds no sealed row of the new-session draft" sealed_row
echo "PASS: the backend holds the draft sealed, without its text"

stop_runner "$runner_pid"
