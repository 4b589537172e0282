#!/usr/bin/env bash
# A new user starts the program the way the README's run command does (the
# launch step starts the local backend), signs in through the form with the
# e-mail code the backend mailed to its outbox, and sees this computer in the
# host list.
set -euo pipefail

binary="$1"
probe="$2"
a11y_probe="$(dirname "${BASH_SOURCE[0]}")/a11y_probe.py"
# shellcheck source=display_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/display_session.sh"

require_tool xdotool
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null || {
  echo "SKIP: the accessibility bindings for python3 are not installed" >&2
  exit "$skip_status"
}
on_private_bus "${BASH_SOURCE[0]}" "$@"
start_xvfb
start_window_manager
# The probe reads the widgets through the accessibility bridge.
start_accessibility

# shellcheck source=sign_in_steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/sign_in_steps.sh"
start_keyring "sign-in-test"
launch_runner app
cp "$backend_data/backend.log" "$work/backend.log" 2>/dev/null || true

window="$(main_window)"
"$a11y_probe" wait-text "Sign in to Vessa Link" 20000 || fail "a new user saw no sign-in form"
expect_painted "Sign in to Vessa Link" "the sign-in form"
expect_painted_id sign-in-email "the sign-in form"

email="new.user@example.com"
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool type --delay 15 "$email"
xdotool key Return
"$a11y_probe" wait-text "Enter code" 20000 || fail "sending the code did not lead to the code step"

code="$(newest_code_for "$email")"

# Six digits verify without a key press.
xdotool type --delay 15 "$code"
"$a11y_probe" wait-text "Select a project" 20000 || {
  cp "$backend_data/backend.log" "$work/backend.log" 2>/dev/null || true
  fail "signed in, but the frame does not ask for a project"
}

# The new user's General project holds no session yet: it shows the first
# steps, not an endless "Syncing agents…", and no failed refresh.
window_probe="$(dirname "${BASH_SOURCE[0]}")/main_window_probe.py"
focused_name() { local focused; focused="$("$window_probe" focused 2>/dev/null || true)"; printf '%s' "${focused#*$'\t'}"; }
for _ in $(seq 30); do
  [[ $(focused_name) == General* ]] && break
  xdotool key --window "$window" Tab
  sleep 0.3
done
[[ $(focused_name) == General* ]] || fail "the keyboard does not reach the General tile (focus: $(focused_name))"
xdotool key --window "$window" Return
expect_painted "Pick a session or start one" "the empty General project's first steps"
# Past a refresh tick of the session lists.
sleep 12
"$window_probe" tree 2>/dev/null | grep -q "Refresh failed" && fail "the empty General project shows a failed refresh"
"$window_probe" tree 2>/dev/null | grep -q "Syncing agents" && fail "the empty General project still syncs"

stop_runner "$runner_pid"
echo "PASS: a new user signs in with the mailed code and sees this computer's empty General project"
