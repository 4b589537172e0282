#!/usr/bin/env bash
# The in-app browser, in the scene of the main window check with openbox on
# the display and a recording browser for http and https. A python
# http.server on 127.0.0.1 in the General folder stands for an agent's dev
# server; the oldest session's reply ends with its address. A second device
# of the same account (browser_second_device) signs in first, its seal key
# registered, so what the program seals opens there too.
# 1. A click on the reply's localhost link opens the browser shell over the
#    window: "Opened in your browser." and the address in the link bar,
#    drawn; the browser got the tunnel's address, which serves the page.
#    "Close browser": the tunnel port refuses.
# 2. Browse without a landing: "Browse and Dials" says there are no dials.
#    "localhost:<port>" typed there opens as in 1. Browse then reads
#    "Continue where you left off on the web" and opens that landing at
#    once; the second device opens the account's landing: that address,
#    with this installation's id as its host.
# 3. Home in the link bar: the home page. A dial the second device pins
#    shows as a tile, painted, and opens through this computer; "Remove from
#    dials" removes it, and the second device reads the tombstone.
# 4. Closed from home, Browse shows the sheet again. Address sync switched
#    off there: an address opened leaves the account's landing as it was.
# Arguments: <runner> <x11 probe> <transcripts folder> <second device>.
set -euo pipefail
shopt -s extglob

second_device_binary="$4"
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
start_window_manager
# shellcheck source=file_sheet_steps.sh
source "$here/file_sheet_steps.sh"
require_tool curl

install_recording_browser
start_test_backend
api="http://127.0.0.1:$VESSA_BACKEND_PORT"
email="main.window@example.com"

# The dev server, with a page at / and at /docs/.
mkdir -p "$general/docs"
printf '<!doctype html>\n<html><body><h1>Dev server home</h1></body></html>\n' >"$general/index.html"
printf '<!doctype html>\n<html><body><h1>Dev server docs</h1></body></html>\n' >"$general/docs/index.html"
dev_port="$(free_port)"
(cd "$general" && exec /usr/bin/python3 -m http.server --bind 127.0.0.1 "$dev_port") >"$work/dev-server.log" 2>&1 &
started_pids+=("$!")
dev_up() { curl -fsS --max-time 2 -o /dev/null "http://127.0.0.1:$dev_port/"; }
wait_for 20 "the dev server did not start" dev_up
dev_link="http://localhost:$dev_port/"

# The reply the session opens at ends with the dev server's address.
/usr/bin/python3 - "$agent_folder" "Dev server at $dev_link" <<'PY'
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

# The second device: one request line in, one answer line out.
coproc DEVICE { exec "$second_device_binary" "$api" "$(head -n 1 "$backend_data/publishable-key")" "$email" \
  "second-device-installation" 2>>"$work/second-device.log"; }
started_pids+=("$DEVICE_PID")
# device <request>: sets $device_reply to the answer, which must not be an error.
device() {
  printf '%s\n' "$1" >&"${DEVICE[1]}"
  IFS= read -r -t 30 device_reply <&"${DEVICE[0]}" || fail "the second device did not answer $1"
  [[ $device_reply != error:* ]] || fail "the second device refused $1: $device_reply"
}
# A wait on the second device fails with its last answer, which says more
# than the window's tree here.
device_failure() { fail "$1: $device_reply"; }
wait_for_device() { wait_failure=device_failure wait_for "$@"; }
json_field() { /usr/bin/python3 -c 'import json, sys; v = json.loads(sys.argv[1]); print(eval(sys.argv[2]))' "$1" "$2"; }
device ask-code
device "sign-in $(newest_code_for "$email")"
echo "PASS: the second device signed in with its seal key registered ($device_reply)"

refuses() { ! curl -s --max-time 3 -o /dev/null "$1"; }
opened_shown() { shown "^label\t'Opened in your browser\.'\t"; }
# The addresses the recording browser got, one a line; `recorded_after <n>`
# holds once there are more than n.
recorded_count() { [[ -s $received ]] && wc -l <"$received" || echo 0; }
recorded_after() { (($(recorded_count) > $1)); }
last_recorded() { tail -1 "$received"; }
# A tunnel address of the dev server's page: the loopback name or address
# at another port than the server's.
is_tunnel_address() {
  [[ $1 =~ ^http://(127\.0\.0\.1|localhost):([0-9]+)(/.*)?$ ]] && [[ ${BASH_REMATCH[2]} != "$dev_port" ]]
}
# expect_shell_opened <what> <recorded before>: the shell says the page
# opened, and the browser got a tunnel address that serves the dev server.
expect_shell_opened() {
  wait_for 60 "$1: the shell never said \"Opened in your browser.\"" opened_shown
  wait_for 20 "$1: the browser got no address" recorded_after "$2"
  tunnel="$(last_recorded)"
  is_tunnel_address "$tunnel" || fail "$1: the browser got $tunnel, not a tunnel to the dev server"
  curl -fsSL --max-time 10 "$tunnel" | grep -q "Dev server" || fail "$1: $tunnel does not serve the dev server's page"
}
close_browser() {
  press "Close browser"
  gone() { ! shown "^push button\t'Close browser'\t"; }
  wait_for 10 "the browser shell did not close" gone
  wait_for 20 "$tunnel still answers after the shell closed" refuses "$tunnel"
}
landing_reply() { device landing; }

enter_general
window_origin
open_oldest_session
reply_shown() { read_window text-with "$dev_link" | grep -q "Dev server at"; }
wait_for 60 "the detail pane does not show the reply with the dev server's address" reply_shown
snap before-shell

# 1. The reply's link opens the shell over the window.
link_at() {
  local x y
  read -r x y <<<"$(read_window char-at "$dev_link" "localhost")"
  [[ -n $x ]] || return 1
  echo "$((x + 3)) $y"
}
read -r link_x link_y <<<"$(link_at)" || fail_with_tree "the dev server's address has no place on screen"
xdotool mousemove --sync "$link_x" "$link_y" click 1
expect_shell_opened "the reply's link" 0
bar_address() { shown "'http://(localhost|127\.0\.0\.1):$dev_port/"; }
wait_for 10 "the link bar does not show the page's address" bar_address
sleep 0.5
snap shell-opened
shell_box="$(id_box web-link-shell)"
[[ -n $shell_box ]] || fail_with_tree "the shell has no place on screen"
read -r from_frame _ <<<"$("$files_probe" back-to "$screens/before-shell.png" "$screens/shell-opened.png" \
  "$screens/shell-opened.png" $(on_screen "$shell_box"))"
((from_frame > 300)) || fail "the shell is not drawn over the frame: its box differs from the frame by $from_frame"
box="$(text_box "Opened in your browser.")"
[[ -n $box ]] || fail_with_tree "\"Opened in your browser.\" has no place on screen"
# shellcheck disable=SC2086
report="$("$files_probe" colours "$screens/shell-opened.png" $box)"
darker="$(awk '$1 == "darker" { print $2 }' <<<"$report")"
((darker > 20)) || fail "\"Opened in your browser.\" is not drawn ($darker ink pixels)"
echo "PASS: the reply's link opens the shell, drawn over the frame; the browser got $tunnel, which serves the dev server"
close_browser
echo "PASS: \"Close browser\" closes the shell and its tunnel"

# 2. Browse without a landing, then with one.
browse_says() { shown "^push button\t'$1'\t"; }
wait_for 10 "Browse does not offer \"Open Browse and Dials\"" browse_says "Open Browse and Dials"
press "Open Browse and Dials"
sheet_shown() { shown "'Browse and Dials'"; }
wait_for 20 "Browse did not show \"Browse and Dials\"" sheet_shown
no_dials() { read_window text-with "No dials yet" | grep -qF "No dials yet. Open a page, then select pages to save it."; }
wait_for 20 "the home sheet does not say there are no dials" no_dials
snap home-sheet
click_named "Enter a web address" || fail_with_tree "no address field"
xdotool type --delay 15 "localhost:$dev_port"
xdotool key Return
before="$(recorded_count)"
expect_shell_opened "the typed address" "$((before - 1))"
close_browser
wait_for 20 "Browse does not offer to continue" browse_says "Continue where you left off on the web"
before="$(recorded_count)"
press "Continue where you left off on the web"
expect_shell_opened "the landing" "$before"
echo "PASS: an address typed on the home sheet opens, and Browse then continues there at once"

installation_id="$(/usr/bin/python3 - "$backend_data/backend.sqlite3" <<'PY'
import sqlite3, sys
database = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
rows = database.execute("SELECT installation_id FROM devices WHERE can_host = 1 AND revoked_at IS NULL"
                        " AND retired_at IS NULL").fetchall()
print(rows[0][0] if len(rows) == 1 else "")
PY
)"
[[ -n $installation_id ]] || fail "the backend's device records hold no one device that can host"
landing_open() {
  landing_reply
  [[ $(json_field "$device_reply" 'v["state"]') == open ]] &&
    [[ $(json_field "$device_reply" 'v["url"]') == "${dev_link%/}"?(/) ]] &&
    [[ $(json_field "$device_reply" 'v["hostId"]') == "$installation_id" ]]
}
wait_for_device 30 "the second device does not open the account's landing" landing_open
echo "PASS: the second device opens the account's landing $dev_link served by $installation_id"

# 3. Home, a dial from the second device, opened and removed.
press "Browse and Dials"
address_field_shown() { shown "'Enter a web address'"; }
wait_for 10 "Home did not show the home page" address_field_shown
dial="http://127.0.0.1:$dev_port/docs"
device "pin $dial Docs"
dial_id="${device_reply#ok }"
tile_shown() { shown "'Docs'"; }
wait_for 90 "the second device's dial never showed on the home page" tile_shown
sleep 0.5
snap home-dial
tile_box="$(read_window extents-of-name Docs | head -1)"
[[ -n $tile_box ]] || tile_box="$(read_window extents-of-button Docs)"
[[ -n $tile_box ]] || fail_with_tree "the dial has no place on screen"
colours_of "$screens/home-dial.png" "$tile_box"
((colours > 3)) || fail "the dial's tile is not painted: $colours colours in $tile_box"
echo "PASS: the second device's dial shows as a painted tile"
before="$(recorded_count)"
click_box "the dial" "$tile_box"
expect_shell_opened "the dial" "$before"
press "Browse and Dials"
wait_for 10 "Home did not show the home page again" tile_shown
tile_box="$(read_window extents-of-name Docs | head -1)"
[[ -n $tile_box ]] || tile_box="$(read_window extents-of-button Docs)"
read -r tx ty tw th <<<"$tile_box"
click_in_window "$tx" "$ty" "$tw" "$th" 3
remove_offered() { shown "'Remove from dials'"; }
wait_for 10 "a right click on the dial offers no \"Remove from dials\"" remove_offered
press "Remove from dials"
tile_gone() { ! tile_shown; }
wait_for 20 "the removed dial still shows" tile_gone
tombstone() {
  device pins
  /usr/bin/python3 -c 'import json, sys; rows = json.loads(sys.argv[1]); sys.exit(0 if any(r["id"] == sys.argv[2] and r["deleted"] for r in rows) else 1)' \
    "$device_reply" "$dial_id"
}
wait_for_device 30 "the second device never saw the dial's tombstone" tombstone
echo "PASS: the dial opens through this computer, and \"Remove from dials\" reaches the other device as a tombstone"

# 4. Closed from home, then address sync off.
press "Close browser"
wait_for 10 "Browse does not offer the sheet after closing from home" browse_says "Open Browse and Dials"
press "Open Browse and Dials"
address_field_shown() { shown "'Enter a web address'"; }
wait_for 20 "Browse did not show the sheet" address_field_shown
sync_on="Web address sync is on and end-to-end encrypted across your devices. Select to keep this website only here."
sync_off="Web address sync is off, so this website stays on this device. Select to sync across your devices."
# Home left the empty landing, which reached the account too.
landing_empty() {
  landing_reply
  [[ $(json_field "$device_reply" 'v["state"]') == open && $(json_field "$device_reply" 'v["url"]') == None ]]
}
wait_for_device 30 "the account never got the empty landing Home left" landing_empty
landing_version="$(json_field "$device_reply" 'v["version"]')"
wait_for 10 "the sheet has no address sync button that is on" browse_says "$sync_on"
press "$sync_on"
wait_for 10 "the sync button does not say that sync is off" browse_says "$sync_off"
click_named "Enter a web address" || fail_with_tree "no address field"
xdotool type --delay 15 "127.0.0.1:$dev_port/docs/"
xdotool key Return
before="$(recorded_count)"
expect_shell_opened "the address typed with sync off" "$((before - 1))"
sleep 3
landing_reply
[[ $(json_field "$device_reply" 'v["version"]') == "$landing_version" ]] ||
  fail "the account's landing changed with sync off: $device_reply"
echo "PASS: with address sync off an opened address stays on this device"

device quit
[[ -z ${VESSA_KEPT_SCREENS:-} ]] || keep_screens
stop_runner "$runner_pid"
