#!/usr/bin/env bash
# A signed-in user reaches another computer by SSH on the real program, from
# the settings: rail -> Profile -> Devices -> "Add SSH host" with address,
# user, port and password; the host's projects and sessions from the rail;
# the key instead of the password; a wrong password read in the connection
# diagnostics; the host deleted; and another computer of the account removed
# with the mailed code. The host is a private sshd on 127.0.0.1 with a system
# user of its own, so the check needs root (SKIP otherwise). After each step
# both panes are drawn, not only present in the widget tree.
set -euo pipefail

binary="$1"
probe="$2"
a11y_probe="$(dirname "${BASH_SOURCE[0]}")/a11y_probe.py"
window_probe="$(dirname "${BASH_SOURCE[0]}")/main_window_probe.py"
# shellcheck source=display_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/display_session.sh"

require_tool xdotool
require_tool sqlite3
require_tool tmux
require_accessibility_bindings
/usr/bin/python3 -c 'import gi; gi.require_version("Secret", "1")' 2>/dev/null || {
  echo "SKIP: the keyring bindings for python3 are not installed" >&2
  exit "$skip_status"
}
if [[ $(id -u) -ne 0 ]] || ! command -v useradd >/dev/null || ! command -v chpasswd >/dev/null ||
  [[ ! -x /usr/sbin/sshd ]]; then
  echo "SKIP: a system user with a password and an sshd to log in to need root" >&2
  exit "$skip_status"
fi
on_private_bus "${BASH_SOURCE[0]}" "$@"
start_xvfb
start_window_manager
start_accessibility

# shellcheck source=sign_in_steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/sign_in_steps.sh"
# shellcheck source=manual_host_steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/manual_host_steps.sh"
start_keyring "settings-hosts-test"
export SHELL=/bin/sh TMUX_TMPDIR="$work/tmux"
unset TMUX CLAUDE_CONFIG_DIR CODEX_HOME
mkdir -p "$TMUX_TMPDIR"

# The computer to add: a private sshd on loopback that takes a password or a
# key, and a system user whose password's blanks are part of it. The user's
# home holds a project with one recorded Claude session.
password="  Correct horse 42  "
trap 'stop_host; stop_backend; cleanup' EXIT
make_host_user "$password"
prompt="Tidy the release notes for the spring build"
record_host_session proj "$prompt"
start_host_sshd

email="settings.hosts@example.com"
launch_runner app
window="$(main_window)"
# Another computer of the same account, reported to the backend as that
# computer would before this one signs in.
studio_id="$(/usr/bin/python3 - "$VESSA_BACKEND_PORT" "$backend_data" "$email" <<'PY'
import json, re, sys, time, urllib.request, uuid
port, data, email = sys.argv[1:4]
base = "http://127.0.0.1:%s" % port
key = open(data + "/publishable-key").read().split("\n")[0]
def call(path, body, token=None):
    headers = {"Content-Type": "application/json", "apikey": key}
    if token: headers["Authorization"] = "Bearer " + token
    request = urllib.request.Request(base + path, json.dumps(body).encode(), headers, method="POST")
    with urllib.request.urlopen(request) as answer:
        text = answer.read()
        return json.loads(text) if text else None
def mails():
    try:
        return open(data + "/outbox.txt", encoding="utf-8").read()
    except FileNotFoundError:
        return ""
before = len(mails())
call("/auth/v1/otp", {"email": email, "create_user": True})
code = None
for _ in range(100):
    found = re.findall(r"\b\d{6}\b", mails()[before:])
    if found:
        code = found[-1]
        break
    time.sleep(0.1)
session = call("/auth/v1/verify", {"type": "email", "email": email, "token": code})
studio = str(uuid.uuid4())
call("/rest/v1/rpc/report_device", {"device_installation_id": studio, "device_name": "Studio",
                                     "device_platform": "linux", "device_can_host": True}, session["access_token"])
print(studio)
PY
)" || fail "could not report a second computer to the backend"
"$a11y_probe" wait-text "Sign in to Vessa Link" 60000 || fail "no sign-in form"
sign_in_with_code "$window" "$email"
"$a11y_probe" wait-text "Select a project" 60000 || fail "signed in, but the frame does not ask for a project"

# Both panes hold drawn cards and text, not an empty surface.
panes_drawn() {
  mkdir -p "$screens"
  local pane box count
  "$probe" shot "$window" "$screens/$1.png" || fail "could not take the window's image"
  for pane in profile-pane profile-detail-pane; do
    box="$(read_window extents-of-id "$pane" | head -1)"
    [[ -n $box ]] || fail_with_tree "$1: no $pane is shown"
    # shellcheck disable=SC2086
    count="$("$probe" colours "$screens/$1.png" $box)" || fail "cannot count the colours of $pane ($box)"
    ((count > 20)) || fail "$1: $pane ($box) holds only $count colours: it is not drawn"
  done
}
# open_host_form: the saved host's card opens the form in place of the list.
open_host_form() {
  click_id "host-card-$host_id" "the devices section"
  "$a11y_probe" wait-text "Edit 127.0.0.1" 20000 || fail_with_tree "the host card opened no form"
}

xdotool windowfocus --sync "$window" 2>/dev/null || true

# Added by address, user, port and password.
open_devices
"$a11y_probe" wait-text "Manual SSH hosts" 30000 || fail_with_tree "the devices section has no manual SSH hosts"
panes_drawn 1-devices
# The heading's info button opens the guide to how connections work.
click_button "Learn how connections work" "the devices heading"
"$a11y_probe" wait-dialog "How connections work" 20000 >/dev/null || fail_with_tree "the info button opened no guide"
expect_painted "How connections work" "the guide's title"
click_button "Got it" "the guide"
guide_closed() { ! "$a11y_probe" wait-dialog "How connections work" 500 >/dev/null 2>&1; }
wait_until 20 "Got it did not close the guide" guide_closed
fill_host_form "$password"
panes_drawn 2-new-host-form
save_form

card_text="$ssh_user@127.0.0.1:$ssh_port"
"$a11y_probe" wait-text "$card_text" 30000 || fail_with_tree "no host card reads $card_text after Save"
expect_painted "$card_text" "the saved host's card"
panes_drawn 3-host-card

# The host as stored, and its secret where it belongs only.
data="$XDG_DATA_HOME/vessalink"
host_id="$(sqlite3 "$data/vessalink.sqlite" "SELECT id FROM ssh_hosts WHERE address = '127.0.0.1' AND port = $ssh_port;")"
[[ $host_id =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] ||
  fail "the saved host's id is no random UUID: \"$host_id\""
stored_secret() {
  /usr/bin/python3 - "host_key_$host_id" <<'PY'
import sys
import gi
gi.require_version("Secret", "1")
from gi.repository import Secret
schema = Secret.Schema.new("com.vessalink.VessaLink.Secret", Secret.SchemaFlags.NONE,
                           {"key": Secret.SchemaAttributeType.STRING})
value = Secret.password_lookup_sync(schema, {"key": sys.argv[1]}, None)
sys.stdout.write("<none>" if value is None else "[" + value + "]")
PY
}
stored="$(stored_secret)"
[[ $stored == "[$password]" ]] || fail "the keyring holds $stored under host_key_$host_id, not the password as typed"
for file in "$data"/vessalink.sqlite* "$data"/preferences.json "$XDG_CONFIG_HOME"/* "$work/app.log"; do
  [[ -f $file ]] || continue
  if grep -qF "Correct horse" "$file"; then fail "$file holds the password"; fi
done
echo "PASS: a host added by address, user, port and password is listed, its password only in the keyring"

# Its project, from the rail: the host's chip, the folder picker at the
# user's home, the project folder; the project's session list holds the
# recorded session.
add_project_from_rail proj
(($(logins password) >= 1)) || fail "sshd saw no password login of $ssh_user"
open_in_rail proj
wait_until 60 "the project's session list does not show its session" shows_text "$prompt"
echo "PASS: the host's project is added from the rail and lists its session"

# A tmux session of the host's user in the project's folder: its row opens
# a terminal on it over SSH, and what is typed there runs in that pane.
# The user's own tmux server, as an SSH login reaches it.
as_host_user() { su -s /bin/sh "$ssh_user" -c "unset TMUX TMUX_TMPDIR; $1"; }
as_host_user "cd ~/proj && tmux new-session -d -s remote -x 200 -y 50" || fail "could not start tmux on the host"
remote_row() {
  awk -F'\t' '$1 == "push button" && index($2, "\047remote,") == 1 { print $3; exit }' <<<"$(read_window tree)"
}
wait_until 60 "the project's session list does not show \"remote\"" remote_row
remote_clients() { as_host_user "tmux list-clients -t '=remote'" 2>/dev/null | wc -l; }
remote_attached() { (($(remote_clients) == 1)); }
# The list may still be settling under a first click.
for _ in 1 2 3; do
  read -r rx ry rw rh <<<"$(remote_row)"
  xdotool mousemove --window "$window" $((rx + rw / 2)) $((ry + rh / 2))
  sleep 0.2
  xdotool click 1
  for _ in $(seq 50); do
    remote_attached && break 2
    sleep 0.2
  done
done
remote_attached || fail_with_tree "clicking \"remote\" attached no client over SSH"
terminal_box="$(awk -F'\t' '$1 == "terminal" { print $3; exit }' <<<"$(read_window tree)")"
[[ -n $terminal_box ]] || fail_with_tree "the detail shows no terminal for \"remote\""
read -r tx ty tw th <<<"$terminal_box"
xdotool mousemove --window "$window" $((tx + tw / 2)) $((ty + th / 2)) click 1
xdotool type --delay 15 "echo via-ssh"
xdotool key Return
pane_answers() { as_host_user "tmux capture-pane -p -t '=remote:'" | grep -qx "via-ssh"; }
wait_until 20 "what was typed did not run in the host's pane" pane_answers
echo "PASS: the host's tmux session opens in a terminal over SSH and runs what is typed"

# The key instead of the password: the next login is by key.
open_devices
open_host_form
click_id host-form-advanced "the form"
click_button "SSH key" "the authentication choice"
# Pasted, as a user brings a key: the clipboard is held by a small GTK
# program until the paste took it.
/usr/bin/python3 - "$work/user_key" <<'PY' &
import sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk
Gtk.init_check(sys.argv)
Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_text(open(sys.argv[1]).read(), -1)
GLib.timeout_add_seconds(30, Gtk.main_quit)
Gtk.main()
PY
clipboard_pid=$!
started_pids+=("$clipboard_pid")
key_on_clipboard() { [[ $(read_window clipboard) == "$(cat "$work/user_key")" ]]; }
wait_until 10 "the key did not reach the clipboard" key_on_clipboard
click_id host-form-key "the key field"
xdotool key ctrl+v
kill "$clipboard_pid" 2>/dev/null || true
key_logins_before="$(logins publickey)"
save_form
open_in_rail proj
more_key_logins() { (($(logins publickey) > key_logins_before)); }
wait_until 60 "sshd saw no key login after the key was saved" more_key_logins
echo "PASS: after the key is saved the host logs in with it"

# A wrong password: the connection log shows the failure, and Copy puts it
# on the clipboard.
open_devices
open_host_form
click_id host-form-advanced "the form"
click_button "Password" "the authentication choice"
type_into host-form-secret "not the password" "the password field"
save_form
open_in_rail proj
sleep 5
open_devices
click_id connection-diagnostics "the devices section"
"$a11y_probe" wait-dialog "Connection diagnostics" 20000 >/dev/null || fail_with_tree "the diagnostics sheet did not open"
wait_until 60 "the diagnostics list no failed connection" shows_text "error=SSHAuthFailError"
# The sheet may still be sliding in: the click is tried again until it lands.
copied_failure() {
  click_button "Copy" "the diagnostics sheet"
  sleep 0.5
  grep -q "stage=fail" <<<"$(read_window clipboard)"
}
wait_until 20 "Copy put no failed stage on the clipboard" copied_failure
xdotool key Escape
echo "PASS: a wrong password shows as a failed connection in the diagnostics, and Copy copies it"

# Deleted: card and project go, and the host is not dialled again.
open_host_form
click_button "Delete" "the operation bar"
"$a11y_probe" wait-dialog 'Delete host "127.0.0.1"?' 20000 >/dev/null || fail_with_tree "Delete asked nothing"
click_button "Delete" "the delete dialog"
wait_until 30 "the host's card stays after Delete" gone "host-card-$host_id"
not_in_rail() { ! in_rail "$1"; }
wait_until 30 "the host's project stays in the rail" not_in_rail proj
attempts_after_delete="$(grep -c "Connection from 127.0.0.1" "$work/sshd.log" || true)"
sleep 10
[[ $(grep -c "Connection from 127.0.0.1" "$work/sshd.log" || true) == "$attempts_after_delete" ]] ||
  fail "the deleted host was dialled again"
[[ $(stored_secret) == "<none>" ]] || fail "the deleted host's secret stays in the keyring"
panes_drawn 4-host-deleted
echo "PASS: a deleted host's card, project and secret are gone and it is not dialled again"

# Another computer of the account: its card, "Manage device", "Remove this
# computer" and the mailed code.
open_devices
card="device-card-$studio_id"
shown_id() { [[ -n $(read_window extents-of-id "$1") ]]; }
wait_until 60 "the account's second computer has no card" shown_id "$card"
click_id "$card" "the devices section"
click_button "Open actions for Studio" "the operation bar"
mails_before="$(grep -c "^To: $email\$" "$backend_data/outbox.txt")"
click_button "Remove this computer" "the device menu"
"$a11y_probe" wait-dialog "Remove Studio" 20000 >/dev/null || fail_with_tree "no dialog to remove Studio"
mailed_again() { (($(grep -c "^To: $email\$" "$backend_data/outbox.txt") > mails_before)); }
wait_until 30 "no removal code was mailed" mailed_again
xdotool type --delay 15 "$(newest_code_for "$email")"
xdotool key Return
"$a11y_probe" wait-text "Computer removed." 30000 || fail_with_tree "removing Studio did not say it is removed"
wait_until 30 "Studio's card stays after it was removed" gone "$card"
panes_drawn 5-computer-removed
echo "PASS: another computer of the account is removed with the mailed code"

stop_runner "$runner_pid"
