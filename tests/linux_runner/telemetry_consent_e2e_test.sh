#!/usr/bin/env bash
# Connection diagnostics sharing, in the scene of the main window check with
# openbox on the display, its user marked a beta tester at the backend:
# 1. After the first frame the sheet "Help improve connections" shows over
#    the frame with "Proceed" focused; the sheet is drawn (more than 20
#    colours) and the frame beside it too.
# 2. Proceed with the switch on: the backend's choice row reads "allow";
#    Profile -> Devices shows "Connection diagnostics sharing" on, waiting
#    to confirm while the backend is held, then "You can stop sharing at any
#    time.".
# 3. The switch off: the backend's row reads "decline", and the row says
#    "Diagnostics sharing is off.".
# 4. A restart asks nothing.
# 5. A user who is not a beta tester, signed in after signing out, sees
#    neither the sheet nor the switch.
# Arguments: <runner> <x11 probe> <transcripts folder>.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
start_window_manager
start_test_backend

screens="$work/screens"
mkdir -p "$screens"
beta_email="beta.tester@example.com"
plain_email="plain.user@example.com"

states() { read_window states-of "$1"; }
checked() { [[ " $(states "$1") " == *" checked "* ]]; }
unchecked() { ! checked "$1"; }
says() { shown "\t'$1"; }
press_switch() {
  local box
  box="$(read_window extents-of-button "$1")"
  [[ -n $box ]] || fail_with_tree "no switch \"$1\" is shown"
  # shellcheck disable=SC2086
  click_in_window $box
}
# The operator's side: the user's app metadata, set before the code is in,
# so that the session carries it as the backend set it.
before_sign_in_code() {
  if [[ $1 == "$beta_email" ]]; then mark_beta_tester "$1"; fi
}
# The backend's choice row of the user, as an operator reads it.
backend_choice() {
  /usr/bin/python3 - "$backend_data/backend.sqlite3" "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True, timeout=5)
row = db.execute("SELECT c.choice FROM telemetry_choices c JOIN users u ON u.id = c.user_id WHERE u.email = ?",
                 (sys.argv[2],)).fetchone()
print(row[0] if row else "")
PY
}
backend_reads() { [[ $(backend_choice "$1") == "$2" ]]; }
colours_of_id() {
  local box
  box="$(read_window extents-of-id "$1" | head -1)"
  [[ -n $box ]] || fail_with_tree "nothing has the id $1"
  # shellcheck disable=SC2086
  "$probe" colours "$2" $box
}
open_devices() {
  if ! shown "^push button\t'Appearance'\t"; then
    click_button "Profile" || fail_with_tree "no Profile in the rail"
    wait_for 20 "Profile opened no settings" shown "^push button\t'Appearance'\t"
  fi
  click_id profile-section-devices || fail_with_tree "no devices card"
  wait_for 30 "the devices section shows no diagnostics button" shown "\t'Connection diagnostics'\t"
}
sheet_shown() { shown "\t'Help improve connections'\t"; }

# 1. The sheet after the first frame.
scene_email="$beta_email" general_holder=- enter_general
wait_for 60 "no sheet \"Help improve connections\" over the frame" sheet_shown
wait_for 10 "Proceed does not have the keyboard focus (focus: $(focused_name))" focus_holds "Proceed"
checked "Share connection diagnostics" || fail "the sheet's switch does not start on: $(states "Share connection diagnostics")"
sleep 0.5
"$probe" shot "$window" "$screens/sheet.png" || fail "could not take the window's image"
count="$(colours_of_id connection-telemetry-sheet "$screens/sheet.png")" || fail "cannot count the sheet's colours"
((count > 20)) || fail "the sheet holds only $count colours: it is not drawn"
read -r wx wy ww wh <<<"$(read_window extents-of-id connection-telemetry-sheet | head -1)"
# The frame above the sheet still shows through the scrim.
frame_count="$("$probe" colours "$screens/sheet.png" 0 0 "$ww" $((wy > 40 ? wy - 8 : 32)))" ||
  fail "cannot count the frame's colours"
((frame_count > 5)) || fail "the window behind the sheet shows one flat colour: the frame is not drawn"
echo "PASS: the sheet shows after the first frame with Proceed focused, drawn in $count colours over the frame"

# 2. Proceed with the switch on; the backend is held so the row waits.
kill -STOP "$backend_pid"
xdotool key --window "$window" Return
sheet_gone() { ! sheet_shown; }
wait_for 10 "the sheet did not close" sheet_gone
open_devices
wait_for 30 "no \"Connection diagnostics sharing\" row" shown "\t'Connection diagnostics sharing'\t"
checked "Connection diagnostics sharing" || fail "the sharing switch is not on: $(states "Connection diagnostics sharing")"
waiting_seen=no
says "Waiting to confirm your choice. Diagnostics sharing has not started." && waiting_seen=yes
kill -CONT "$backend_pid"
[[ $waiting_seen == yes ]] || fail_with_tree "the unacknowledged choice does not say it waits"
wait_for 120 "the backend's choice row never read allow ($(backend_choice "$beta_email"))" backend_reads "$beta_email" allow
wait_for 30 "the acknowledged choice does not say it can be stopped" says "You can stop sharing at any time."
"$probe" shot "$window" "$screens/devices-on.png" || fail "could not take the window's image"
count="$(colours_of_id profile-detail-pane "$screens/devices-on.png")" || fail "cannot count the pane's colours"
((count > 20)) || fail "the devices section holds only $count colours: it is not drawn"
echo "PASS: Proceed records allow at the backend; Devices shows the switch on, waiting and then confirmed"

# 3. The switch off.
press_switch "Connection diagnostics sharing"
wait_for 30 "the backend's choice row never read decline ($(backend_choice "$beta_email"))" backend_reads "$beta_email" decline
wait_for 20 "the switch does not say sharing is off" says "Diagnostics sharing is off."
unchecked "Connection diagnostics sharing" || fail "the switch stays on"
echo "PASS: the switch off records decline and says so"

# 4. A restart asks nothing.
stop_runner_for_restart "$runner_pid"
launch_runner again
window="$(main_window)"
wait_for 90 "the restarted program shows no rail" shown "\t'Profile'\t"
sleep 8
! sheet_shown || fail "the restarted program asked again"
echo "PASS: a restart asks nothing"

# 5. Another user, not a beta tester.
open_devices
sign_out_from_profile
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool type --delay 15 "$plain_email"
xdotool key Return
"$a11y_probe" wait-text "Enter code" 20000 || fail_with_tree "sending the code did not lead to the code step"
xdotool type --delay 15 "$(newest_code_for "$plain_email")"
wait_for 120 "the second user's rail shows no Profile" shown "\t'Profile'\t"
sleep 8
! sheet_shown || fail "a user who is not a beta tester was asked"
open_devices
sleep 2
! shown "\t'Connection diagnostics sharing'\t" || fail "a user who is not a beta tester sees the sharing switch"
echo "PASS: a user who is not a beta tester sees neither the sheet nor the switch"
