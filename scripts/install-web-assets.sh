#!/usr/bin/env bash
# Fetches the pinned npm packages from their lock files; silent when the
# fetched ones match the locks.
set -euo pipefail

# The diagram runtime, the official backend client a test runs against the
# local backend, and the reference replica the document library is compared with.
here="$(dirname "${BASH_SOURCE[0]}")/.."
for dir in "$here/assets/webview/src" "$here/tests/backend/js_client" "$here/tests/crdt/yjs_peer"; do
  fetched="$dir/node_modules/.package-lock.json"
  if [[ -f "$fetched" && ! "$dir/package-lock.json" -nt "$fetched" ]]; then
    continue
  fi
  echo "install-web-assets: fetching the pinned packages of $dir"
  (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --silent)
done
