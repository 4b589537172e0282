# Sourced by the window tests: a private Xvfb, a private home, and the
# executable started and stopped by process id. Everything is cleaned up on
# exit, also when a test fails half way.
#
# Expects: $binary (the executable) and $probe (x11_probe).

# ctest's SKIP_RETURN_CODE: the machine lacks a tool, the program is not at fault.
skip_status=77

# The checks read English texts whatever the desktop's language; a check of
# another language sets its own after this.
export LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES

require_tool() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "SKIP: $1 is not installed" >&2
    exit "$skip_status"
  fi
}

# The python3 bindings the accessibility probes read widgets with.
require_accessibility_bindings() {
  /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null && return 0
  echo "SKIP: the accessibility bindings for python3 are not installed" >&2
  exit "$skip_status"
}

work="$(mktemp -d)"
xvfb_pid=""
started_pids=()

# A recorded process is killed only while it is still this shell's child:
# one that ended long ago may have left its number to another test's
# program, since process numbers wrap around soon on a busy machine.
still_ours() {
  [[ "$(ps -o ppid= -p "$1" 2>/dev/null | tr -d ' ')" == "$$" ]]
}

cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do
    if still_ours "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
    wait "$pid" 2>/dev/null || true
  done
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Screens of the run; a failing run keeps them in the test's output folder
# (ctest's working directory), under the check's name.
screens="$work/screens"
kept_screens="${VESSA_KEPT_SCREENS:-$PWD/screens}/$(basename "$0" .sh)"

keep_screens() {
  # What the screen showed when the check gave up, once there is a screen.
  if [[ -n ${DISPLAY:-} && -n ${a11y_probe:-} ]]; then
    mkdir -p "$screens"
    "$a11y_probe" shot "$screens/at-failure.png" 2>/dev/null || true
  fi
  compgen -G "$screens/*.png" >/dev/null || return 0
  rm -rf "$kept_screens"
  mkdir -p "$kept_screens" && cp "$screens"/*.png "$kept_screens"/ &&
    echo "screens of this run: $kept_screens" >&2
}

fail() {
  echo "FAIL: $*" >&2
  keep_screens
  local log
  for log in "$work"/*.log; do
    [[ -s $log ]] || continue
    echo "--- ${log##*/} ---" >&2
    cat "$log" >&2
  done
  exit 1
}

# complete_host_setup: records in the program's preference store that the
# user finished the host setup now, with no check passing, as a returning
# user's store holds it.
complete_host_setup() {
  mkdir -p "$XDG_DATA_HOME/vessalink"
  /usr/bin/python3 - "$XDG_DATA_HOME/vessalink/preferences.json" <<'PY'
import datetime, json, os, sys
path = sys.argv[1]
store = {}
if os.path.exists(path):
    with open(path) as source:
        store = json.load(source)
now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.000Z")
store["host_setup_v1"] = json.dumps(
    {"passedCheckIdsAtCompletion": [], "completedAt": now, "lastDismissedAt": None}, separators=(",", ":"))
with open(path, "w") as target:
    json.dump(store, target, indent=2)
PY
}

# Xvfb picks a free display itself and writes its number once it accepts clients.
start_xvfb() {
  require_tool Xvfb
  require_tool xprop
  local _ attempt
  # While many tests start servers at once, one that named its display may
  # still be gone before a client reaches it: then another server is started.
  for attempt in 1 2 3; do
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
      grep -qx '[0-9]\+' "$work/display" && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if grep -qx '[0-9]\+' "$work/display"; then
      for _ in $(seq 50); do
        DISPLAY=":$(tr -d '\n' <"$work/display")" xprop -root >/dev/null 2>&1 && break 2
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
      done
    fi
    echo "Xvfb attempt $attempt gave no display that answers" >>"$work/xvfb.log"
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  [[ -n $xvfb_pid ]] || fail "Xvfb did not start"
  export DISPLAY=":$(tr -d '\n' <"$work/display")"
  # X11 even inside a Wayland session; no accessibility bus to wait for.
  unset WAYLAND_DISPLAY
  export GDK_BACKEND=x11 NO_AT_BRIDGE=1
  export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
  export XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
  mkdir -p "$HOME"
  # Under systemd the program would ask it about start at login.
  unset INVOCATION_ID
  # The setup assistant covers a new user's window; only the checks that
  # want it start without a finished setup.
  [[ -n ${VESSA_SCENE_SETUP_ASSISTANT:-} ]] || complete_host_setup
  # Services the private bus starts (the accessibility bus and registry) take
  # this display from the bus, not from the test; left on a display shared by
  # parallel tests, a registry reads another test's bus address from it.
  if [[ -n ${VESSA_PRIVATE_BUS:-} ]]; then
    dbus-update-activation-environment DISPLAY GDK_BACKEND ||
      fail "could not hand the display to the private bus"
  fi
}

# start_window_manager: openbox on the display, as a desktop has a window
# manager (it maps, focuses and decorates the program's window); returns
# once it manages the screen.
start_window_manager() {
  require_tool openbox
  require_tool xprop
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  started_pids+=("$!")
  local _
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  fail "openbox did not take the screen"
}

# start_runner <log name> [arguments...]: sets $runner_pid.
# on_private_bus <script> [arguments...]: runs the script again on a private
# session bus and exits with its status; returns at once inside it. Single
# instance, the keyring and the accessibility bus then cannot meet the
# developer's desktop, and the services the bus starts keep their sockets and
# files below a home of the bus's own.
on_private_bus() {
  [[ -n ${VESSA_PRIVATE_BUS:-} ]] && return 0
  require_tool dbus-run-session
  local script="$1" bus_home status=0
  shift
  trap - EXIT
  rm -rf "$work"
  bus_home="$(mktemp -d)"
  env -u DISPLAY VESSA_PRIVATE_BUS=1 HOME="$bus_home" XDG_RUNTIME_DIR="$bus_home" XDG_CACHE_HOME="$bus_home/cache" \
    dbus-run-session -- bash "$script" "$@" || status=$?
  rm -rf "$bus_home"
  exit "$status"
}

start_runner() {
  local log="$1"
  shift
  "$binary" "$@" >"$work/$log.log" 2>&1 &
  runner_pid=$!
  started_pids+=("$runner_pid")
}

# A zombie still answers kill -0, so read the state the kernel reports.
running() {
  local state
  [[ -r /proc/$1/stat ]] || return 1
  read -r _ _ state _ <"/proc/$1/stat" || return 1
  [[ $state != Z ]]
}

# expect_exit <pid> <what>: bounded wait, then the exit status must be 0.
expect_exit() {
  local pid="$1" what="$2" _ status=0
  for _ in $(seq 100); do
    running "$pid" || break
    sleep 0.1
  done
  running "$pid" && fail "$what: still running after 10 s"
  wait "$pid" || status=$?
  ((status == 0)) || fail "$what: exit status $status, expected 0"
}

stop_runner() {
  kill -TERM "$1"
  expect_exit "$1" "after SIGTERM"
}

# stop_runner_for_restart <pid>: as stop_runner, and then its window is gone
# too, so that the next start's window is the one found.
stop_runner_for_restart() {
  stop_runner "$1"
  "$probe" wait-gone "Vessa Link" 10000 || fail "the stopped program's window is still there 10 s after it ended"
}

main_window() {
  "$probe" wait-window "Vessa Link" 15000 || fail "no window titled \"Vessa Link\""
}

expect_map_state() {
  "$probe" wait-map-state "$1" "$2" 10000 || fail "$3: the window did not become $2"
}

# The geometry is written 500 ms after the last configure event: poll
# instead of guessing a delay.
wait_for_file() {
  local _
  for _ in $(seq 50); do
    [[ -f $1 ]] && return 0
    sleep 0.1
  done
  return 1
}

# snap <name>: the screen as it is now, kept if the run fails.
# await_first_store <log> <data folder>: a first start has made its
# preferences file and opened its new database (up to 10 s).
await_first_store() {
  local _
  for _ in $(seq 200); do
    grep -q 'AppDatabase beforeOpen' "$1" && [[ -f $2/preferences.json ]] && return 0
    sleep 0.05
  done
}

snap() {
  mkdir -p "$screens"
  "$a11y_probe" shot "$screens/$1.png" 2>/dev/null || true
}

# expect_painted <text> <what> [light|dark]: a shown widget named or reading
# the text is drawn on the screen, not only present in the widget tree: its
# area holds ink apart from its surface (and the surface is light or dark
# when asked). The screen is saved under the text when it is not.
expect_painted() {
  mkdir -p "$screens"
  local shot="$screens/$(tr -c 'A-Za-z0-9' '_' <<<"$1" | cut -c1-40).png"
  "$a11y_probe" wait-painted "$1" 10000 "$shot" "${3:-any}" >/dev/null || fail "$2: \"$1\" is not painted"
}

# expect_painted_id <accessible id> <what> [light|dark]: the same for the
# widget of that accessible id.
expect_painted_id() {
  mkdir -p "$screens"
  "$a11y_probe" wait-painted-id "$1" 10000 "$screens/id-$1.png" "${3:-any}" >/dev/null ||
    fail "$2: the widget $1 is not painted"
}

# The accessibility bridge of a program registers once, when it starts; a
# registry that does not answer within the bridge's own timeout (a loaded
# machine) leaves the program off the desktop for good. Tests that read
# widgets start the registry before the program.
start_accessibility() {
  export NO_AT_BRIDGE=0
  "$a11y_probe" wait-registry 60000 || fail "the accessibility registry did not answer"
}

# wait_text_or_restart <log name> <text> <what> [arguments...]: waits for TEXT
# in the runner started as <log name>; when its bridge logged that it gave up
# registering, the runner is started once more with the same arguments.
wait_text_or_restart() {
  local log="$1" text="$2" what="$3"
  shift 3
  "$a11y_probe" wait-text "$text" 60000 && return 0
  grep -q "AT-SPI: Could not obtain desktop path or name" "$work/$log.log" || fail "$what"
  echo "the accessibility bridge of the first start gave up; starting again" >&2
  stop_runner_for_restart "$runner_pid"
  mv "$work/$log.log" "$work/$log.first.log"
  start_runner "$log" "$@"
  main_window >/dev/null
  "$a11y_probe" wait-text "$text" 60000 || fail "$what"
}
