# shellcheck shell=bash
# Sourced by the file sheet's window checks after main_window_scene.sh: the
# General folder's src/app.ts of 40 numbered lines, reading the sheet's rows
# and breadcrumb, real clicks on its rows and buttons, and the colours of a
# window box on a screenshot.

files_probe="$here/file_browser_probe.py"
files_button="View and edit project files"

mkdir -p "$general/src"
for n in $(seq 1 40); do printf 'const line%d = %d;\n' "$n" "$n"; done >"$general/src/app.ts"

read_files() { "$files_probe" "$@" 2>/dev/null || true; }
# The shown file rows from the top down, one name a line.
row_names() { read_files rows | cut -f2; }
row_shown() { row_names | grep -qxF "$1"; }
breadcrumb_is() { shown "^label\t'$1'\t"; }
crumb() { printf 'General'; [[ -z ${1:-} ]] || printf ' › %s' "$1"; }
# click_box <what> <x y w h in the window>: a real click in its middle.
click_box() {
  local x y width height
  [[ -n $2 ]] || fail_with_tree "no $1 to click"
  read -r x y width height <<<"$2"
  click_in_window "$x" "$y" "$width" "$height"
}
row_box() { read_files rows | awk -F'\t' -v name="$1" '$2 == name { print $1; exit }'; }
# click_row <name>: a real click on the shown file row, once its place holds:
# a row just built may be read before the list lays it out in its place.
click_row() {
  click_box "file row \"$1\" (rows: $(row_names | tr '\n' '|'))" "$(steady_box row_box "$1")"
}
# steady_box <command...>: the box the command reads, once two reads a
# quarter second apart agree: a bar that slides buttons in reports them
# before they reach their place.
steady_box() {
  local box next _
  box="$("$@")"
  for _ in $(seq 1 20); do
    sleep 0.25
    next="$("$@")"
    [[ -n $box && $next == "$box" ]] && break
    box="$next"
  done
  printf '%s' "$box"
}
# press <button name>: a real click on the shown button of that name.
press() { click_box "button \"$1\"" "$(steady_box read_window extents-of-button "$1")"; }
# A box in window coordinates of the node with the accessible id.
id_box() { read_window extents-of-id "$1" | head -1; }
# The screen box where the text part is drawn.
text_box() { read_window range-box "$1" "$1"; }
# previewing <name as a pattern>: the preview's title names that file.
previewing() { shown "^label\t'$1  \("; }
# Escape closes the preview (or the sheet) once the window has the keyboard.
escape() {
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key Escape
  sleep 0.5
}
# in_folder [folder under General]: the browser shows it, with no preview open.
in_folder() { breadcrumb_is "$(crumb "${1:-}")" && ! shown "^label\t'[^']+  \("; }
# back_to_folder [folder under General]: Escape until the browser shows it.
back_to_folder() {
  local _
  for _ in 1 2 3; do
    in_folder "${1:-}" && return 0
    escape
  done
  in_folder "${1:-}"
}

# The window's place on the screen, for reading window extents on a shot.
window_origin() {
  eval "$(xwininfo -id "$window" 2>/dev/null |
    sed -nE 's/^ *Absolute upper-left X: *([0-9]+)$/origin_x=\1/p; s/^ *Absolute upper-left Y: *([0-9]+)$/origin_y=\1/p')"
}
# on_screen <x y w h in the window>: the same box in screen coordinates.
on_screen() {
  local x y width height
  read -r x y width height <<<"$1"
  echo "$((origin_x + x)) $((origin_y + y)) $width $height"
}
# colours_of <shot> <window box>: sets colours, surface and darker.
colours_of() {
  local report
  # shellcheck disable=SC2046
  report="$("$files_probe" colours "$1" $(on_screen "$2"))" || fail "no pixels at $2 on $1"
  colours="$(awk '$1 == "colours" { print $2 }' <<<"$report")"
  surface="$(awk '$1 == "surface" { print $2 }' <<<"$report")"
  darker="$(awk '$1 == "darker" { print $2 }' <<<"$report")"
}
