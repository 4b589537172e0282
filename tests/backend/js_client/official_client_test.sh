#!/usr/bin/env bash
# Starts the backend program on loopback with a data folder of its own and
# runs the official JavaScript client's check against it.
# Arguments: <backend program>.
set -euo pipefail

backend="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
skip_status=77
command -v node >/dev/null || { echo "SKIP: node is not installed" >&2; exit "$skip_status"; }
major="$(node -p 'process.versions.node.split(".")[0]')"
((major >= 20)) || { echo "SKIP: node $major is older than the client needs (20)" >&2; exit "$skip_status"; }
[[ -d $here/node_modules/@supabase/supabase-js ]] || {
  echo "SKIP: the client is not installed (scripts/install-web-assets.sh)" >&2
  exit "$skip_status"
}

work="$(mktemp -d)"
backend_pid=""
cleanup() {
  if [[ -n $backend_pid ]]; then kill "$backend_pid" 2>/dev/null || true; wait "$backend_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$backend" --listen 127.0.0.1 --port 0 --data-dir "$work/data" --ready-file "$work/ready" >"$work/backend.log" 2>&1 &
backend_pid=$!
for _ in $(seq 200); do
  [[ -s $work/ready ]] && break
  sleep 0.05
done
[[ -s $work/ready ]] || { cat "$work/backend.log" >&2; echo "FAIL: the backend did not start" >&2; exit 1; }
status=0
(cd "$here" && node official_client_check.mjs "$work/ready" "$work/data/outbox.txt") || status=$?
if ((status != 0)); then cat "$work/backend.log" >&2; fi
exit "$status"
