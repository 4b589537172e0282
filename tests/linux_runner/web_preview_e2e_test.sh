#!/usr/bin/env bash
# Host previews in the system browser, in the scene of the main window
# check, with openbox on the display and a recording browser for http and
# https. The General folder holds site/about.html, graph.dot (no graph
# statement) and docs/mkdocs.yml; a stand-in mkdocs first on PATH writes one
# line and exits.
# 1. site/about.html: the preview says "Opened in your browser." (drawn);
#    the browser got http://127.0.0.1:<port>/about.html, which serves the
#    file's bytes.
# 2. Back in the folder: the preview server is gone and the port refuses.
# 3. graph.dot: the ordinary preview, no error panel.
# 4. docs/mkdocs.yml: "Couldn't start the preview server. Try again." with
#    the stand-in's line in the painted log box, and "Retry".
# Arguments: <runner> <x11 probe> <transcripts folder>.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
start_window_manager
# shellcheck source=file_sheet_steps.sh
source "$here/file_sheet_steps.sh"
require_tool curl

install_recording_browser

mkdir -p "$general/site" "$general/docs"
about="$general/site/about.html"
printf '<!doctype html>\n<html><body><h1>About this site</h1><p>Served from the host.</p></body></html>\n' >"$about"
printf '// A note about graphs, with no graph in it.\n' >"$general/graph.dot"
printf 'site_name: Check docs\n' >"$general/docs/mkdocs.yml"
stand_ins="$work/stand-in-tools"
mkdir -p "$stand_ins"
mkdocs_line="mkdocs stand-in: this machine builds no documentation"
printf '#!/bin/sh\necho "%s"\nexit 1\n' "$mkdocs_line" >"$stand_ins/mkdocs"
chmod 755 "$stand_ins/mkdocs"
# This computer's commands run in a login shell, whose profile sets PATH.
export PATH="$stand_ins:$PATH"
printf 'PATH="%s:$PATH"\nexport PATH\n' "$stand_ins" >>"$HOME/.profile"

# server_pids: the preview servers of the General folder running now; only
# those working in it or naming it, as other checks running beside this one
# have processes whose command lines match too.
server_pids() {
  local pid
  for pid in $(pgrep -f "http\.server|vessa.*preview|preview.*serve" || true); do
    if [[ $(readlink "/proc/$pid/cwd" 2>/dev/null) == "$general"* ]] ||
      grep -qzF "$general" "/proc/$pid/cmdline" 2>/dev/null; then
      echo "$pid"
    fi
  done
}
refuses() { ! curl -s --max-time 3 -o /dev/null "$1"; }
# screen_colours <shot> <screen box>: colours_of for a box already in screen
# coordinates (a text range's).
screen_colours() {
  local report
  # shellcheck disable=SC2086
  report="$("$files_probe" colours "$1" $2)" || fail "no pixels at $2 on $1"
  colours="$(awk '$1 == "colours" { print $2 }' <<<"$report")"
  surface="$(awk '$1 == "surface" { print $2 }' <<<"$report")"
  darker="$(awk '$1 == "darker" { print $2 }' <<<"$report")"
}

enter_general
window_origin
press "$files_button"
wait_for 20 "Files did not show the browser" breadcrumb_is "$(crumb)"
servers_before="$(server_pids | sort)"

# 1. about.html through the tunnel.
click_row site
wait_for 20 "a click on site did not open it" breadcrumb_is "$(crumb site)"
click_row about.html
wait_for 20 "about.html did not open in the preview" previewing 'about\.html'
opened_shown() { shown "^label\t'Opened in your browser\.'\t"; }
wait_for 60 "the preview of about.html never said \"Opened in your browser.\"" opened_shown
sleep 0.5
snap about-opened
box="$(text_box "Opened in your browser.")"
[[ -n $box ]] || fail_with_tree "\"Opened in your browser.\" has no place on screen"
screen_colours "$screens/about-opened.png" "$box"
((darker > 20)) || fail "\"Opened in your browser.\" is not drawn: $darker pixels darker than the surface $surface in $box"
recorded() { [[ -s $received ]] && grep -qE '^http://127\.0\.0\.1:[0-9]+/about\.html$' "$received"; }
wait_for 20 "the browser got no local address of about.html (got: $(cat "$received" 2>/dev/null))" recorded
address="$(grep -E '^http://127\.0\.0\.1:[0-9]+/about\.html$' "$received" | tail -1)"
curl -s --max-time 10 -o "$work/fetched.html" "$address" || fail "curl of $address failed"
cmp -s "$work/fetched.html" "$about" || fail "$address served other bytes than about.html ($(head -c 200 "$work/fetched.html"))"
servers="$(comm -13 <(echo "$servers_before") <(server_pids | sort) | tr '\n' ' ')"
[[ -n ${servers// /} ]] || fail "no preview server shows in the process list ($(ps -eo pid,args | grep -i python | head -5))"
echo "PASS: about.html opens in the browser at $address, which serves its bytes (server $servers), and the page says so, drawn"

# 2. Leaving the preview ends its server and its tunnel.
back_to_folder site || fail_with_tree "the browser is not back in site"
servers_gone() {
  local pid
  for pid in $servers; do kill -0 "$pid" 2>/dev/null && return 1; done
  return 0
}
wait_for 20 "the preview server ($servers) still runs after leaving the preview" servers_gone
wait_for 10 "$address still answers after leaving the preview" refuses "$address"
echo "PASS: leaving the preview ends its server and the local port refuses connections"

# 3. A file the web preview does not take keeps its ordinary preview.
back_to_folder
click_row graph.dot
wait_for 20 "graph.dot did not open in the preview" previewing 'graph\.dot'
ordinary() { read_window text-with "A note about graphs" | grep -q "with no graph in it"; }
wait_for 40 "graph.dot does not show its ordinary preview" ordinary
sleep 2
! shown "^push button\t'Retry'\t" || fail_with_tree "graph.dot shows an error panel"
ordinary || fail_with_tree "graph.dot's ordinary preview went away"
snap graph-dot
echo "PASS: graph.dot shows its ordinary preview, with no error panel"

# 4. A server that cannot start: the reason, its log and Retry.
back_to_folder
click_row docs
wait_for 20 "a click on docs did not open it" breadcrumb_is "$(crumb docs)"
click_row mkdocs.yml
wait_for 20 "mkdocs.yml did not open in the preview" previewing 'mkdocs\.yml'
# The name holds an apostrophe, so the tree quotes it with either quote.
failure_shown() { shown "^label\t[\"']Couldn't start the preview server\. Try again\.[\"']\t"; }
wait_for 60 "mkdocs.yml never said \"Couldn't start the preview server. Try again.\"" failure_shown
log_holds() { read_window text-with "$mkdocs_line" | grep -qF "$mkdocs_line"; }
wait_for 10 "the log box does not hold the stand-in's line" log_holds
shown "^push button\t'Retry'\t" || fail_with_tree "the failed preview offers no Retry"
sleep 0.5
snap mkdocs-failed
log_box="$(read_window extents-of-id web-preview-log | head -1)"
[[ -n $log_box ]] || fail_with_tree "the log has no place on screen"
colours_of "$screens/mkdocs-failed.png" "$log_box"
((colours > 2 && darker > 20)) ||
  fail "the log box is not painted: $colours colours, $darker pixels darker than $surface in $log_box"
echo "PASS: mkdocs.yml says \"Couldn't start the preview server. Try again.\" with the stand-in's line in a painted log box ($colours colours) and Retry"

[[ -z ${VESSA_KEPT_SCREENS:-} ]] || keep_screens
stop_runner "$runner_pid"
