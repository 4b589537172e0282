#!/usr/bin/env bash
# A new user whose desktop keyring has no default collection yet: the first
# secret the program writes (at sending the sign-in code) opens the keyring's
# prompt for a new keyring's password.
# - Quitting (SIGTERM) while the prompt is open ends the program with status 0.
# - Declining the prompt lets sign-in go on from the private secret files with
#   no second prompt; the next start asks the keyring once more and, declined
#   again, restores the session from the files.
set -euo pipefail

binary="$1"
probe="$2"
a11y_probe="$(dirname "${BASH_SOURCE[0]}")/a11y_probe.py"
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
# The probe reads the widgets through the accessibility bridge.
start_accessibility

# shellcheck source=sign_in_steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/sign_in_steps.sh"
start_keyring

# send_code <window>: types the address into the form and sends it.
send_code() {
  "$a11y_probe" wait-text "Sign in to Vessa Link" 60000 || fail "a new user saw no sign-in form"
  expect_painted "Sign in to Vessa Link" "the sign-in form"
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool type --delay 15 "$email"
  xdotool key Return
}

email="new.user@example.com"

# Quitting while the prompt is open.
launch_runner quit
window="$(main_window)"
send_code "$window"
wait_for_prompt "sending the code"
kill -TERM "$runner_pid"
# Bounded by the program itself (2 s); the wait is generous for a loaded machine.
for _ in $(seq 600); do
  running "$runner_pid" || break
  sleep 0.1
done
running "$runner_pid" && fail "still running 60 s after SIGTERM while the keyring prompt was open"
status=0
wait "$runner_pid" || status=$?
((status == 0)) || fail "exit status $status after SIGTERM while the keyring prompt was open"
# The keyring withdraws the prompt of a caller that left; Escape if it is slow to.
dismiss_prompt
echo "PASS: SIGTERM while the keyring prompt is open ends the program with status 0"

# Declining the prompt during sign-in.
launch_runner decline
window="$(main_window)"
send_code "$window"
wait_for_prompt "sending the code"
dismiss_prompt
"$a11y_probe" wait-text "Enter code" 60000 || fail "after the declined prompt the code step did not come"
code="$(newest_code_for "$email")"
xdotool windowfocus --sync "$window" 2>/dev/null || true
# Six digits verify without a key press; a second prompt would hold the
# session write, and this computer would not show.
xdotool type --delay 15 "$code"
"$a11y_probe" wait-text "Select a project" 60000 || {
  expect_no_prompt "verifying the code"
  fail "signed in, but the frame does not ask for a project"
}
expect_no_prompt "after sign-in"
grep -rlq '"sb-[^"]*-auth-token":"' "$work/data" || fail "no session staged in the secret files"
stop_runner "$runner_pid"
echo "PASS: a declined keyring prompt is not shown again and sign-in completes"

# The next start asks the keyring again when it promotes the staged session.
launch_runner restart
main_window >/dev/null
wait_for_prompt "the next start"
dismiss_prompt
"$a11y_probe" wait-text "Select a project" 60000 || fail "the next start did not restore the session from the files"
expect_no_prompt "after the restore"
stop_runner "$runner_pid"
echo "PASS: the next start asks once and restores the session from the secret files"
