#!/usr/bin/env bash
# Fetches the pinned web assets (the diagram runtime) with npm from the lock
# file in assets/webview/src; silent when the fetched ones match the lock.
set -euo pipefail

dir="$(dirname "${BASH_SOURCE[0]}")/../assets/webview/src"
fetched="$dir/node_modules/.package-lock.json"
if [[ -f "$fetched" && ! "$dir/package-lock.json" -nt "$fetched" ]]; then
  exit 0
fi
echo "install-web-assets: fetching the pinned packages of $dir"
(cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --silent)
