#!/usr/bin/env bash
# Medians of the time from process start to the first frame of the main
# window, to the first painted sign-in screen (a new user: a fresh home each
# start, which also creates the database) and to the first painted project
# rail of a signed-in user (the same home started again after signing in at
# a private local backend), on a private Xvfb and session bus.
#   bench/startup_first_frame.sh [build-dir] [runs]
set -euo pipefail

build="$(cd "${1:-build}" && pwd)"
runs="${2:-7}"
program="$build/linux_runner/vessalink"
backend="$build/backend/vessa-backend"
[[ -x "$program" && -x "$backend" ]] || { echo "no $program or $backend; build first" >&2; exit 1; }

# Once more on a private session bus, for the keyring the sign-in keeps.
if [[ -z ${VESSA_BENCH_BUS:-} ]]; then
  bus_home="$(mktemp -d)"
  trap 'rm -rf "$bus_home"' EXIT
  VESSA_BENCH_BUS=1 HOME="$bus_home" XDG_RUNTIME_DIR="$bus_home" dbus-run-session -- bash "$0" "$build" "$runs"
  exit $?
fi

work="$(mktemp -d)"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=("$!")
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" GDK_BACKEND=x11 NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY

printf 'bench' | gnome-keyring-daemon --foreground --unlock --components=secrets >"$work/keyring.log" 2>&1 &
pids+=("$!")
port="$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
mkdir -p "$work/backend"
VESSA_BACKEND_DATA_DIR="$work/backend" VESSA_BACKEND_PORT="$port" "$backend" --ready-file "$work/backend/ready" \
  >"$work/backend.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do [[ -f "$work/backend/ready" ]] && break; sleep 0.1; done
export VESSA_BACKEND_URL="http://127.0.0.1:$port" VESSA_BACKEND_PROXY_URL="http://127.0.0.1:$port/sb"
VESSA_PUBLISHABLE_KEY="$(head -n 1 "$work/backend/publishable-key")"
export VESSA_PUBLISHABLE_KEY

# start <home> <log>: the program in that home; sets $pid.
start() {
  env HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_DATA_HOME="$1/.local/share" XDG_CACHE_HOME="$1/.cache" \
    "$program" >"$2" 2>&1 &
  pid=$!
}
# wait_field <log> <field>: its value once logged, within 10 s.
wait_field() {
  local _ value=""
  for _ in $(seq 200); do
    value="$(sed -n "s/.*$2=\\([0-9]*\\).*/\\1/p" "$1" | head -n1)"
    [[ -n $value ]] && break
    sleep 0.05
  done
  printf '%s' "$value"
}
stop() {
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
median() {
  local sorted
  sorted=($(printf '%s\n' "$@" | sort -n))
  printf '%s' "${sorted[$((${#sorted[@]} / 2))]}"
}
report() {
  local what="$1"
  shift
  if [[ $# -eq 0 ]]; then
    echo "$what: never reached" >&2
    return 1
  fi
  echo "process start to $what: median $(median "$@") ms over $# starts ($* ms)"
}

frames=()
signIns=()
for run in $(seq "$runs"); do
  home="$work/home-$run"
  mkdir -p "$home"
  start "$home" "$work/new-$run.log"
  frame="$(wait_field "$work/new-$run.log" first_frame_since_process_start_ms)"
  signIn="$(wait_field "$work/new-$run.log" sign_in_painted_since_process_start_ms)"
  stop
  [[ -n $frame ]] && frames+=("$frame")
  [[ -n $signIn ]] && signIns+=("$signIn")
done

# One user signs in with the mailed code; the rail is then timed over
# starts of that home.
home="$work/home-signed-in"
mkdir -p "$home"
start "$home" "$work/sign-in.log"
wait_field "$work/sign-in.log" sign_in_painted_since_process_start_ms >/dev/null
window="$(xdotool search --sync --name '^Vessa Link$' | head -n1)"
xdotool windowfocus --sync "$window" 2>/dev/null || true
email="bench.user@example.com"
xdotool type --delay 10 "$email"
xdotool key Return
code=""
for _ in $(seq 100); do
  code="$(awk -v to="To: $email" '/^--- / { mine = 0 } $0 == to { mine = 1; next }
    mine && match($0, /[0-9][0-9][0-9][0-9][0-9][0-9]/) { code = substr($0, RSTART, 6) } END { print code }' \
    "$work/backend/outbox.txt" 2>/dev/null || true)"
  [[ -n $code ]] && break
  sleep 0.1
done
[[ -n $code ]] || { echo "no sign-in code was mailed" >&2; exit 1; }
sleep 1
xdotool type --delay 10 "$code"
[[ -n $(wait_field "$work/sign-in.log" rail_painted_since_process_start_ms) ]] ||
  { echo "signed in, the rail never painted" >&2; exit 1; }
stop

rails=()
for run in $(seq "$runs"); do
  start "$home" "$work/again-$run.log"
  rail="$(wait_field "$work/again-$run.log" rail_painted_since_process_start_ms)"
  stop
  [[ -n $rail ]] && rails+=("$rail")
done

report "the first frame" "${frames[@]}"
report "the painted sign-in screen" "${signIns[@]}"
report "the painted rail, signed in" "${rails[@]}"
