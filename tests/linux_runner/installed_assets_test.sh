#!/bin/bash
# The program finds its agent hooks both where the build leaves it and where
# `cmake --install` puts it: assets/ beside the lib/ of the application
# library it loads.
# Usage: installed_assets_test.sh <build dir> <asset probe>
set -euo pipefail
build=$1
probe=$2
unset VESSA_ASSETS_DIR
work=$(cd "$(mktemp -d)" && pwd -P)
trap 'rm -rf "$work"' EXIT

check() {  # <tree> <where the probe must find the assets>
  local tree=$1 expected=$2 output
  cp "$probe" "$tree/asset_probe"
  if ! output=$(cd / && "$tree/asset_probe"); then
    echo "FAIL: the hooks were not found from $tree" >&2
    exit 1
  fi
  rm -f "$tree/asset_probe"
  if [ "$(printf '%s\n' "$output" | head -n 1)" != "$expected" ]; then
    printf 'FAIL: looked in %s, expected %s\n' "$(printf '%s\n' "$output" | head -n 1)" "$expected" >&2
    exit 1
  fi
  [ "$(printf '%s\n' "$output" | grep -c '_hook\.b64 [1-9]')" = 7 ] || {
    printf 'FAIL: not every hook loaded:\n%s\n' "$output" >&2
    exit 1
  }
}

cmake --install "$build" --prefix "$work/installed" >/dev/null
[ -x "$work/installed/vessalink" ] || { echo "FAIL: no program in the installed tree" >&2; exit 1; }
if [ -n "$(find "$work/installed/assets" -name src -print -quit)" ]; then echo "FAIL: asset sources were installed" >&2; exit 1; fi
# Read whole before matching: grep -q stops at its match, and under pipefail
# the ldd it leaves writing into a closed pipe would fail the check.
libraries=$(ldd "$work/installed/vessalink")
grep -q "libvessalink_app.*=> $work/installed/lib/" <<<"$libraries" || {
  echo "FAIL: the installed program does not load the installed application library" >&2
  exit 1
}
check "$work/installed" "$work/installed/assets"

# The build tree: the probe beside a link to the program's lib/ resolves the
# library where the build left it.
mkdir "$work/build-tree"
ln -s "$build/linux_runner/lib" "$work/build-tree/lib"
check "$work/build-tree" "$(cd "$build/linux_runner" && pwd -P)/assets"
echo "ok"
