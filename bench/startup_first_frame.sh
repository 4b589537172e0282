#!/usr/bin/env bash
# Median time from process start to the first frame of the main window, over
# several starts on a private Xvfb with a fresh home each time (the first
# start of a user, which also creates the database).
#   bench/startup_first_frame.sh [build-dir] [runs]
set -euo pipefail

build="${1:-build}"
runs="${2:-7}"
program="$build/linux_runner/vessalink"
[[ -x "$program" ]] || { echo "no $program; build first" >&2; exit 1; }

work="$(mktemp -d)"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
display=":$(cat "$work/display")"

times=()
for run in $(seq "$runs"); do
  home="$work/home-$run"
  mkdir -p "$home"
  env -u WAYLAND_DISPLAY DISPLAY="$display" GDK_BACKEND=x11 HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
    dbus-run-session -- "$program" >"$work/log-$run" 2>&1 &
  pid=$!
  for _ in $(seq 100); do grep -q 'first_frame_since_process_start_ms=' "$work/log-$run" && break; sleep 0.05; done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  ms="$(sed -n 's/.*first_frame_since_process_start_ms=\([0-9]*\).*/\1/p' "$work/log-$run" | head -n1)"
  [[ -n "$ms" ]] && times+=("$ms")
done
[[ ${#times[@]} -gt 0 ]] || { echo "no start reached its first frame" >&2; exit 1; }
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "process start to first frame: median ${sorted[$(( ${#sorted[@]} / 2 ))]} ms over ${#sorted[@]} starts (${sorted[*]} ms)"
