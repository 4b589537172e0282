#!/usr/bin/env bash
# Closing the window as a window manager does asks the application, which
# explains that the program keeps running; confirming hides the window while
# the process stays. A login start with --hidden shows nothing until a second
# launch, which hands over to the first and ends.
set -euo pipefail

binary="$1"
probe="$2"
# shellcheck source=display_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/display_session.sh"

# Single instance needs a session bus; a private one, so that an instance on
# the developer's desktop cannot take the activation.
on_private_bus "${BASH_SOURCE[0]}" "$@"
start_xvfb

start_runner first
window="$(main_window)"
expect_map_state "$window" mapped "a normal start"

"$probe" close "$window" || fail "could not send the close request"
dialog="$("$probe" wait-window "Vessa Link keeps running" 15000)" ||
  fail "closing the window showed no \"Vessa Link keeps running\" dialog"
expect_map_state "$dialog" mapped "the explanation dialog"
# Its default button keeps the program running in the background.
"$probe" press-return "$dialog" || fail "could not press Return on the dialog"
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
