# Sourced by the sign-in window tests after display_session.sh, once the
# display is up: the keyring a desktop session has, the README's launch step
# with its local backend, and the codes the backend mails.
#
# Expects: $binary, and $work and the helpers of display_session.sh.

launch="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/launch.sh"
build_dir="$(cd "$(dirname "$binary")/.." && pwd)"
backend_data="$work/backend"
backend_pid=""

# The launch step's backend is no child of this shell; its number is only
# trusted while it still names the backend program.
stop_backend() {
  if [[ -n $backend_pid && "$(ps -o comm= -p "$backend_pid" 2>/dev/null)" == vessa-backend ]]; then
    kill "$backend_pid" 2>/dev/null || true
  fi
}
trap 'stop_backend; cleanup' EXIT

# Asked only once the daemon owns the name: a call before would have the bus
# start another keyring service in its place.
owns_keyring_name() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
}

# start_keyring [password]: with a password, a login keyring unlocked with it,
# as a desktop session has one (else the keyring would put a password prompt
# in front of the form); without, a keyring with no collection at all, as a
# new user's.
start_keyring() {
  local password="${1:-}" _ alias
  require_tool gnome-keyring-daemon
  if [[ -n $password ]]; then
    printf '%s' "$password" | gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$work/keyring.log" 2>&1 &
  else
    gnome-keyring-daemon --foreground --components=secrets </dev/null >"$work/keyring.log" 2>&1 &
  fi
  started_pids+=("$!")
  for _ in $(seq 200); do
    alias=""
    if owns_keyring_name; then
      alias="$(gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
        --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null || true)"
    fi
    if [[ -n $alias ]] && [[ -z $password || $alias != *"'/'"* ]]; then return 0; fi
    sleep 0.1
  done
  fail "the keyring did not start"
}

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

export VESSA_BUILD_DIR="$build_dir" VESSA_BACKEND_PORT="$(free_port)" VESSA_BACKEND_DATA_DIR="$backend_data"
unset VESSA_BACKEND_URL VESSA_BACKEND_PROXY_URL VESSA_PUBLISHABLE_KEY

# start_test_backend: the backend with its test routes (scripted speech, the
# listing of open documents), started before the first launch, which then
# finds it listening. A second call after a stop starts it again on the same
# port and data.
start_test_backend() {
  mkdir -p "$backend_data"
  rm -f "$backend_data/ready"
  VESSA_BACKEND_DATA_DIR="$backend_data" VESSA_BACKEND_PORT="$VESSA_BACKEND_PORT" \
    "$build_dir/backend/vessa-backend" --test-mode --ready-file "$backend_data/ready" \
    >>"$backend_data/backend.log" 2>&1 </dev/null &
  backend_pid=$!
  echo "$backend_pid" >"$backend_data/backend.pid"
  wait_for_file "$backend_data/ready" || fail "the backend did not start"
}

# launch_runner <log name>: the README's run path; the first one starts the
# backend. Sets $runner_pid.
# The port was free when the test began, but parallel tests bind ports too:
# when the launch step finds its port taken by another, it starts no backend,
# so the first launch moves to a new port and tries again.
launch_runner() {
  local attempt _
  for attempt in 1 2 3; do
    "$launch" >"$work/$1.log" 2>&1 &
    runner_pid=$!
    started_pids+=("$runner_pid")
    [[ -n $backend_pid ]] && return 0
    for _ in $(seq 100); do
      [[ -f $backend_data/backend.pid ]] && break
      grep -q "sign-in codes are written" "$work/$1.log" 2>/dev/null && break
      sleep 0.1
    done
    if [[ -f $backend_data/backend.pid ]]; then
      backend_pid="$(cat "$backend_data/backend.pid")"
      return 0
    fi
    echo "launch attempt $attempt: port $VESSA_BACKEND_PORT was taken" >>"$work/$1.log.attempts"
    kill "$runner_pid" 2>/dev/null || true
    wait "$runner_pid" 2>/dev/null || true
    VESSA_BACKEND_PORT="$(free_port)"
    export VESSA_BACKEND_PORT
  done
  fail "the launch step started no backend"
}

# newest_code_for <email>: the newest code mailed to the address, once there is one.
newest_code_for() {
  local code="" _
  for _ in $(seq 100); do
    code="$(awk -v to="To: $1" '
      /^--- / { mine = 0 }
      $0 == to { mine = 1; next }
      mine && match($0, /[0-9][0-9][0-9][0-9][0-9][0-9]/) { code = substr($0, RSTART, 6) }
      END { print code }' "$backend_data/outbox.txt" 2>/dev/null || true)"
    [[ -n $code ]] && break
    sleep 0.1
  done
  [[ -n $code ]] || fail "no code for $1 in the backend's outbox"
  printf '%s\n' "$code"
}

# lock_keyring: locks the default collection, as a screen lock or a
# passwordless login leaves it; its items stay behind its password prompt.
lock_keyring() {
  local alias path
  alias="$(gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.ReadAlias default)"
  path="$(sed -E "s/^\(objectpath '([^']*)',\)$/\1/" <<<"$alias")"
  [[ $path == /org/freedesktop/secrets/collection/* ]] || fail "the keyring has no default collection to lock"
  gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.Lock "['$path']" >/dev/null || fail "the keyring did not lock"
}

# sign_in_with_code <window> <email>: types the address into the shown form,
# sends it and types the code the backend mailed; what signing in shows is
# the caller's to wait for.
sign_in_with_code() {
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool type --delay 15 "$2"
  xdotool key Return
  "$a11y_probe" wait-text "Enter code" 60000 || fail "sending the code did not lead to the code step"
  xdotool type --delay 15 "$(newest_code_for "$2")"
}

# mark_beta_tester <email>: the backend's operator marks the user a beta
# tester in its app metadata, as only the backend can.
mark_beta_tester() {
  /usr/bin/python3 - "http://127.0.0.1:$VESSA_BACKEND_PORT" "$1" <<'PY' || fail "the backend did not mark $1 a beta tester"
import json, sys, urllib.request
url, email = sys.argv[1:3]
body = json.dumps({"email": email, "app_metadata": {"beta_tester": True}}).encode()
request = urllib.request.Request(url + "/_test/user_app_metadata", data=body, method="PATCH",
                                 headers={"Content-Type": "application/json"})
urllib.request.urlopen(request, timeout=10)
PY
}
