#!/usr/bin/env bash
# The window opens where window.ini says, fitted onto the 1920x1080 screen,
# and a clean quit on SIGTERM writes back where it really is.
set -euo pipefail

binary="$1"
probe="$2"
# shellcheck source=display_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/display_session.sh"
# shellcheck source=case_report.sh
source "$(dirname "${BASH_SOURCE[0]}")/case_report.sh"

start_xvfb
# No session bus: an instance on the developer's desktop cannot take over.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
settings="$XDG_CONFIG_HOME/vessalink"

saved() { # width height [x y]
  printf '[window]\nwidth=%s\nheight=%s\nmaximized=false\n' "$1" "$2"
  if (($# == 4)); then printf 'has_position=true\nx=%s\ny=%s' "$3" "$4"; else printf 'has_position=false'; fi
}

# case name | window.ini before ("-": none) | window on screen | window.ini after
cases=(
  "first start|-|1600x1032+160+24|$(saved 1600 1032 160 24)"
  "unusable size|$(saved 0 600 10 10)|1600x1032+160+24|$(saved 1600 1032 160 24)"
  "smaller than the minimum|$(saved 200 150 100 100)|300x300+100+100|$(saved 300 300 100 100)"
  "larger than the screen|$(saved 3000 2000 500 400)|1920x1080+0+0|$(saved 1920 1080 0 0)"
  "off the screen|$(saved 800 600 6000 5000)|800x600+1120+480|$(saved 800 600 1120 480)"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name before on_screen after <<<"${entry//$'\n'/\\n}"
  rm -rf "$settings"
  if [[ $before != - ]]; then
    mkdir -p "$settings"
    printf '%b\n' "$before" >"$settings/window.ini"
  fi
  start_runner "$name"
  window="$(main_window)"
  expect_map_state "$window" mapped "$name"
  problems=()
  geometry="$("$probe" geometry "$window")"
  [[ $geometry == "$on_screen" ]] || problems+=("window is $geometry, expected $on_screen")
  if [[ $before == - ]]; then
    # Written 500 ms after the window reported where it is.
    wait_for_file "$settings/window.ini" || problems+=("no window.ini while running")
    mode="$(stat -c %a "$settings" 2>/dev/null)" || mode=missing
    [[ $mode == 700 ]] || problems+=("$settings was created with mode $mode, expected 700")
  fi
  stop_runner "$runner_pid"
  expected="$(printf '%b' "$after")"
  actual="$(cat "$settings/window.ini" 2>/dev/null)" || true
  [[ $actual == "$expected" ]] || problems+=("window.ini holds \"$actual\", expected \"$expected\"")
  report_case "$name" "$work/$name.log" output
done

((failures == 0))
