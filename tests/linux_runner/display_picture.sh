# The display window's picture, for window checks that open a display of
# this computer: where it is, whether it shows anything, and whether it is
# the headless desktop's. Sourced after main_window_scene.sh; the readers
# need $screen_probe, $screens and $window.

# The tools a check viewing this computer's headless desktop needs; SKIP
# without an H.264 decoder for the viewer.
require_display_viewer() {
  require_tool xwd
  require_tool xdpyinfo
  require_tool Xvfb
  require_tool openbox
  require_tool xterm
  gst-inspect-1.0 avdec_h264 >/dev/null 2>&1 || gst-inspect-1.0 openh264dec >/dev/null 2>&1 || {
    echo "SKIP: no H.264 decoder (gstreamer1.0-libav or openh264) for the viewer" >&2
    exit "$skip_status"
  }
}

video_box() { read_window extents-of-id display-video-surface | head -1; }
# video_colours_over <count>: the picture's box holds more colours than that.
video_colours_over() {
  local box x y width height origin_x=0 origin_y=0 colours
  box="$(video_box)"
  [[ -n $box ]] || return 1
  read -r x y width height <<<"$box"
  ((width > 40 && height > 40)) || return 1
  eval "$(xwininfo -id "$window" 2>/dev/null |
    sed -nE 's/^ *Absolute upper-left X: *([0-9]+)$/origin_x=\1/p; s/^ *Absolute upper-left Y: *([0-9]+)$/origin_y=\1/p')"
  colours="$(read_window pixels-in $((origin_x + x)) $((origin_y + y)) "$width" "$height" | sed -n 's/^colours //p')"
  ((${colours:-0} > $1))
}
# picture_matches <what>: the window's picture is the headless desktop's
# now (a new desktop is black until its terminal is mapped).
picture_matches() {
  local what="$1" headless box close
  headless="$(/usr/bin/python3 "$screen_probe" headless)" || return 1
  box="$(video_box)"
  [[ -n $box ]] || return 1
  "$probe" shot "$window" "$screens/$what-window.png" || return 1
  # shellcheck disable=SC2086
  verdict="$(/usr/bin/python3 "$screen_probe" compare "$screens/$what-window.png" $box "$headless" \
    "$screens/$what-desktop.png")" || return 1
  close="$(sed -nE 's/.* close ([0-9.]+)$/\1/p' <<<"$verdict")"
  awk -v share="$close" 'BEGIN { exit !(share >= 0.7) }'
}
# expect_picture <what>: within 15 s the picture covers its box, and within
# 15 s more it is the headless desktop's.
expect_picture() {
  local what="$1" verdict=""
  wait_for 15 "$what: the display window shows no picture" video_colours_over 50
  wait_context=last_verdict wait_for 15 "$what: the picture is not the headless desktop's" picture_matches "$what"
  echo "PASS: $what: the window shows the headless desktop $(/usr/bin/python3 "$screen_probe" headless) ($verdict)"
}
last_verdict() { printf '%s' "${verdict:-no comparison}"; }

