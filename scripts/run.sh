#!/usr/bin/env bash
# Installs what is missing, builds the desktop program and the local backend,
# starts the backend when it is not running yet, and starts the program
# pointed at it. Arguments are passed on to vessalink.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

scripts/install-deps.sh

# Checked before the build: without a display the window could not open anyway.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "vessalink: no display found (set DISPLAY or WAYLAND_DISPLAY); not starting the window." >&2
  exit 2
fi

# A build dir made with another generator keeps its own.
generator=()
[[ -f build/CMakeCache.txt ]] || generator=(-G Ninja)
# The program a user runs trusts only the product's release server and key.
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESSA_OPTIMIZATION= \
  -DVESSA_RELEASE_TEST_KEYS=OFF >/dev/null
cmake --build build --target vessalink vessa-backend
# The tmux copied to hosts that have none; without it they get their package
# manager's, so the program starts all the same.
scripts/build-private-tmux.sh --optional ||
  echo "vessalink: no private tmux was built (see above); hosts without tmux get their package manager's" >&2

exec scripts/launch.sh "$@"
