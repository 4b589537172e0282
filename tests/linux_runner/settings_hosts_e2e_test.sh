#!/usr/bin/env bash
# A signed-in user adds a computer by hand on the real program: rail ->
# Profile -> Devices -> "Add SSH host", the address and a user name, and
# under Advanced the port and a password, then Save in the operation bar.
# The host's card reads "<user>@127.0.0.1:<port>"; the password is in the
# keyring under host_key_<id>, and neither the database, the preference files
# nor the program's log hold it. The host is a private sshd on 127.0.0.1 with
# a system user of its own (made only when the check runs as root), and the
# stored password logs in there. Both panes are drawn, not only present in
# the widget tree.
set -euo pipefail

binary="$1"
probe="$2"
a11y_probe="$(dirname "${BASH_SOURCE[0]}")/a11y_probe.py"
window_probe="$(dirname "${BASH_SOURCE[0]}")/main_window_probe.py"
# shellcheck source=display_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/display_session.sh"

require_tool xdotool
require_tool sqlite3
require_accessibility_bindings
/usr/bin/python3 -c 'import gi; gi.require_version("Secret", "1")' 2>/dev/null || {
  echo "SKIP: the keyring bindings for python3 are not installed" >&2
  exit "$skip_status"
}
on_private_bus "${BASH_SOURCE[0]}" "$@"
start_xvfb
start_window_manager
start_accessibility

# shellcheck source=sign_in_steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/sign_in_steps.sh"
start_keyring "settings-hosts-test"

# The computer to add: a private sshd on loopback, and a system user with a
# password whose blanks are part of it. Without root there is no such user:
# the form is filled with the user running the check and the login is left out.
password="  Correct horse 42  "
ssh_port="$(free_port)"
ssh_user="$(id -un)"
made_user=""
sshd_pid=""
stop_host() {
  if [[ -n $sshd_pid ]]; then kill "$sshd_pid" 2>/dev/null || true; fi
  if [[ -n $made_user ]]; then userdel -r -f "$made_user" >/dev/null 2>&1 || true; fi
}
trap 'stop_host; stop_backend; cleanup' EXIT
if [[ $(id -u) -eq 0 ]] && command -v useradd >/dev/null && command -v chpasswd >/dev/null && [[ -x /usr/sbin/sshd ]]; then
  ssh_user="vessahost$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')"
  useradd -m -s /bin/sh "$ssh_user" || fail "could not make the user $ssh_user"
  made_user="$ssh_user"
  printf '%s:%s\n' "$ssh_user" "$password" | chpasswd || fail "could not set the password of $ssh_user"
  mkdir -p /run/sshd "$work/sshd"
  ssh-keygen -q -t ed25519 -N '' -f "$work/sshd/host_key"
  cat >"$work/sshd/config" <<EOF
ListenAddress 127.0.0.1:$ssh_port
HostKey $work/sshd/host_key
PidFile none
UsePAM no
PasswordAuthentication yes
PubkeyAuthentication no
KbdInteractiveAuthentication no
LogLevel VERBOSE
EOF
  /usr/sbin/sshd -D -f "$work/sshd/config" -E "$work/sshd.log" &
  sshd_pid=$!
  started_pids+=("$sshd_pid")
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$ssh_port") 2>/dev/null && break
    sleep 0.1
  done
else
  echo "SKIP (part): not root, so no system user with a password to log in as" >&2
fi

launch_runner app
window="$(main_window)"
"$a11y_probe" wait-text "Sign in to Vessa Link" 60000 || fail "no sign-in form"
sign_in_with_code "$window" "settings.hosts@example.com"
"$a11y_probe" wait-text "Select a project" 60000 || fail "signed in, but the frame does not ask for a project"

read_window() { "$window_probe" "$@" 2>/dev/null || true; }
fail_with_tree() {
  echo "--- shown widgets ---" >&2
  read_window tree >&2
  fail "$@"
}
# click_at <x> <y> <w> <h>: a pointer click in the middle of that window rectangle.
click_at() {
  xdotool mousemove --window "$window" $(($1 + $3 / 2)) $(($2 + $4 / 2)) click 1
}
click_id() {
  local box
  for _ in $(seq 100); do
    box="$(read_window extents-of-id "$1" | head -1)"
    [[ -n $box ]] && break
    sleep 0.2
  done
  [[ -n $box ]] || fail_with_tree "$2: no widget $1 is shown"
  # shellcheck disable=SC2086
  click_at $box
}
click_button() {
  local box
  for _ in $(seq 100); do
    box="$(read_window extents-of-button "$1")"
    [[ -n $box ]] && break
    sleep 0.2
  done
  [[ -n $box ]] || fail_with_tree "$2: no button \"$1\" is shown"
  # shellcheck disable=SC2086
  click_at $box
}
type_into() {
  click_id "$1" "$3"
  xdotool key ctrl+a
  xdotool type --delay 15 -- "$2"
}

xdotool windowfocus --sync "$window" 2>/dev/null || true
click_button "Profile" "the rail"
click_id profile-section-devices "the settings pane"
"$a11y_probe" wait-text "Manual SSH hosts" 30000 || fail_with_tree "the devices section has no manual SSH hosts"
click_id add-ssh-host "the devices section"
"$a11y_probe" wait-text "New SSH host" 20000 || fail_with_tree "Add SSH host opened no form"
snap 1-new-host-form
type_into host-form-address "127.0.0.1" "the address field"
type_into host-form-username "$ssh_user" "the user field"
click_id host-form-advanced "the form"
type_into host-form-port "$ssh_port" "the port field"
click_button "Password" "the authentication choice"
"$a11y_probe" wait-text "Leave blank to keep your current password." 20000 || fail_with_tree "choosing Password shows no password field"
type_into host-form-secret "$password" "the password field"
click_button "Save" "the operation bar"

card_text="$ssh_user@127.0.0.1:$ssh_port"
"$a11y_probe" wait-text "$card_text" 30000 || fail_with_tree "no host card reads $card_text after Save"
expect_painted "$card_text" "the saved host's card"
snap 2-host-card

# The host as stored, and its secret where it belongs only.
data="$XDG_DATA_HOME/vessalink"
host_id="$(sqlite3 "$data/vessalink.sqlite" "SELECT id FROM ssh_hosts WHERE address = '127.0.0.1' AND port = $ssh_port;")"
[[ $host_id =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] ||
  fail "the saved host's id is no random UUID: \"$host_id\""
stored="$(/usr/bin/python3 - "host_key_$host_id" <<'PY'
import sys
import gi
gi.require_version("Secret", "1")
from gi.repository import Secret
schema = Secret.Schema.new("com.vessalink.VessaLink.Secret", Secret.SchemaFlags.NONE,
                           {"key": Secret.SchemaAttributeType.STRING})
value = Secret.password_lookup_sync(schema, {"key": sys.argv[1]}, None)
sys.stdout.write("<none>" if value is None else "[" + value + "]")
PY
)"
[[ $stored == "[$password]" ]] || fail "the keyring holds $stored under host_key_$host_id, not the password as typed"
for file in "$data"/vessalink.sqlite* "$data"/preferences.json "$XDG_CONFIG_HOME"/* "$work/app.log"; do
  [[ -f $file ]] || continue
  if grep -qF "Correct horse" "$file"; then fail "$file holds the password"; fi
done

# The window's pixels: both panes hold the drawn cards, not a blank surface.
"$probe" shot "$window" "$screens/window.png" || fail "could not take the window's image"
for pane in profile-pane profile-detail-pane; do
  box="$(read_window extents-of-id "$pane" | head -1)"
  [[ -n $box ]] || fail_with_tree "no $pane is shown"
  # shellcheck disable=SC2086
  count="$("$probe" colours "$screens/window.png" $box)" || fail "cannot count the colours of $pane ($box)"
  ((count > 20)) || fail "$pane ($box) holds only $count colours: it is not drawn"
done

if [[ -n $made_user ]]; then
  # The stored password, as the keyring gives it, logs in to the host.
  printf '#!/bin/sh\nprintf "%%s\\n" "$VESSA_HOST_PASSWORD"\n' >"$work/askpass"
  chmod 700 "$work/askpass"
  who="$(VESSA_HOST_PASSWORD="${stored:1:${#stored}-2}" SSH_ASKPASS="$work/askpass" SSH_ASKPASS_REQUIRE=force \
    setsid ssh -p "$ssh_port" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o PubkeyAuthentication=no \
    -o NumberOfPasswordPrompts=1 "$ssh_user@127.0.0.1" id -un </dev/null 2>"$work/ssh.log" || true)"
  [[ $who == "$ssh_user" ]] || fail "the stored password does not log in as $ssh_user (got \"$who\")"
fi

stop_runner "$runner_pid"
echo "PASS: a host added by address, user, port and password is listed, its password only in the keyring"
