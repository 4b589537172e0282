#!/usr/bin/env bash
# The panes for devices without a host of their own stay hidden on Linux, in
# the scene of the main window check with openbox on the display:
# 1. A new account, with no computer registered before this one: the frame
#    shows the usual list side (General, its session "build") and neither
#    "Vessa Link needs a computer" nor "Your computer is already registered".
# 2. After signing out, an account whose only other computer can host but
#    has not shared its details (a device row at the backend without login
#    or sealed details): the frame's list side (General or "Select a
#    project") and neither pane.
# 3. In a window of their own the panes are drawn: each pane's box holds
#    more than 20 colours.
# Arguments: <runner> <x11 probe> <transcripts folder> <host panes window>.
set -euo pipefail

panes_window="$4"
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
start_window_manager
start_test_backend

screens="$work/screens"
mkdir -p "$screens"
lone_email="lone.computer@example.com"
waiting_email="waiting.details@example.com"

mission_title="Vessa Link needs a computer"
pending_title="Your computer is already registered"
says() { shown "\t'$1'"; }

# The backend's operator side: another computer of the user that can host,
# seen two hours ago, with neither a login nor sealed details.
register_silent_computer() {
  /usr/bin/python3 - "$backend_data/backend.sqlite3" "$1" <<'PY' || fail "no other computer registered for $1"
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], timeout=10)
user = db.execute("SELECT id FROM users WHERE email = ?", (sys.argv[2],)).fetchone()
if user is None:
    sys.exit("no user " + sys.argv[2])
now = int(time.time() * 1_000_000)
db.execute("INSERT INTO devices (user_id, installation_id, platform, can_host, last_seen_at, created_at, updated_at)"
           " VALUES (?, 'silent-computer-1', 'macos', 1, ?, ?, ?)", (user[0], now - 7_200_000_000, now, now))
db.commit()
PY
}

# expect_usual_list_side <case> <screen name> <pattern>: the list side shows
# what the pattern matches, drawn, and no pane.
expect_usual_list_side() {
  wait_for 60 "$1: the list side does not show $3" shown "$3"
  # The frame decides its list content from the account's devices, which
  # may arrive after the list first showed.
  sleep 8
  ! says "$mission_title" || fail_with_tree "$1: the frame shows \"$mission_title\""
  ! says "$pending_title" || fail_with_tree "$1: the frame shows \"$pending_title\""
  shown "$3" || fail_with_tree "$1: the list side no longer shows $3"
  "$probe" shot "$window" "$screens/$2.png" || fail "could not take the window's image"
  local count
  count="$("$probe" colours "$screens/$2.png" 0 0 600 700)" || fail "cannot count the list side's colours"
  ((count > 20)) || fail "$1: the list side holds only $count colours: it is not drawn"
}

# The silent computer's row, as an operator reads it: still without a login
# or sealed details.
silent_row() {
  /usr/bin/python3 - "$backend_data/backend.sqlite3" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True, timeout=5)
row = db.execute("SELECT installation_id FROM devices WHERE installation_id = 'silent-computer-1'"
                 " AND can_host = 1 AND ssh_username IS NULL AND device_semantics_sealed IS NULL").fetchone()
print(row[0] if row else "")
PY
}
silent_listed() { [[ -n $(silent_row) ]]; }

# 1. A new account.
scene_email="$lone_email" enter_general
expect_usual_list_side "a new account" lone "\t'build"
echo "PASS: a new account sees General's list and neither pane"

# 2. Another account, its other computer silent.
click_button "Profile" || fail_with_tree "no Profile in the rail"
wait_for 20 "Profile opened no settings" shown "^push button\t'Appearance'\t"
sign_out_from_profile
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool type --delay 15 "$waiting_email"
xdotool key Return
"$a11y_probe" wait-text "Enter code" 20000 || fail_with_tree "sending the code did not lead to the code step"
register_silent_computer "$waiting_email"
xdotool type --delay 15 "$(newest_code_for "$waiting_email")"
wait_for 120 "the second account's rail shows no Profile" shown "\t'Profile'\t"
# The rail or the list's "Select a project", whichever the account's
# projects give: the frame's own list side either way.
expect_usual_list_side "an account whose other computer is silent" waiting "\t'(General|Select a project)'"
silent_listed || fail "the silent computer's row changed at the backend"
echo "PASS: with another computer that has not shared its details, the usual list side shows and neither pane"

# 3. The panes drawn in a window of their own.
"$panes_window" >"$work/panes.out" 2>"$work/panes.log" &
panes_pid=$!
started_pids+=("$panes_pid")
panes_window_id="$("$probe" wait-window "Host panes" 15000)" || fail "no window titled \"Host panes\""
panes_printed() { grep -q '^pending ' "$work/panes.out"; }
wait_for 30 "the panes window never printed its boxes ($(cat "$work/panes.log"))" panes_printed
sleep 0.5
"$probe" shot "$panes_window_id" "$screens/panes.png" || fail "could not take the panes window's image"
while read -r pane x y width height; do
  count="$("$probe" colours "$screens/panes.png" "$x" "$y" "$width" "$height")" ||
    fail "cannot count the colours of the $pane pane"
  ((count > 20)) || fail "the $pane pane holds only $count colours: it is not drawn"
  echo "PASS: the $pane pane is drawn in $count colours"
done <"$work/panes.out"
