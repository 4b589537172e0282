# shellcheck shell=bash
# What the checks of programs driven one request line at a time share: a
# work folder removed at the end with every process started, the local
# backend, its mailed codes, and the steps that send a request and read its
# one answer line. Sourced by a check that runs with `set -euo pipefail`.

work="$(mktemp -d)"
started_pids=()

cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  local log
  for log in "$work"/*.log; do
    [[ -s $log ]] || continue
    echo "--- ${log##*/} ---" >&2
    tail -n 80 "$log" >&2
  done
  exit 1
}

# start_backend <vessa-backend>: the local backend on a free port, its data
# in $work/backend; sets url and apikey.
start_backend() {
  "$1" --port 0 --data-dir "$work/backend" --ready-file "$work/ready" >"$work/backend.log" 2>&1 </dev/null &
  started_pids+=("$!")
  local _
  for _ in $(seq 200); do
    [[ -f $work/ready && $(wc -l <"$work/ready") -ge 3 ]] && break
    sleep 0.05
  done
  [[ -f $work/ready && $(wc -l <"$work/ready") -ge 3 ]] || fail "the backend did not start"
  { read -r url; read -r _; read -r apikey; } <"$work/ready"
}

# newest_code_for <email>: the newest code mailed to the address.
newest_code_for() {
  awk -v to="To: $1" '
    /^--- / { mine = 0 }
    $0 == to { mine = 1; next }
    mine && match($0, /[0-9][0-9][0-9][0-9][0-9][0-9]/) { code = substr($0, RSTART, 6) }
    END { print code }' "$work/backend/outbox.txt"
}

# One program per coprocess, named by its variable. tell <program>
# <request>; hear <program> <what> sets $reply to its next answer line;
# ask does both. Bash warns of a second coprocess beside the first but
# keeps both.
tell() {
  local -n program="$1"
  printf '%s\n' "$2" >&"${program[1]}"
}
hear() {
  local -n program="$1"
  IFS= read -r -t 40 reply <&"${program[0]}" || fail "$1 did not answer $2"
}
ask() {
  tell "$1" "$2"
  hear "$1" "$2"
}
# expect <program> <request> <answer>; expect_like takes a glob pattern.
expect() {
  ask "$1" "$2"
  [[ $reply == "$3" ]] || fail "$1 answered $2 with: $reply"
}
expect_like() {
  ask "$1" "$2"
  # shellcheck disable=SC2053
  [[ $reply == $3 ]] || fail "$1 answered $2 with: $reply"
}

# json <python expression of `value`> <text>
json() { /usr/bin/python3 -c 'import json, sys; value = json.loads(sys.argv[1]); print('"$1"')' "$2"; }
