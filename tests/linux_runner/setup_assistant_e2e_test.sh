#!/usr/bin/env bash
# A new user's first start, in the scene of the main window check but with
# no finished host setup, stand-ins for sudo and systemctl on PATH, nothing
# listening on port 22 and signed out:
# 1. The setup assistant covers the window: "Step 1 of 5" and "Secure
#    storage" are read, the window's corner is the frame darkened by the
#    backdrop, and the card is drawn (more than 20 colours).
# 2. Continue -> start at login: on writes exactly the autostart entry, off
#    deletes it.
# 3. Continue -> SSH: "Skip for now" shows; "Enable SSH" runs the fixed
#    Debian script through `sudo -n` and says the port does not answer.
# 4. Continue -> tmux: the program put its own tmux under ~/.vessalink/bin
#    and the row reads ready.
# 5. Continue -> sign-in -> "Skip for now": the assistant closes, the
#    preference store holds the completion with the ids that passed, and
#    after a restart no assistant shows.
# 6. Signed in afterwards: this computer's device row at the local backend
#    carries its setup state.
# Arguments: <runner> <x11 probe> <transcripts folder>.
set -euo pipefail

export VESSA_SCENE_SETUP_ASSISTANT=1
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
start_window_manager
(exec 3<>/dev/tcp/127.0.0.1/22) 2>/dev/null && {
  echo "SKIP: an SSH server listens on port 22 here; the check needs it closed" >&2
  exit "$skip_status"
}
grep -qE '^ID(_LIKE)?=.*debian' /etc/os-release || {
  echo "SKIP: the check reads the Debian script from this computer's os-release" >&2
  exit "$skip_status"
}

stubs="$work/stubs"
mkdir -p "$stubs"
for tool in sudo systemctl; do
  printf '#!/bin/sh\n{ for a in "$@"; do printf "%%s\\n" "$a"; done; printf -- "--\\n"; } >>"%s/%s.calls"\nexit 0\n' \
    "$work" "$tool" >"$stubs/$tool"
  chmod 755 "$stubs/$tool"
done
export PATH="$stubs:$PATH"
start_test_backend

screens="$work/screens"
mkdir -p "$screens"
entry="$HOME/.config/autostart/com.vessalink.VessaLink.desktop"
preferences="$XDG_DATA_HOME/vessalink/preferences.json"
says() { shown "\t'$1'\t"; }
step_is() { says "Step $1 of 5"; }
# continue_to <n>: "Continue" until the header reads "Step n of 5".
continue_to() {
  click_button "Continue" || fail_with_tree "no Continue on the way to step $1"
  wait_for 20 "Continue did not lead to step $1" step_is "$1"
}
surface_of() { read_window pixels-in "$@" | sed -n 's/^surface //p'; }
# The window's top-left corner, inside its frame, on the screen.
corner() {
  local origin_x=0 origin_y=0
  eval "$(xwininfo -id "$window" 2>/dev/null |
    sed -nE 's/^ *Absolute upper-left X: *([0-9]+)$/origin_x=\1/p; s/^ *Absolute upper-left Y: *([0-9]+)$/origin_y=\1/p')"
  surface_of $((origin_x + 4)) $((origin_y + 4)) 12 12
}
assistant_gone() { ! step_is 5; }


launch_runner app
window="$(main_window)"
wait_for 60 "a new user saw no setup assistant" step_is 1
wait_for 10 "the first step is not about secure storage" says "Secure storage"
"$probe" shot "$window" "$screens/assistant.png" || fail "could not take the window's image"
card="$(read_window extents-of-id setup-assistant-card | head -1)"
[[ -n $card ]] || fail_with_tree "the assistant shows no card"
# shellcheck disable=SC2086
count="$("$probe" colours "$screens/assistant.png" $card)" || fail "cannot count the colours of the card ($card)"
((count > 20)) || fail "the card ($card) holds only $count colours: it is not drawn"
covered_corner="$(corner)"

continue_to 2
wait_for 10 "step 2 is not about start at login" says "Start at login \\(recommended\\)"
[[ ! -e $entry ]] || fail "an autostart entry was there before the switch"
click_id setup-autostart-switch || fail_with_tree "no start-at-login switch"
wait_for 20 "the switch wrote no autostart entry" test -f "$entry"
expected="$(printf '[Desktop Entry]\nType=Application\nName=Vessa Link\nExec=/usr/bin/vessalink --hidden\nX-GNOME-Autostart-enabled=true\n')"
[[ $(cat "$entry") == "$expected" ]] || fail "the autostart entry reads: $(cat "$entry")"
autostart_on() { ! says "Autostart is not enabled"; }
wait_for 20 "the poll does not read start at login as on" autostart_on
click_id setup-autostart-switch || fail_with_tree "no start-at-login switch"
wait_for 20 "switching off left the autostart entry" test ! -e "$entry"

continue_to 3
wait_for 30 "with nothing on port 22, step 3 offers no \"Skip for now\"" shown "^push button\t'Skip for now'\t"
click_button "Enable SSH" || fail_with_tree "no Enable SSH"
wait_for 30 "Enable SSH said nothing" says "SSH is enabled but is not reachable on localhost port 22."
script="$(sed -n '/^-c$/{n;p}' "$work/sudo.calls")"
[[ $script == "set -eu; PATH=/usr/sbin:/usr/bin:/sbin:/bin; export PATH; if ! command -v sshd >/dev/null 2>&1; then apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends openssh-server; fi; systemctl enable --now ssh; systemctl is-active --quiet ssh" ]] ||
  fail "sudo ran: $(cat "$work/sudo.calls")"
grep -qx -- '-n' "$work/sudo.calls" || fail "sudo was not asked with -n: $(cat "$work/sudo.calls")"
[[ ! -e $work/systemctl.calls ]] || fail "systemd was asked outside systemd: $(cat "$work/systemctl.calls")"

# Failing, the step moves on by "Skip for now".
click_button "Skip for now" || fail_with_tree "no Skip for now on the SSH step"
wait_for 20 "Skip for now did not lead to step 4" step_is 4
wait_for 60 "the tmux row does not read ready" says "Ready — sessions stay alive across disconnects and restarts."
private_tmux="$(dirname "$binary")/data/vessalink_helpers/linux/$(uname -m)/tmux"
if [[ -x $private_tmux ]]; then
  wait_for 30 "the program put no tmux of its own under ~/.vessalink/bin" test -x "$HOME/.vessalink/bin/tmux"
  cmp -s "$private_tmux" "$HOME/.vessalink/bin/tmux" || fail "~/.vessalink/bin/tmux is not the program's own"
else
  echo "no private tmux was built (scripts/build-private-tmux.sh): the row reads ready from the system's tmux"
fi

continue_to 5
click_button "Skip for now" || fail_with_tree "no Skip for now on the sign-in step"
wait_for 20 "Skip for now did not close the assistant" assistant_gone
record="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("host_setup_v1", ""))' "$preferences")"
python3 - "$record" <<'PY' || fail "the preference store holds no completed setup: $record"
import json, sys
record = json.loads(sys.argv[1])
assert record["completedAt"], record
assert "secureStorage" in record["passedCheckIdsAtCompletion"], record
assert "remoteLogin" not in record["passedCheckIdsAtCompletion"], record
PY
uncovered_corner="$(corner)"
python3 - "$covered_corner" "$uncovered_corner" <<'PY' || fail "the corner under the backdrop was $covered_corner, the frame is $uncovered_corner"
import sys
covered, frame = (tuple(int(c[i:i + 2], 16) for i in (0, 2, 4)) for c in sys.argv[1:3])
# Black at 55 % over the frame leaves 45 % of each channel.
assert all(abs(a - b * 0.45) <= 10 for a, b in zip(covered, frame)), (covered, frame)
PY

stop_runner_for_restart "$runner_pid"
launch_runner again
window="$(main_window)"
"$a11y_probe" wait-text "Sign in to Vessa Link" 30000 || fail_with_tree "after a restart the sign-in form did not show"
shown "Step 1 of 5" && fail_with_tree "the assistant came back after the setup was done"

email="setup.user@example.com"
sign_in_with_code "$window" "$email"
"$a11y_probe" wait-text "General" 120000 || fail_with_tree "signing in did not lead to the frame"
setup_state_reported() {
  python3 - "$backend_data" <<'PY'
import glob, json, sqlite3, sys
for path in glob.glob(sys.argv[1] + "/*.sqlite*") + glob.glob(sys.argv[1] + "/*.db"):
    try:
        rows = sqlite3.connect(path).execute("select setup_state from devices where setup_state is not null").fetchall()
    except sqlite3.Error:
        continue
    for (text,) in rows:
        state = json.loads(text)
        if state.get("app_version") == "1.11.25+264" and state.get("secure_storage") is True and "remote_login" in state:
            sys.exit(0)
sys.exit(1)
PY
}
wait_for 60 "the device row at the backend carries no setup state" setup_state_reported
echo "the setup assistant's road passed"
