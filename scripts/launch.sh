#!/usr/bin/env bash
# Starts the local backend when nothing listens on its port yet, and starts
# the built program pointed at it. scripts/run.sh builds first and ends here;
# the sign-in window test runs this on its own build. Arguments are passed on
# to vessalink.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build_dir="${VESSA_BUILD_DIR:-build}"

# The local backend keeps running after the program ends, so a restart finds
# the same accounts. Its port, data directory and the rest come from the
# VESSA_BACKEND_* variables (see backend/backend_config.h).
backend_port="${VESSA_BACKEND_PORT:-54321}"
backend_data="${VESSA_BACKEND_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/vessa-link-backend}"
if ! (exec 3<>"/dev/tcp/127.0.0.1/$backend_port") 2>/dev/null; then
  mkdir -p "$backend_data"
  rm -f "$backend_data/ready"
  # The log names accounts: owner-only, also when an older run left it wider.
  (umask 077 && touch "$backend_data/backend.log")
  chmod 600 "$backend_data/backend.log"
  VESSA_BACKEND_DATA_DIR="$backend_data" VESSA_BACKEND_PORT="$backend_port" \
    setsid "$build_dir/backend/vessa-backend" --ready-file "$backend_data/ready" >>"$backend_data/backend.log" 2>&1 </dev/null &
  # Whoever wants the backend gone later finds it here.
  echo $! >"$backend_data/backend.pid"
  for _ in $(seq 1 100); do
    [[ -f "$backend_data/ready" ]] && break
    sleep 0.1
  done
  if [[ ! -f "$backend_data/ready" ]]; then
    echo "vessalink: the local backend did not start; see $backend_data/backend.log" >&2
    exit 1
  fi
  echo "vessalink: local backend started on 127.0.0.1:$backend_port (log: $backend_data/backend.log)"
fi
export VESSA_BACKEND_URL="${VESSA_BACKEND_URL:-http://127.0.0.1:$backend_port}"
export VESSA_BACKEND_PROXY_URL="${VESSA_BACKEND_PROXY_URL:-$VESSA_BACKEND_URL/sb}"
if [[ -z "${VESSA_PUBLISHABLE_KEY:-}" && -f "$backend_data/publishable-key" ]]; then
  VESSA_PUBLISHABLE_KEY="$(head -n 1 "$backend_data/publishable-key")"
  export VESSA_PUBLISHABLE_KEY
fi
echo "vessalink: sign-in codes are written to $backend_data/outbox.txt"

exec "$build_dir/linux_runner/vessalink" "$@"
