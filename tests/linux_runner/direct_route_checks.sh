# shellcheck shell=bash
# alpha's checks of the direct route, sourced by account_machine_role.sh once
# beta's session is listed: beta's SSH port is closed to the network, so
# alpha reaches beta through beta's listener on its public address; then
# Profile > Devices on alpha: the direct-connection status of this computer,
# blocked once the backend can no longer reach alpha's listener, the help
# with the probe's result, a re-check once it can again, and an external
# address saved for the account's other devices.

gua_prefix="$VESSA_SCENE_GUA_PREFIX"

text_of() { read_window text-of-id "$1"; }
reads_id() { [[ $(text_of "$1") == *"$2"* ]]; }
# click_entry <name>: a click into the shown text field of that name.
click_entry() {
  local place x y width height
  place="$(read_window tree | grep -P "^(text|entry|password text)\t'$1'\t" | head -1 | cut -f3)"
  [[ -n $place ]] || return 1
  read -r x y width height <<<"$place"
  click_in_window "$x" "$y" "$width" "$height"
}

wait_context=bar_now wait_for 90 "the app bar does not read [via Direct]" \
  tag_reads "[via Direct]"
expect_painted "[via Direct]" "the app bar's route tag"
echo "PASS: the app bar says beta is reached directly"

# The login reached beta's sshd from beta itself, through its listener, with
# alpha's device key.
preferences="$XDG_DATA_HOME/vessalink/preferences.json"
[[ -f $preferences ]] || fail "alpha keeps no preferences file at $preferences"
alpha_key="$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["device_public_key_v1"])' \
  "$preferences")" || fail "alpha's preferences hold no device key"
alpha_fingerprint="$(ssh-keygen -lf - <<<"$alpha_key" | cut -d' ' -f2)"
# Fingerprints hold "+" and "/": matched as fixed text.
alpha_logins() { grep -F "Accepted publickey for " "$sshd_log" | grep -F " ssh2: ED25519 $alpha_fingerprint"; }
through_listener() { alpha_logins | grep -qF " from 127.0.0.1 port "; }
wait_for 20 "beta's sshd saw no login with alpha's key ($alpha_fingerprint) from 127.0.0.1 ($(grep Accepted "$sshd_log" | tail -3 | tr '\n' '|'))" \
  through_listener
if alpha_logins | grep -vqF " from 127.0.0.1 port "; then
  fail "alpha's key logged in to beta's sshd from the network, past the closed port"
fi
echo "PASS: alpha's login reached beta's sshd through beta's own listener"

# Profile > Devices, this computer's card.
click_button "Profile" || fail_with_tree "no Profile in the rail"
wait_for 20 "Profile opened no settings" shown "^push button\t'Appearance'\t"
click_id profile-section-devices || fail_with_tree "no devices card"
wait_for 30 "no device card for this computer" shown "\t'alpha"
click_named "alpha" || fail_with_tree "this computer's card cannot be clicked"
wait_for 90 "this computer's card does not say \"Direct connection verified\" (it says \"$(text_of device-direct-connection-text)\")" \
  reads_id device-direct-connection-text "Direct connection verified"
expect_painted "Direct connection verified" "this computer's direct-connection status"
snap direct-verified
echo "PASS: this computer's card says its direct connection is verified"

if shown "^push button\t'How to open'\t"; then
  fail_with_tree "a verified direct connection offers \"How to open\""
fi

# The backend can no longer reach alpha's listener, as a router that closed
# its port; a second public address on alpha's link is a network change,
# and both addresses are probed.
scene_drop_to "$VESSA_SCENE_PREFIX-cloud" "$gua_prefix::/64" "$listener_port"
scene_add_gua alpha "$gua_prefix::21"
wait_for 90 "with the port closed the card does not say \"Your router blocks direct connections\" (it says \"$(text_of device-direct-connection-text)\")" \
  reads_id device-direct-connection-text "Your router blocks direct connections"
expect_painted "Your router blocks direct connections" "this computer's direct-connection status"
echo "PASS: once the port is closed to the internet the card says the router blocks direct connections"

click_id device-direct-connection-help || fail_with_tree "the blocked status has no \"How to open\""
result_line() { read_window text-with "from the internet and the connection $1"; }
result_shown() { [[ -n $(result_line "$1") ]]; }
wait_for 20 "the help shows no probe that timed out" result_shown "timed out."
line="$(result_line "timed out.")"
[[ $line == "We tested "*"$gua_prefix::"*" from the internet and the connection timed out." ]] ||
  fail "the help's result line names no address of alpha: \"$line\""
expect_painted "$line" "the help's result line"
id_painted direct-connection-help "the direct-connection help"
snap direct-help
echo "PASS: How to open says: $line"

# The port open again, "Re-check now" finds it so.
scene_heal "$VESSA_SCENE_PREFIX-cloud"
click_id direct-connection-recheck || fail_with_tree "the help has no \"Re-check now\""
wait_for 60 "the re-check does not say the connection worked" result_shown "worked."
line="$(result_line "worked.")"
expect_painted "$line" "the re-checked result line"
echo "PASS: Re-check now says: $line"
xdotool key --window "$window" Escape
wait_for 20 "after the re-check the card does not say \"Direct connection verified\" (it says \"$(text_of device-direct-connection-text)\")" \
  reads_id device-direct-connection-text "Direct connection verified"
echo "PASS: after the re-check the card says the direct connection is verified again"

# External addresses: one added here is saved for the account's devices.
# The card is built again as the presence changes its endpoints: a click
# that lands while it is rebuilt opens nothing, so it is given three tries.
sheet_open() { shown "\t'Add address'\t"; }
for _ in 1 2 3; do
  click_id device-reachable-endpoints || fail_with_tree "this computer's card has no External addresses"
  for _ in $(seq 25); do
    sheet_open && break 2
    sleep 0.4
  done
done
sheet_open || fail_with_tree "the external addresses sheet did not open"
id_painted reachable-endpoints-sheet "the external addresses sheet"
click_button "Add address" || fail_with_tree "no Add address"
wait_for 20 "no address form" shown "\t'Port'\t"
click_entry "Address" || fail_with_tree "the form has no Address field"
xdotool type --delay 20 "alpha.example.net"
click_entry "Port" || fail_with_tree "the form has no Port field"
xdotool type --delay 20 "50011"
click_id reachable-endpoint-save || fail_with_tree "the form has no Save"
wait_for 30 "no \"External addresses saved.\"" shown "External addresses saved\\."
expect_painted "External addresses saved." "the saved notice"
snap external-addresses-saved
published() {
  /usr/bin/python3 - "$backend_data/backend.sqlite3" <<'PY'
import sqlite3, sys
database = sqlite3.connect(f"file:{sys.argv[1]}?mode=ro", uri=True)
rows = database.execute("SELECT reachable_endpoints FROM devices WHERE revoked_at IS NULL").fetchall()
sys.exit(0 if any(row[0] and "alpha.example.net" in row[0] for row in rows) else 1)
PY
}
wait_for 20 "the account's device list does not hold alpha.example.net" published
echo "PASS: an external address added in Profile > Devices is in the account's device list"
# The sheets as painted, kept beside the test output for a look.
keep_screens
