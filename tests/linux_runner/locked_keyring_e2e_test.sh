#!/usr/bin/env bash
# A user signed in before starts the program while their desktop keyring is
# locked. The program asks the keyring to unlock (its password prompt); when
# the user declines, the sign-in screen says why the saved sign-in could not
# be read and offers to try again, and the sign-in is kept: trying again asks
# once more, and the password typed there brings the user's projects back.
set -euo pipefail

binary="$1"
probe="$2"
a11y_probe="$(dirname "${BASH_SOURCE[0]}")/a11y_probe.py"
window_probe="$(dirname "${BASH_SOURCE[0]}")/main_window_probe.py"
# shellcheck source=display_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/display_session.sh"

# shellcheck source=keyring_prompts.sh
source "$(dirname "${BASH_SOURCE[0]}")/keyring_prompts.sh"
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null || {
  echo "SKIP: the accessibility bindings for python3 are not installed" >&2
  exit "$skip_status"
}
on_private_bus "${BASH_SOURCE[0]}" "$@"
start_xvfb
show_prompts_on_display
start_accessibility

# shellcheck source=sign_in_steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/sign_in_steps.sh"
password="locked-keyring-test"
start_keyring "$password"

email="returning.user@example.com"
launch_runner first
window="$(main_window)"
"$a11y_probe" wait-text "Sign in to Vessa Link" 60000 || fail "no sign-in form at the first start"
sign_in_with_code "$window" "$email"
"$a11y_probe" wait-text "Select a project" 60000 || fail "signed in, but the frame does not ask for a project"
expect_no_prompt "signing in with the keyring unlocked"
stop_runner "$runner_pid"

lock_keyring
launch_runner locked
window="$(main_window)"
wait_for_prompt "the start with the keyring locked"
dismiss_prompt
expect_painted "Your saved sign-in couldn't be read." "the locked keyring's reason"
expect_painted "Unlock your keyring and try again." "the locked keyring's reason"
"$a11y_probe" wait-text "Sign in to Vessa Link" 20000 || fail "signing in anew is not offered beside the reason"
echo "PASS: a declined unlock says why the saved sign-in could not be read"

"$window_probe" press "Try again" || fail "no Try again beside the reason"
wait_for_prompt "trying again"
answer_prompt "$password"
"$a11y_probe" wait-text "Select a project" 60000 || fail "unlocked, but the saved sign-in did not come back"
expect_painted "General" "the restored user's rail"
"$window_probe" tree 2>/dev/null | grep -q "couldn't be read" && fail "the reason stays after the sign-in was read"
stop_runner "$runner_pid"
echo "PASS: trying again asks to unlock, and the password brings the saved sign-in back"
