#!/usr/bin/env bash
# Telemetry of another device forwarded through this computer, in the scene
# of the main window check with openbox on the display, its user a beta
# tester who allowed connection diagnostics:
# 1. Proceed on the sheet with the switch on: the backend's choice row of
#    this computer reads "allow".
# 2. The program installed its bridge command and its inbox, both private,
#    in its home.
# 3. An sshd on 127.0.0.1 gives its sessions the program's home; the other
#    device (telemetry_forward_client) signs in as the same user, registers
#    its own key, logs in with it and is offered the route by the program's
#    hello.
# 4. Its signed "allow" is forwarded; a changed signature is refused as an
#    invalid envelope, eleven reports as a batch too large.
# 5. The backend holds the device's choice as uploaded through this computer.
# 6. This computer's device record carries its connection health.
# Arguments: <runner> <x11 probe> <transcripts folder> <client>.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
client_binary="$4"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
require_tool /usr/sbin/sshd
require_tool ssh-keygen
start_window_manager
start_test_backend

backend_url="http://127.0.0.1:$VESSA_BACKEND_PORT"
beta_email="forward.tester@example.com"
client_installation="$(/usr/bin/python3 -c 'import uuid; print(uuid.uuid4())')"

before_sign_in_code() { mark_beta_tester "$1"; }
# backend_read <query> <arguments...>: what an operator reads in the
# backend's file, one row a line, columns by tabs.
backend_read() {
  /usr/bin/python3 - "$backend_data/backend.sqlite3" "$@" <<'PY'
import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True, timeout=5)
for row in db.execute(sys.argv[2], sys.argv[3:]).fetchall():
    print("\t".join("" if value is None else str(value) for value in row))
PY
}
choice_of() {
  backend_read "SELECT c.choice FROM telemetry_choices c JOIN users u ON u.id = c.user_id
                WHERE u.email = ? AND c.installation_id = ?" "$beta_email" "$1"
}
# This computer's installations at the backend, other than the client's.
program_installations() {
  backend_read "SELECT d.installation_id FROM devices d JOIN users u ON u.id = d.user_id
                WHERE u.email = ? AND d.installation_id != ?" "$beta_email" "$client_installation"
}
sheet_shown() { shown "\t'Help improve connections'\t"; }

# 1. The user allows connection diagnostics on the sheet.
scene_email="$beta_email" general_holder=- enter_general
wait_for 60 "no sheet \"Help improve connections\" over the frame" sheet_shown
wait_for 10 "Proceed does not have the keyboard focus (focus: $(focused_name))" focus_holds "Proceed"
xdotool key --window "$window" Return
program_known() { [[ $(program_installations | wc -l) == 1 ]]; }
wait_for 30 "the backend lists not one device of the user but: $(program_installations | tr '\n' ' ')" program_known
program_installation="$(program_installations)"
program_allows() { [[ $(choice_of "$program_installation") == allow ]]; }
wait_for 120 "the backend's choice row of this computer never read allow ($(choice_of "$program_installation"))" \
  program_allows
echo "PASS: Proceed records allow for this computer ($program_installation) at the backend"

# 2. The bridge command and the inbox, private to the program's user.
mode_of() { stat -c '%a %F' "$1" 2>/dev/null || true; }
bridge="$HOME/.vessalink/telemetry-forward-v1"
inbox="$HOME/.vessalink/telemetry-inbox-v1"
installed() { [[ $(mode_of "$bridge") == "700 regular file" && $(mode_of "$inbox") == "700 directory" ]]; }
wait_for 30 "the bridge reads \"$(mode_of "$bridge")\" and the inbox \"$(mode_of "$inbox")\" in $HOME/.vessalink" installed
[[ $(stat -c %U "$bridge") == "$(id -un)" && $(stat -c %U "$inbox") == "$(id -un)" ]] ||
  fail "the bridge or the inbox is not owned by $(id -un)"
head -1 "$bridge" | grep -q python3 || fail "the bridge command is no python3 program: $(head -1 "$bridge")"
echo "PASS: the program installed ~/.vessalink/telemetry-forward-v1 (0700) and ~/.vessalink/telemetry-inbox-v1 (0700)"

# 3. An sshd on 127.0.0.1 alone whose sessions get the program's home, and
# only the client's key in its authorized keys.
sshd_folder="$work/sshd"
sshd_port="$(free_port)"
mkdir -p "$sshd_folder" "$sshd_folder/known-hosts" /run/sshd
ssh-keygen -q -t ed25519 -N '' -f "$sshd_folder/host_key" >/dev/null || fail "no host key for sshd"
: >"$sshd_folder/authorized_keys"
{
  printf 'ListenAddress 127.0.0.1:%s\n' "$sshd_port"
  printf 'HostKey %s\nAuthorizedKeysFile %s\n' "$sshd_folder/host_key" "$sshd_folder/authorized_keys"
  printf 'PidFile none\nUsePAM no\nStrictModes no\nUseDNS no\nPermitRootLogin prohibit-password\n'
  printf 'PasswordAuthentication no\nKbdInteractiveAuthentication no\nLogLevel DEBUG1\n'
  # sshd reads only the first SetEnv line.
  printf 'SetEnv SHLVL=1 HOME=%s XDG_CONFIG_HOME=%s XDG_DATA_HOME=%s XDG_CACHE_HOME=%s XDG_STATE_HOME=%s\n' \
    "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
  # sshd starts sessions in the passwd home whatever HOME says.
  printf '%s\n' 'ForceCommand cd "$HOME" || exit 1; if [ -z "${SSH_ORIGINAL_COMMAND+set}" ]; then exec "$SHELL" -l; fi; eval "$SSH_ORIGINAL_COMMAND"'
} >"$sshd_folder/sshd_config"
/usr/sbin/sshd -D -E "$work/sshd.log" -f "$sshd_folder/sshd_config" </dev/null &
started_pids+=("$!")
sshd_listening() { grep -q "Server listening on 127.0.0.1 port $sshd_port" "$work/sshd.log" 2>/dev/null; }
wait_for 10 "sshd did not start" sshd_listening

client_out="$work/client.out"
"$client_binary" "$backend_url" "$(head -n 1 "$backend_data/publishable-key")" "$backend_data/outbox.txt" \
  "$beta_email" "$client_installation" "$program_installation" "$sshd_port" "$(id -un)" \
  "$sshd_folder/authorized_keys" "$sshd_folder/known-hosts" >"$client_out" 2>"$work/client.log" ||
  fail "the client stopped: $(tail -1 "$client_out")"
echo "--- the client said ---"
cat "$client_out"
said() { grep -qxF "$1" "$client_out"; }
line_of() { sed -n "s/^$1 //p" "$client_out" | head -1; }
client_user="$(line_of signed-in)"
[[ -n $client_user ]] || fail "the client did not sign in"
said "hello ok" || fail "the program offered no route to the client (hello: $(line_of hello-reply))"
/usr/bin/python3 - "$(line_of hello-reply)" "$client_user" "$program_installation" <<'PY' ||
import json, sys
reply, user, host = sys.argv[1:4]
hello = json.loads(reply)
assert hello.get("user_id") == user, "user_id %r, not %r" % (hello.get("user_id"), user)
assert hello.get("target_host") == host, "target_host %r, not %r" % (hello.get("target_host"), host)
assert "telemetry_forward" in hello.get("capabilities", []), "capabilities %r" % hello.get("capabilities")
PY
  fail "the program's hello does not name this user and this computer: $(line_of hello-reply)"
echo "PASS: the device logs in over the loopback sshd and the program's hello offers it the route"

# 4. What the program forwards and what it refuses.
said "tampered invalid_envelope" || fail "an envelope with a changed signature was answered: $(line_of tampered)"
said "eleven batch_too_large" || fail "eleven reports in one envelope were answered: $(line_of eleven)"
ack="$(line_of "choice ok")"
[[ -n $ack ]] || fail "the forwarded choice was not acknowledged: $(grep '^choice' "$client_out")"
/usr/bin/python3 - "$ack" "$program_installation" <<'PY' ||
import json, sys
ack, host = json.loads(sys.argv[1]), sys.argv[2]
assert ack.get("choice") == "allow" and ack.get("upload_via") == "host", ack
assert ack.get("forwarder_installation_id") == host, ack
PY
  fail "the acknowledgement does not say the choice came through this computer: $ack"
echo "PASS: the signed choice is acknowledged through this computer; a changed signature and eleven reports are refused"

# 5. The backend's record of the device's choice.
forwarded_record() {
  backend_read "SELECT c.choice, c.record FROM telemetry_choices c JOIN users u ON u.id = c.user_id
                WHERE u.email = ? AND c.installation_id = ?" "$beta_email" "$client_installation"
}
record="$(forwarded_record)"
[[ -n $record ]] || fail "the backend holds no choice of the device"
/usr/bin/python3 - "$record" "$program_installation" <<'PY' ||
import json, sys
choice, record = sys.argv[1].split("\t", 1)
stored, host = json.loads(record), sys.argv[2]
assert choice == "allow", choice
assert stored.get("upload_via") == "host", stored
assert stored.get("forwarder_installation_id") == host, stored
PY
  fail "the backend's row of the device's choice is not marked as forwarded by $program_installation: $record"
[[ $(program_installations) == "$program_installation" ]] ||
  fail "the backend lists other devices besides the client: $(program_installations | tr '\n' ' ')"
echo "PASS: the backend's row of the device's choice reads upload_via host, forwarded by $program_installation"

# 6. The heartbeat of this computer carries its connection health.
setup_state() {
  backend_read "SELECT d.setup_state FROM devices d JOIN users u ON u.id = d.user_id
                WHERE u.email = ? AND d.installation_id = ?" "$beta_email" "$program_installation"
}
loopback_health() {
  /usr/bin/python3 - "$(setup_state)" <<'PY' 2>/dev/null
import json, sys
health = json.loads(sys.argv[1] or "{}").get("connection_health") or {}
if health.get("v") == 1 and health.get("sshd_loopback") in ("ok", "refused", "timeout", "unknown"):
    print(health["sshd_loopback"])
PY
}
health_published() { [[ -n $(loopback_health) ]]; }
wait_for 60 "this computer's device record carries no connection health (setup state: $(setup_state))" health_published
echo "PASS: this computer's device record carries connection health v 1 with sshd_loopback $(loopback_health)"
