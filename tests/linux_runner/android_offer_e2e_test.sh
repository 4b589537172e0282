#!/usr/bin/env bash
# A request to share this computer's screen as an Android device's, in the
# scene of the main window check with openbox on the display, signed in at
# the local backend, General chosen:
# 1. a second installation of the same account (the test offerer) signs in,
#    reports itself as a device of the account and broadcasts an offer with
#    the epoch "android-screen-v1" to this computer on the account's route
#    presence channel, through the backend's realtime relay;
# 2. the program hears it from a device of its account and says in its log
#    that this computer does not share its screen;
# 3. no prompt appears, nothing is sent back to the offerer, and the window
#    keeps answering: the keyboard moves its focus and the rail is drawn.
# Arguments: <runner> <x11 probe> <transcripts folder> <offerer>.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
offerer="$4"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
[[ -x $offerer ]] || fail "no test offerer at $offerer"
start_window_manager
start_test_backend

email="main.window@example.com"
phone="$(/usr/bin/python3 -c 'import uuid; print(uuid.uuid4())')"
prompt_title="Share your Android screen?"

# backend_read <query> <arguments...>: rows of the backend's file, one a
# line, columns by tabs.
backend_read() {
  /usr/bin/python3 - "$backend_data/backend.sqlite3" "$@" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True, timeout=5)
for row in db.execute(sys.argv[2], sys.argv[3:]).fetchall():
    print("\t".join("" if value is None else str(value) for value in row))
PY
}
program_installations() {
  backend_read "SELECT d.installation_id FROM devices d JOIN users u ON u.id = d.user_id
                WHERE u.email = ? AND d.installation_id != ?" "$email" "$phone"
}

general_holder=- enter_general
expect_painted "General" "the main window"
program_known() { [[ $(program_installations | wc -l) == 1 ]]; }
wait_for 60 "the backend lists not one computer of the user but: $(program_installations | tr '\n' ' ')" program_known
installation="$(program_installations)"

# 1. The phone: the offerer program, one request line and one answer line.
coproc PHONE {
  exec "$offerer" "http://127.0.0.1:$VESSA_BACKEND_PORT" "$(head -n 1 "$backend_data/publishable-key")" "$phone" \
    "$work/phone" 2>>"$work/phone.log"
}
started_pids+=("$PHONE_PID")
ask() {
  printf '%s\n' "$1" >&"${PHONE[1]}"
  IFS= read -r -t 120 reply <&"${PHONE[0]}" || fail "the phone did not answer ${1%% *}"
}
expect_ok() {
  ask "$1"
  [[ $reply == ok || $reply == ok\ * ]] || fail "the phone answered ${1%% *} with: $reply"
  reply="${reply#ok}"
  reply="${reply# }"
}
expect_ok "ask-code $email"
expect_ok "sign-in $email $(newest_code_for "$email")"
echo "PASS: a second installation ($phone) signed in as the same user"

# offer <session id>: the offer an Android viewer sends, from the phone to
# this computer.
offer() {
  local signal
  signal="$(/usr/bin/python3 -c 'import json, sys
print(json.dumps({"v": 1, "kind": "offer", "session_id": sys.argv[1], "from_installation_id": sys.argv[2],
                  "to_installation_id": sys.argv[3], "endpoint_epoch": "android-screen-v1",
                  "sdp": "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"}, separators=(",", ":")))' \
    "$1" "$phone" "$installation")"
  expect_ok "broadcast $signal"
}
heard() { grep -qF "android screen: offer ${1:0:8} from ${phone:0:8} not shared" "$work/app.log"; }

# 2. The program authorises the phone once its device list names it, a
# moment after the phone reported itself: offers go out until one is heard.
deadline=$((SECONDS + 120))
attempt=0
while true; do
  attempt=$((attempt + 1))
  session="android-offer-$attempt-$$"
  offer "$session"
  for _ in $(seq 15); do
    heard "$session" && break 2
    sleep 0.2
  done
  ((SECONDS < deadline)) ||
    fail "the program never heard an offer of the phone as one from its account ($(grep -F 'android screen' "$work/app.log" | tail -3 | tr '\n' '|'))"
done
echo "PASS: the program heard offer $attempt as one from a device of its account and does not share its screen"

# 3. No prompt, no answer, and the window still answers.
sleep 2
snap after-offer
if shown "\t'$prompt_title'"; then fail_with_tree "a prompt \"$prompt_title\" opened on this computer"; fi
ask "next-signal --limit 3"
[[ $reply == error:* ]] || fail "the program sent the phone a signal: $reply"
before="$(focused_name)"
moved() {
  xdotool key --window "$window" Tab
  sleep 0.3
  [[ $(focused_name) != "$before" ]]
}
wait_for 10 "Tab moves the focus no more (still on \"$before\")" moved
expect_painted "General" "the window after the offer"
echo "PASS: no prompt opened, nothing was sent back, and the window answers the keyboard"
expect_ok quit
