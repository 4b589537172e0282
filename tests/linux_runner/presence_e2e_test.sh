#!/usr/bin/env bash
# Closing the window as a window manager does asks the application, which
# explains that the program keeps running in a dialog inside the window (no
# window of its own; at most 900 wide, 16 from each side of a narrow
# window); Tab stays in its actions; Return hides the window while the
# process stays. A login start with --hidden shows nothing until a second
# launch, which hands over to the first and ends.
set -euo pipefail

binary="$1"
probe="$2"
a11y_probe="$(dirname "${BASH_SOURCE[0]}")/a11y_probe.py"
# shellcheck source=display_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/display_session.sh"

# Single instance needs a session bus; a private one, so that an instance on
# the developer's desktop cannot take the activation.
require_tool xdotool
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null || {
  echo "SKIP: the accessibility bindings for python3 are not installed" >&2
  exit "$skip_status"
}
on_private_bus "${BASH_SOURCE[0]}" "$@"
start_xvfb
# The probe reads the dialog through the accessibility bridge.
start_accessibility

start_runner first
window="$(main_window)"
expect_map_state "$window" mapped "a normal start"

xdotool windowsize --sync "$window" 1280 800 || fail "could not size the window"
"$probe" close "$window" || fail "could not send the close request"
title="Vessa Link keeps running"
found="$("$a11y_probe" wait-dialog "$title" 20000)" || fail "closing the window showed no \"$title\" dialog"
[[ ${found%%$'\t'*} == "Vessa Link" ]] || fail "the dialog is not inside the main window: $found"
if "$probe" list | grep -qF "\"$title\""; then fail "the dialog opened a window of its own"; fi
read -r _ _ width _ <<<"${found#*$'\t'}"
(( width <= 900 )) || fail "the dialog is $width wide at 1280, more than 900"
xdotool windowsize --sync "$window" 740 800 || fail "could not narrow the window"
"$a11y_probe" wait-dialog "$title" 20000 16 708 >/dev/null ||
  fail "at 740 wide the dialog does not keep 16 from each side"
xdotool windowfocus --sync "$window" 2>/dev/null || true
for _ in 1 2 3; do
  xdotool key Tab
  "$a11y_probe" focus-in-dialog "$title" || fail "Tab moved the focus out of the dialog"
done
xdotool key shift+Tab shift+Tab
"$a11y_probe" focus-in-dialog "$title" || fail "Tab moved the focus out of the dialog"
# Focus is back on its default action, which keeps the program running.
xdotool key Tab
"$probe" press-return "$window" || fail "could not press Return on the dialog"
expect_map_state "$window" unmapped "keeping the program running"
running "$runner_pid" || fail "the program ended instead of keeping running"

settings="$XDG_CONFIG_HOME/vessalink"
wait_for_file "$settings/window.ini" || fail "no $settings/window.ini after the window was shown"
mode="$(stat -c %a "$settings")"
[[ $mode == 700 ]] || fail "$settings has mode $mode, expected 700"
stop_runner "$runner_pid"

start_runner hidden --hidden
first_pid="$runner_pid"
window="$(main_window)"
# Realized, so the title is there; a show would have been sent with it.
sleep 0.5
[[ "$("$probe" map-state "$window")" == unmapped ]] || fail "--hidden showed the window"

start_runner second --hidden
expect_exit "$runner_pid" "the second launch"
expect_map_state "$window" mapped "a second launch"
running "$first_pid" || fail "the first instance ended on the second launch"
stop_runner "$first_pid"

echo "PASS: close keeps running hidden; --hidden starts unshown; a second launch presents the first"
