#!/usr/bin/env bash
# The "Apps & Displays" sheet for a Mac. No Mac exists here, so the host is a
# stand-in: a system user of its own whose SSH sessions run in a mount
# namespace holding the folders and the tools only macOS has. It is added
# from the settings with a project on it, and that project chosen:
# 1. the application tiles carry the fixture icons' colours and the
#    applications' names, and the Dock strip shows;
# 2. typing "weixin" leaves only the 微信 tile;
# 3. tapping a tile opens the application on the host and says so;
# 4. after a restart the icons show without a new conversion on the host.
# The check needs root and bwrap (SKIP otherwise).
set -euo pipefail

binary="$1"
probe="$2"
here="$(dirname "${BASH_SOURCE[0]}")"
a11y_probe="$here/a11y_probe.py"
window_probe="$here/main_window_probe.py"
# shellcheck source=display_session.sh
source "$here/display_session.sh"

require_tool xdotool
require_tool sqlite3
require_tool tmux
require_accessibility_bindings
/usr/bin/python3 -c 'import gi; gi.require_version("Secret", "1")' 2>/dev/null || {
  echo "SKIP: the keyring bindings for python3 are not installed" >&2
  exit "$skip_status"
}
if [[ $(id -u) -ne 0 ]] || ! command -v useradd >/dev/null || ! command -v chpasswd >/dev/null ||
  [[ ! -x /usr/sbin/sshd ]] || ! command -v bwrap >/dev/null; then
  echo "SKIP: a system user, an sshd to log in to and bwrap for the stand-in Mac need root" >&2
  exit "$skip_status"
fi
on_private_bus "${BASH_SOURCE[0]}" "$@"
start_xvfb
start_window_manager
start_accessibility

# shellcheck source=sign_in_steps.sh
source "$here/sign_in_steps.sh"
# shellcheck source=manual_host_steps.sh
source "$here/manual_host_steps.sh"
start_keyring "mac-apps-test"
export SHELL=/bin/sh TMUX_TMPDIR="$work/tmux"
unset TMUX CLAUDE_CONFIG_DIR CODEX_HOME
mkdir -p "$TMUX_TMPDIR" "$screens"

password="stand-in mac 7"
trap 'stop_host; stop_backend; cleanup' EXIT
make_host_user "$password"
record_host_session photos "Sort the holiday photos by day"
# The stand-in's home is the user's, so ~/Applications is theirs.
mac="$user_home/.stand-in"
mkdir -p "$mac"
ln -s "$user_home" "$mac/home"
bash "$here/../support/mac_stand_in/make_stand_in.sh" "$mac" || fail "could not lay out the stand-in Mac"
start_host_sshd "env PATH=$mac/bin:/usr/bin:/bin $mac/enter"
conversions() { cat "$user_home/sips.calls" 2>/dev/null | wc -l; }

email="mac.apps@example.com"
launch_runner app
window="$(main_window)"
"$a11y_probe" wait-text "Sign in to Vessa Link" 60000 || fail "no sign-in form"
sign_in_with_code "$window" "$email"
"$a11y_probe" wait-text "Select a project" 60000 || fail "signed in, but the frame does not ask for a project"
xdotool windowfocus --sync "$window" 2>/dev/null || true

open_devices
fill_host_form "$password"
save_form
"$a11y_probe" wait-text "$ssh_user@127.0.0.1:$ssh_port" 30000 || fail_with_tree "the stand-in Mac was not saved"
add_project_from_rail photos
open_in_rail photos
wait_until 60 "the project's session list does not show its session" shows_text "Sort the holiday photos"

apps_entry="Open a window or display from this computer"
# The fixture's icons, one colour each.
declare -A icon_colour=([Safari]=d03030 [微信]=30b040 [Notes]=e0c020 [Calculator]=3050d0 [Tool]=9040c0)
grid_box() { read_window extents-of-id mac-apps-grid | head -1; }
tile_shown() { [[ -n $(read_window extents-of-button "$1" | head -1) ]]; }
icons_drawn() {
  local box name
  box="$(grid_box)"
  [[ -n $box ]] || return 1
  for name in "${!icon_colour[@]}"; do
    # shellcheck disable=SC2086
    read_window holds-colour $box "${icon_colour[$name]}" 24 >/dev/null || { missing_icon="$name"; return 1; }
  done
}
open_sheet() {
  click_button "$apps_entry" "the operation bar"
  wait_until 60 "the sheet shows no tile for Safari" tile_shown Safari
  missing_icon=""
  wait_until 60 "the grid does not draw the icon of ${missing_icon:-each app}" icons_drawn
}

# 1. Tiles with their icons and names, and the Dock.
open_sheet
for name in Safari 微信 Notes Calculator Tool; do
  tile_shown "$name" || fail_with_tree "the grid has no tile named $name"
done
tile_shown Helper && fail_with_tree "the background-only Helper has a tile"
[[ -n $(read_window extents-of-id mac-apps-dock-strip | head -1) ]] || fail_with_tree "the Dock strip is not shown"
expect_painted "Safari" "the Safari tile"
"$probe" shot "$window" "$screens/stand-in-sheet.png" || true
echo "PASS: the stand-in Mac's tiles draw their icons and names, and its Dock strip shows"

# 2. Pinyin search.
click_id mac-apps-search-field "the sheet's search"
xdotool type --delay 40 weixin
only_weixin() { tile_shown 微信 && ! tile_shown Safari && ! tile_shown Notes && ! tile_shown Tool; }
wait_until 20 "\"weixin\" does not leave only the 微信 tile" only_weixin
"$probe" shot "$window" "$screens/weixin.png" || true
click_id mac-apps-search-clear "the search's clear button"
wait_until 20 "clearing the search does not bring the tiles back" tile_shown Tool
echo "PASS: \"weixin\" leaves only the 微信 tile"

# 3. Opening an application with no bundle id: it is not shown in a display.
click_button Tool "the sheet's grid"
opened_tool() { grep -qxF "$user_home/Applications/Tool.app" "$user_home/open.calls" 2>/dev/null; }
wait_until 30 "tapping Tool ran no open on the host ($(cat "$user_home/open.calls" 2>/dev/null))" opened_tool
wait_until 20 "no \"Opened Tool\" is shown" shows_text "Opened Tool"
echo "PASS: tapping Tool opens $(tail -1 "$user_home/open.calls") on the host and says \"Opened Tool\""

# 4. After a restart the icons come from the cache.
before="$(conversions)"
((before > 0)) || fail "the host converted no icon"
stop_runner_for_restart "$runner_pid"
launch_runner restarted
window="$(main_window)"
wait_until 90 "after the restart the rail does not show photos" in_rail photos
open_in_rail photos
open_sheet
sleep 3
(($(conversions) == before)) || fail "after the restart the host converted $(( $(conversions) - before )) icons again"
echo "PASS: after the restart the icons show from the cache, with no conversion on the host"
stop_runner "$runner_pid"
