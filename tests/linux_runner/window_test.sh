#!/usr/bin/env bash
# Starts vessalink on the X display of the test run, waits for its window to be
# shown, then stops it the way a desktop session does and expects a clean exit
# that reported the lifecycle along the way.
set -euo pipefail

binary="$1"
title="Vessa Link"

if [[ -z "${DISPLAY:-}" ]]; then
  echo "FAIL: DISPLAY is not set; this test needs an X server (scripts/test.sh starts a private Xvfb)" >&2
  exit 1
fi

work="$(mktemp -d)"
pid=""
cleanup() {
  if [[ -n "$pid" ]]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- vessalink output ---" >&2
  cat "$work/output.log" >&2
  exit 1
}

# A zombie still answers kill -0, so read the state the kernel reports.
running() {
  local state
  [[ -r /proc/$pid/stat ]] || return 1
  read -r _ _ state _ <"/proc/$pid/stat" || return 1
  [[ $state != Z ]]
}

# The bus address leads nowhere so that an instance running on the developer's
# desktop cannot take over the activation; X11 even inside a Wayland session.
env -u WAYLAND_DISPLAY GDK_BACKEND=x11 NO_AT_BRIDGE=1 \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus" \
  "$binary" >"$work/output.log" 2>&1 &
pid=$!

# Other display tests may run on the same server: take only this process's window.
window_of_process() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | sed -n "s/^ *\(0x[0-9a-f]*\) \"$title\":.*/\1/p"); do
    if [[ "$(xprop -id "$id" _NET_WM_PID 2>/dev/null)" == "_NET_WM_PID(CARDINAL) = $pid" ]]; then
      echo "$id"
      return
    fi
  done
}

info=""
for _ in $(seq 150); do
  running || fail "vessalink exited before its window was shown"
  window="$(window_of_process)"
  if [[ -n $window ]]; then
    info="$(xwininfo -id "$window" 2>/dev/null || true)"
    [[ $info == *"Map State: IsViewable"* ]] && break
  fi
  sleep 0.1
done
[[ $info == *"Map State: IsViewable"* ]] || fail "no viewable window titled \"$title\" within 15 s"

width="$(sed -n 's/^ *Width: //p' <<<"$info")"
height="$(sed -n 's/^ *Height: //p' <<<"$info")"
[[ "${width}x${height}" == 1200x800 ]] || fail "window is ${width}x${height}, expected the default 1200x800"

grep -Eq '^lifecycle state=(inactive|resumed)$' "$work/output.log" ||
  fail "a shown window did not report the lifecycle as inactive or resumed"

kill -TERM "$pid"
# Bounded wait: a hang after SIGTERM is a failure, not a stuck test run.
for _ in $(seq 100); do
  running || break
  sleep 0.1
done
running && fail "vessalink did not exit within 10 s of SIGTERM"
status=0
wait "$pid" || status=$?
pid=""

((status == 0)) || fail "vessalink exited with status $status after SIGTERM, expected 0"
[[ "$(grep '^lifecycle ' "$work/output.log" | tail -n 1)" == "lifecycle state=detached" ]] ||
  fail "the last lifecycle state reported was not detached"

echo "PASS: window \"$title\" shown at ${width}x${height}, closed cleanly on SIGTERM"
