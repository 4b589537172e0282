#!/usr/bin/env bash
# A new user starts the program the way the README's run command does (the
# launch step starts the local backend), signs in through the form with the
# e-mail code the backend mailed to its outbox, and sees this computer in the
# host list.
set -euo pipefail

binary="$1"
probe="$2"
a11y_probe="$(dirname "${BASH_SOURCE[0]}")/a11y_probe.py"
launch="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/launch.sh"
build_dir="$(cd "$(dirname "$binary")/.." && pwd)"
# shellcheck source=display_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/display_session.sh"

require_tool xdotool
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null || {
  echo "SKIP: the accessibility bindings for python3 are not installed" >&2
  exit "$skip_status"
}
on_private_bus "${BASH_SOURCE[0]}" "$@"
start_xvfb
# The probe reads the widgets through the accessibility bridge.
export NO_AT_BRIDGE=0

# An unlocked login keyring, as a desktop session has one: without it the
# keyring service would put a password prompt on the display, in front of the
# form.
require_tool gnome-keyring-daemon
printf '%s' "sign-in-test" | gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.log" 2>&1 &
started_pids+=("$!")
keyring_ready=""
# Asked only once the daemon owns the name: a call before would have the bus
# start another keyring service in its place.
owns_name() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
}
for _ in $(seq 100); do
  alias=""
  if owns_name; then
    alias="$(gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
      --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null || true)"
  fi
  if [[ -n $alias && $alias != *"'/'"* ]]; then
    keyring_ready=1
    break
  fi
  sleep 0.1
done
[[ -n $keyring_ready ]] || fail "the login keyring did not start"

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

backend_data="$work/backend"
backend_pid=""
stop_backend() {
  if [[ -n $backend_pid ]]; then kill "$backend_pid" 2>/dev/null || true; fi
}
trap 'stop_backend; cleanup' EXIT

export VESSA_BUILD_DIR="$build_dir" VESSA_BACKEND_PORT="$(free_port)" VESSA_BACKEND_DATA_DIR="$backend_data"
unset VESSA_BACKEND_URL VESSA_BACKEND_PROXY_URL VESSA_PUBLISHABLE_KEY
"$launch" >"$work/app.log" 2>&1 &
runner_pid=$!
started_pids+=("$runner_pid")
wait_for_file "$backend_data/backend.pid" || fail "the launch step started no backend"
backend_pid="$(cat "$backend_data/backend.pid")"
cp "$backend_data/backend.log" "$work/backend.log" 2>/dev/null || true

window="$(main_window)"
"$a11y_probe" wait-text "Sign in to Vessa Link" 20000 || fail "a new user saw no sign-in form"

email="new.user@example.com"
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool type --delay 15 "$email"
xdotool key Return
"$a11y_probe" wait-text "Enter code" 20000 || fail "sending the code did not lead to the code step"

# The newest code mailed to this address.
code=""
for _ in $(seq 100); do
  code="$(awk -v to="To: $email" '
    /^--- / { mine = 0 }
    $0 == to { mine = 1; next }
    mine && match($0, /[0-9][0-9][0-9][0-9][0-9][0-9]/) { code = substr($0, RSTART, 6) }
    END { print code }' "$backend_data/outbox.txt" 2>/dev/null || true)"
  [[ -n $code ]] && break
  sleep 0.1
done
[[ -n $code ]] || fail "no code for $email in the backend's outbox"

# Six digits verify without a key press.
xdotool type --delay 15 "$code"
"$a11y_probe" wait-text "This computer" 20000 || {
  cp "$backend_data/backend.log" "$work/backend.log" 2>/dev/null || true
  fail "signed in, but the host list does not show this computer"
}

stop_runner "$runner_pid"
echo "PASS: a new user signs in with the mailed code and sees this computer"
