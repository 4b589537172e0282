#!/usr/bin/env bash
# Live markdown editing with another device of the account, in the scene of
# the main window check with openbox on the display. The other device is
# the reference Yjs peer (tests/crdt/yjs_peer/collab_peer.js), signed in at
# the local backend as the same user; the backend runs with its test routes.
# The General folder holds notes.md.
# 1. The peer holds the write lease of the document the program will open,
#    named from this installation's id in the backend's device records and
#    the file's path, and beats it every 2 s.
# 2. Files, notes.md, Edit: the bar says "Live" and the backend lists the
#    document. A line the peer inserts at the start shows at the start of
#    the field within 1 s, and the peer's caret is drawn in its colour: a
#    bar with its name tag.
# 3. Typing in the program reaches the peer within 1 s; the peer sees the
#    program as "Linux" in hsl(228, 70%, 50%).
# 4. While the peer holds the lease 6 s of typing leave notes.md as it was;
#    once the peer releases it the file holds the shared text within 10 s.
# 5. The backend stops: "Reconnecting"; the peer edits alone. The backend
#    starts again: "Live" within the retry delay, and once the peer is back
#    its edits show in the field.
# 6. After the test rewrites notes.md a typed key says "File changed on the
#    host", the bar "Conflict", and the file keeps the test's text.
# Arguments: <runner> <x11 probe> <transcripts folder>.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
peer_dir="$(cd "$here/../crdt/yjs_peer" && pwd)"
collab_probe="$here/markdown_collab_probe.py"

# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
start_window_manager
# shellcheck source=file_sheet_steps.sh
source "$here/file_sheet_steps.sh"

require_tool node
require_tool curl
for package in yjs y-protocols ws; do
  [[ -d $peer_dir/node_modules/$package ]] || {
    echo "SKIP: $package is not installed in $peer_dir (scripts/install-web-assets.sh)" >&2
    exit "$skip_status"
  }
done

start_test_backend
api="http://127.0.0.1:$VESSA_BACKEND_PORT"

notes="$general/notes.md"
printf '# Release notes\n\nThe build is ready.\n\n- first item\n- second item\n' >"$notes"
original="$(sha256sum <"$notes")"

id_box() { read_window extents-of-id "$1" | head -1; }
field_text() { read_window text-of-id markdown-source-text; }
previewing() { shown "^label\t'$1  \("; }
# A real click inside the source field, off its first line.
click_field() {
  local x y
  read -r x y _ _ <<<"$field_box"
  click_in_window $((x + 40)) $((y + 40)) 10 10
}
bar_says() { shown "'notes\\.md  $1'"; }
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }
# json <python expression of `value`>: reads a reply of the peer on standard
# input and prints the expression.
json() { /usr/bin/python3 -c 'import json, sys; value = json.load(sys.stdin)["value"]; print('"$1"')'; }

# The peer: its replies are read one line per request.
start_peer() {
  coproc PEER { exec node "$peer_dir/collab_peer.js" 2>>"$work/peer.log"; }
  started_pids+=("$PEER_PID")
}
# peer <request>: sets $peer_reply to the peer's answer, which must be ok.
peer() {
  printf '%s\n' "$1" >&"${PEER[1]}"
  IFS= read -r -t 20 peer_reply <&"${PEER[0]}" || fail "the peer did not answer $1"
  [[ $peer_reply == '{"ok":true'* ]] || fail "the peer refused $1: $peer_reply"
}
# peer_text: the peer's copy of the text into $peer_copy and, as it is, into
# $peer_file, which a failing run shows. The peer is asked from this shell
# only: a subshell does not have the coprocess's pipes.
peer_file="$work/peer-text.log"
peer_text() {
  peer '{"op":"text"}'
  /usr/bin/python3 -c 'import json, sys; sys.stdout.write(json.load(sys.stdin)["value"])' <<<"$peer_reply" >"$peer_file"
  peer_copy="$(cat "$peer_file")"
}
peer_holds() {
  peer_text
  [[ $peer_copy == *"$1"* ]]
}

enter_general
window_origin

# 1. The peer signs in as another device of the same account and takes the
# document's write lease. The program signed in with this address.
email="main.window@example.com"
apikey="$(head -n 1 "$backend_data/publishable-key")"
curl -fsS -X POST "$api/auth/v1/otp" -H "apikey: $apikey" -H 'Content-Type: application/json' \
  -d "{\"email\":\"$email\"}" >/dev/null || fail "the backend sent the peer no code"
token="$(curl -fsS -X POST "$api/auth/v1/verify" -H "apikey: $apikey" -H 'Content-Type: application/json' \
  -d "{\"type\":\"email\",\"email\":\"$email\",\"token\":\"$(newest_code_for "$email")\"}" |
  /usr/bin/python3 -c 'import json, sys; print(json.load(sys.stdin)["access_token"])')" ||
  fail "the peer's code did not sign it in"

# This computer hosts for the account, so its document is keyed by this
# installation's id, the one device of the account that can host.
installation_id="$(/usr/bin/python3 - "$backend_data/backend.sqlite3" <<'PY'
import sqlite3, sys
database = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
rows = database.execute("SELECT installation_id FROM devices WHERE can_host = 1 AND revoked_at IS NULL"
                        " AND retired_at IS NULL").fetchall()
print(rows[0][0] if len(rows) == 1 else "")
PY
)"
[[ -n $installation_id ]] || fail "the backend's device records hold no one device that can host"
doc_id="md3-$(printf '%s|%s' "$installation_id" "$notes" | sha1sum | cut -d' ' -f1)"

setup="{\"op\":\"setup\",\"base\":\"ws://127.0.0.1:$VESSA_BACKEND_PORT/doc\",\"doc\":\"$doc_id\",\"token\":\"$token\",\"name\":\"Peer\",\"color\":\"hsl(120, 70%, 50%)\"}"
lease_client="peer-lease"
start_peer
peer "$setup"
peer "{\"op\":\"beat\",\"client\":\"$lease_client\"}"
[[ $(json 'value["body"]["writer"]' <<<"$peer_reply") == True ]] ||
  fail "the peer's first lease beat was not answered writer=true: $peer_reply"
# The lease is kept by beats of a second instance of the peer, whose
# replies are logged; it ends once the stop file exists, after a pause, so
# no beat of it can come after the release.
beats_log="$work/peer-beats.log"
beats_stop="$work/beats-stop"
{
  printf '%s\n' "$setup"
  until [[ -e $beats_stop ]]; do
    printf '{"op":"beat","client":"%s"}\n' "$lease_client"
    sleep 2
  done
} | node "$peer_dir/collab_peer.js" >"$beats_log" 2>>"$work/peer.log" &
beats_pid=$!
started_pids+=("$beats_pid")
echo "PASS: the peer holds the write lease of $doc_id (installation $installation_id, $notes)"

# 2. Live, with the peer's line and caret.
press "$files_button"
wait_for 20 "Files did not show the browser" breadcrumb_is "$(crumb "")"
click_row notes.md
wait_for 20 "notes.md did not open in the preview" previewing 'notes\.md'
wait_for 10 "notes.md offers no Edit" shown "^push button\t'Edit'\t"
press Edit
editing() { [[ $(field_text) == "# Release notes"* ]]; }
wait_for 20 "Edit showed no field holding the source of notes.md ($(field_text | head -c 80))" editing
live() { bar_says Live; }
wait_for 10 "the editor's bar does not say \"Live\"" live
snap live
open_docs="$(curl -fsS "$api/_test/docs")" || fail "the backend's test listing did not answer"
[[ $open_docs == *"\"$doc_id\""* ]] ||
  fail "the program opened $open_docs, not $doc_id (the SHA-1 of \"$installation_id|$notes\")"

peer '{"op":"connect"}'
peer_has_file() {
  peer_text
  [[ $peer_copy == "# Release notes"* ]]
}
wait_for 10 "the peer did not receive the document" peer_has_file
peer_line="From the other device."
"$collab_probe" watch-start markdown-source-text "$peer_line" 1000 >"$work/watch-field.log" 2>&1 &
watch_pid=$!
watching() { grep -q '^watching$' "$work/watch-field.log"; }
wait_for 30 "the field could not be watched" watching
peer "{\"op\":\"insert\",\"index\":0,\"text\":\"$peer_line\\n\"}"
wait "$watch_pid" || fail "the peer's line did not show at the start of the field within 1 s: $(cat "$work/watch-field.log")"
read_after="$(sed -n 's/^read after //p' "$work/watch-field.log")"
# The caret at the end of the peer's line.
peer "{\"op\":\"cursor\",\"index\":${#peer_line}}"
field_box="$(id_box markdown-source-text)"
[[ -n $field_box ]] || fail_with_tree "the source field has no place on screen"
read -r field_x field_y field_width field_height <<<"$(on_screen "$field_box")"
# The tag may stand over the field's top or bottom margin.
caret_drawn() {
  snap peer-caret
  "$collab_probe" caret-marks "$screens/peer-caret.png" "$field_x" $((field_y - 30)) "$field_width" \
    $((field_height + 60)) 26d926 >"$work/caret-marks.log" 2>&1
}
wait_for 10 "the peer's caret is not drawn in its green (see caret-marks.log)" caret_drawn
caret_bar="$(sed -n 's/^bar //p' "$work/caret-marks.log")"
caret_tag="$(sed -n 's/^tag //p' "$work/caret-marks.log")"
echo "PASS: Edit says \"Live\", the peer's line shows at the start of the field ($read_after), its caret is a bar at $caret_bar with the tag at $caret_tag"

# 3. Typing reaches the peer.
click_field
xdotool key ctrl+End
typed="Typed on Linux."
xdotool type --delay 20 "$typed"
typed_at="$(now_ms)"
until peer_holds "$typed"; do
  (($(now_ms) - typed_at < 1000)) || fail_with_tree "the typed text did not reach the peer within 1 s: $(tail -2 "$peer_file")"
  sleep 0.05
done
reached_ms=$(($(now_ms) - typed_at))
program_seen() {
  peer '{"op":"peers"}'
  printf '%s\n' "$peer_reply" >"$work/peer-peers.log"
  json 'any((p["state"].get("user") or {}).get("name") == "Linux" and
              (p["state"].get("user") or {}).get("color") == "hsl(228, 70%, 50%)" for p in value)' <<<"$peer_reply" |
    grep -qx True
}
wait_for 10 "the peer does not see the program as \"Linux\" in hsl(228, 70%, 50%)" program_seen
echo "PASS: typing reaches the peer within 1 s ($reached_ms ms) and the peer sees \"Linux\" in hsl(228, 70%, 50%)"

# 4. Only the lease holder saves. Pauses longer than the program's save
# delay of 2.5 s between the keys, so a writer would have saved twice.
for word in " More" " words"; do
  xdotool type --delay 20 "$word"
  sleep 3
done
[[ $(sha256sum <"$notes") == "$original" ]] || fail "notes.md changed while the peer held the lease: $(head -c 200 "$notes")"
touch "$beats_stop"
wait "$beats_pid" || fail "the peer's lease beats ended with an error"
beats="$(grep -c '"writer":true' "$beats_log" || true)"
if grep -q '"writer":false' "$beats_log" || ((beats == 0)); then
  fail "the peer's lease beats were not all answered writer=true: $(cat "$beats_log")"
fi
peer "{\"op\":\"release\",\"client\":\"$lease_client\"}"
released_at=$SECONDS
shared_on_disk() {
  peer_text
  cp "$notes" "$work/notes-on-disk.log"
  cmp -s "$peer_file" "$notes"
}
wait_for 10 "notes.md (notes-on-disk.log) does not hold the shared text (peer-text.log) 10 s after the release" \
  shared_on_disk
grep -qxF "$peer_line" "$notes" || fail "notes.md lacks the peer's line"
echo "PASS: notes.md stays as it was for 6 s of typing while the peer holds the lease, and holds the shared text $((SECONDS - released_at)) s after the release"

# 5. The backend goes away and comes back.
stopped_at="$(now_ms)"
kill -TERM "$backend_pid"
wait "$backend_pid" || true
reconnecting() { bar_says Reconnecting; }
wait_for 10 "the editor's bar does not say \"Reconnecting\" with the backend stopped" reconnecting
snap reconnecting
offline_line="Written while the backend was away."
peer_cut_off() {
  peer '{"op":"open"}'
  [[ $peer_reply == '{"ok":true,"value":false}' ]]
}
wait_for 10 "the peer's socket outlived the backend" peer_cut_off
peer "{\"op\":\"insert\",\"index\":$((${#peer_line} + 1)),\"text\":\"$offline_line\\n\"}"
start_test_backend
back_ms=$(($(now_ms) - stopped_at))
# The program tries again 1 s, 2 s, 4 s... after each failed try: from the
# stop, tries fall at 1, 3, 7, 15, 31 s, and the first one not before the
# backend is back connects within 2 s of falling due.
due_ms=1000
while ((due_ms < back_ms)); do due_ms=$((due_ms * 2 + 1000)); done
live_within() {
  until live; do
    (($(now_ms) - stopped_at < due_ms + 2000)) || return 1
    sleep 0.2
  done
}
live_within || fail_with_tree "the bar did not say \"Live\" again $(((due_ms + 2000) / 1000)) s after the stop (the backend was back after $back_ms ms)"
live_ms=$(($(now_ms) - stopped_at))
peer '{"op":"disconnect"}'
peer '{"op":"connect"}'
offline_shown() { [[ $(field_text) == *"$offline_line"* ]]; }
wait_for 10 "the peer's edit made while the backend was away does not show in the field" offline_shown
# The program writes again once it holds the fresh backend's lease.
offline_on_disk() { grep -qxF "$offline_line" "$notes"; }
wait_for 15 "the peer's edit made while the backend was away did not reach notes.md" offline_on_disk
echo "PASS: with the backend stopped the bar says \"Reconnecting\"; back after $back_ms ms it says \"Live\" at $live_ms ms, and the peer's offline edit shows in the field"

# 6. A change on the host is never overwritten.
printf '# Theirs\n\nWritten outside.\n' >"$notes"
theirs="$(sha256sum <"$notes")"
click_field
xdotool key ctrl+End type "x"
changed_on_host() { shown "'File changed on the host'"; }
wait_for 10 "a key after the outside change did not say \"File changed on the host\"" changed_on_host
conflict() { bar_says Conflict; }
wait_for 10 "the editor's bar does not say \"Conflict\"" conflict
snap conflict
[[ $(sha256sum <"$notes") == "$theirs" ]] || fail "the save overwrote the outside change"
echo "PASS: after an outside change a key says \"File changed on the host\", the bar says \"Conflict\" and notes.md keeps the outside text"
