#!/usr/bin/env bash
# The project rail as a user meets it, read through the accessibility bus
# and driven with xdotool: signed out it is the sign-in tile alone; signed in
# at the local backend, "api" on this computer and on two private sshd hosts
# of one name all carry their host line, the two told apart by short ids;
# this computer's automatic General project is the last pinned tile,
# Shift+F10 and "Pin project" move a project among the pinned, and at 499 px
# the action buttons scroll with the tiles while at 500 they stay below them.
set -euo pipefail

binary="$1"
probe="$2"
here="$(dirname "${BASH_SOURCE[0]}")"
a11y_probe="$here/a11y_probe.py"
rail_probe="$here/project_rail_probe.py"
# shellcheck source=display_session.sh
source "$here/display_session.sh"

require_tool xdotool
require_accessibility_bindings
on_private_bus "${BASH_SOURCE[0]}" "$@"
start_xvfb
start_accessibility
# A desktop session's unlocked keyring, where the host's key is kept.
# shellcheck source=sign_in_steps.sh
source "$here/sign_in_steps.sh"
start_keyring "rail-test"

# start_rail <name> signed-in|signed-out <height>: a run of its own, with a
# home of its own, once its window shows and it has stored its projects.
start_rail() {
  local name="$1" _
  rail_args=("$@")
  rm -rf "${work:?}/$name"
  export HOME="$work/$name/home" XDG_CONFIG_HOME="$work/$name/config" XDG_DATA_HOME="$work/$name/data"
  export XDG_CACHE_HOME="$work/$name/cache" XDG_STATE_HOME="$work/$name/state"
  mkdir -p "$HOME"
  start_runner "$name" "$2" "$3"
  for _ in $(seq 600); do
    grep -qx ready "$work/$name.log" && break
    if ! running "$runner_pid"; then
      local status=0
      wait "$runner_pid" || status=$?
      ((status == skip_status)) && exit "$skip_status"
      fail "$name: the rail ended with status $status"
    fi
    sleep 0.1
  done
  grep -qx ready "$work/$name.log" || fail "$name: the rail did not get ready"
  window="$("$probe" wait-window "Project rail" 15000)" || fail "$name: no rail window"
}

# expect_text <text> <what>: waits for TEXT in the rail; when its
# accessibility bridge logged that it gave up registering, the rail starts
# once more, afresh.
expect_text() {
  "$a11y_probe" wait-text "$1" 60000 && return 0
  local log="$work/${rail_args[0]}.log"
  grep -q "AT-SPI: Could not obtain desktop path or name" "$log" || fail "$2"
  echo "the accessibility bridge of the rail gave up; starting it again" >&2
  stop_runner "$runner_pid"
  mv "$log" "$work/${rail_args[0]}.first.log"
  start_rail "${rail_args[@]}"
  "$a11y_probe" wait-text "$1" 60000 || fail "$2"
}

# The lines of `project_rail_probe.py tiles` once `condition` (an awk
# program over them) holds, within 20 s.
wait_tiles() {
  local condition="$1" what="$2" _ tiles=""
  for _ in $(seq 100); do
    tiles="$("$rail_probe" tiles)"
    awk -F'\t' "$condition" <<<"$tiles" && return 0
    sleep 0.2
  done
  printf '%s\n' "$tiles" >&2
  fail "$what"
}

# Pinned tiles (the "Pinned" mark) lead from the bottom; the tile right after
# them is the General project with its host line, and nothing pinned follows.
general_last_pinned='
  state == 0 && $3 ~ /(^|\|)Pinned($|\|)/ { pinned++; next }
  state == 0 { state = 1; if ($1 != "General" || $3 != "General on This computer" || pinned == 0) exit 1; next }
  $3 ~ /Pinned/ || $1 == "General" { exit 1 }
  END { if (state == 0) exit 1 }'

click_at() {
  local x y
  read -r x y <<<"$1"
  xdotool mousemove --sync "$x" "$y" click 1
}

# profile_moves_when_scrolled: whether the wheel over the tiles moves the
# profile button (or scrolls it out of sight).
profile_moves_when_scrolled() {
  local before after
  before="$("$rail_probe" center Profile)" || fail "no profile button in sight"
  xdotool mousemove --sync 100 60 click --repeat 8 --delay 30 4
  sleep 0.5
  after="$("$rail_probe" center Profile || echo gone)"
  [[ $after != "$before" ]]
}

# Signed out: only the sign-in tile, whatever projects the profile holds.
start_rail signed-out signed-out 800
expect_text "Sign in" "signed out, the rail shows no sign-in tile"
shown="$("$rail_probe" names)"
for absent in Profile Project docs api; do
  grep -qx "$absent" <<<"$shown" && fail "signed out, the rail shows \"$absent\""
done
[[ -z "$("$rail_probe" tiles)" ]] || fail "signed out, the rail shows project tiles"
stop_runner "$runner_pid"
echo "PASS: signed out, only the sign-in tile"

start_rail signed-in signed-in 800
expect_text "api on This computer" "the local api shows no host line"
expect_text "api on Fixture box (fixt)" "the fixture host's api shows no host line with its short id"
expect_text "api on Fixture box (twin)" "the fixture host's twin is not told apart by its short id"
expect_painted "api on Fixture box (twin)" "the twin host's api tile"
echo "PASS: api on this computer and on two hosts of one name show their host lines, told apart"
expect_text "General on This computer" "no automatic General project"
wait_tiles "$general_last_pinned" "the automatic General is not the last pinned tile"
echo "PASS: the automatic General is the last pinned tile"

xdotool windowfocus --sync "$window" 2>/dev/null || true
click_at "$("$rail_probe" center alpha)" || fail "no alpha tile to click"
xdotool key shift+F10
expect_text "Pin project" "Shift+F10 opened no project actions"
click_at "$("$rail_probe" center "Pin project")" || fail "no Pin project action to click"
wait_tiles 'NR == 1 && $1 == "alpha" && $3 == "Pinned" { found = 1 } END { exit !found }' \
  "pinned alpha is not the first tile among the pinned"
wait_tiles "$general_last_pinned" "after the pin the General is not the last pinned tile"
stop_runner "$runner_pid"
echo "PASS: Shift+F10 then Pin project moves the project among the pinned"

start_rail short signed-in 499
expect_text "Profile" "the short rail shows no profile button"
profile_moves_when_scrolled || fail "at 499 px the profile button does not scroll with the tiles"
stop_runner "$runner_pid"
start_rail tall signed-in 500
expect_text "Profile" "the tall rail shows no profile button"
profile_moves_when_scrolled && fail "at 500 px the profile button scrolls with the tiles"
stop_runner "$runner_pid"
echo "PASS: at 499 px the action buttons scroll with the list, at 500 they stay below it"
