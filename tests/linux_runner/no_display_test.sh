#!/usr/bin/env bash
# Without a usable display vessalink must refuse with exit code 2 and exactly
# one line on stderr saying why, instead of crashing inside GTK.
set -euo pipefail

binary="$1"
# shellcheck source=case_report.sh
source "$(dirname "${BASH_SOURCE[0]}")/case_report.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# An X display number with no server behind it.
unused=5999
while [[ -e /tmp/.X11-unix/X$unused || -e /tmp/.X$unused-lock ]]; do unused=$((unused + 1)); done

# case name | environment | expected stderr (regex)
cases=(
  "no DISPLAY nor WAYLAND_DISPLAY|-u DISPLAY -u WAYLAND_DISPLAY|^vessalink: no display found \(set DISPLAY or WAYLAND_DISPLAY\); not starting the window\.$"
  "empty DISPLAY and WAYLAND_DISPLAY|DISPLAY= WAYLAND_DISPLAY=|^vessalink: no display found \(set DISPLAY or WAYLAND_DISPLAY\); not starting the window\.$"
  "DISPLAY without a server|-u WAYLAND_DISPLAY DISPLAY=:$unused|^vessalink: cannot open the display \(DISPLAY=:$unused, WAYLAND_DISPLAY=\); not starting the window\.$"
)

for entry in "${cases[@]}"; do
  IFS='|' read -r name environment expected <<<"$entry"
  status=0
  # shellcheck disable=SC2086 # the environment column is split on purpose
  env $environment "$binary" >"$work/stdout" 2>"$work/stderr" </dev/null || status=$?
  problems=()
  ((status == 2)) || problems+=("exit status $status, expected 2")
  [[ ! -s "$work/stdout" ]] || problems+=("printed on stdout")
  (($(wc -l <"$work/stderr") == 1)) || problems+=("stderr has $(wc -l <"$work/stderr") lines, expected 1")
  grep -Eq "$expected" "$work/stderr" || problems+=("stderr does not match: $expected")
  report_case "$name" "$work/stderr" stderr
done
((failures == 0))
