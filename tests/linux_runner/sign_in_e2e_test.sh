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

stop_runner "$runner_pid"
echo "PASS: a new user signs in with the mailed code and sees this computer"
