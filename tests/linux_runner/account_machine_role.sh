#!/usr/bin/env bash
# One computer of the account machines' window check, run by
# account_machines_e2e_test.sh inside that computer's namespace, with the
# scene of the main window check (its own display, bus, keyring, home and
# tmux; every abstract socket stays inside the namespace). The role comes in
# VESSA_SCENE_ROLE:
#   beta, gamma - a host: sshd on port 22 of its address, a Claude session
#           whose agent runs in tmux in its General project; signed in once
#           in its window, then started again --hidden as at login; it
#           writes <role>.ready into the scene folder and serves until `done`
#           shows there; once <role>.restart shows there it stops its program
#           and starts it hidden again, and writes <role>.restarted;
#   alpha - the user's computer: signs in, then the checks on beta's tile,
#           sessions, chat and prompt, and on a cut link; with
#           VESSA_SCENE_CASE=direct, the route through beta's listener and
#           the direct-connection views of Profile > Devices instead
#           (direct_route_checks.sh); with VESSA_SCENE_CASE=relay, gamma
#           reached through beta and through the hosted relay, and the move
#           to the LAN once gamma answers there (relay_route_checks.sh);
#           with VESSA_SCENE_CASE=p2p, beta reached over QUIC alone, under
#           loss and after beta's program starts again (p2p_route_checks.sh);
#           with VESSA_SCENE_CASE=webrtc, no window: a phone of the account
#           (the test offerer) reaches beta's SSH over a WebRTC data channel
#           (webrtc_route_checks.sh); beta then starts with a stand-in
#           sound server, and without one once <role>.no-audio shows.
# Arguments: <runner> <x11 probe> <transcripts folder> <fake agent>.
set -euo pipefail
# A command that fails outside a check ends the role at once; say which, or
# the scene reports only the role's status.
set -E
trap '_status=$?; echo "FAIL: \"$BASH_COMMAND\" ended with status $_status (${BASH_SOURCE[0]##*/} line $LINENO)" >&2' ERR

fake_agent="$4"
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
# shellcheck source=../support/computers_scene.sh
source "$here/../support/computers_scene.sh"

[[ -x $fake_agent ]] || fail "no fake agent at $fake_agent"
role="$VESSA_SCENE_ROLE"
scene_dir="$VESSA_SCENE_DIR"
scene_case="${VESSA_SCENE_CASE:-lan}"
# Each computer's listener at a port of its own, which the help names.
case $role in
  alpha) listener_port=50011 ;;
  beta) listener_port=50012 ;;
  *) listener_port=50013 ;;
esac
export VESSALINK_REACHABLE_LISTENER_PORT="$listener_port"
# The scene's one backend, through this computer's forwarder; it outlives
# each computer.
backend_data="$scene_dir/backend"
export VESSA_BACKEND_PORT="$VESSA_SCENE_BACKEND_PORT" VESSA_BACKEND_DATA_DIR="$backend_data"
backend_pid="$(cat "$backend_data/backend.pid")"
stop_backend() { :; }
# What this computer's run leaves for the scene's log when it fails.
keep_log() {
  cp "$work"/*.log "$scene_dir/$role-logs/" 2>/dev/null || true
  # A scene kept for a look keeps each computer's data too.
  [[ -z ${VESSA_SCENE_KEEP:-} ]] || cp -r "$XDG_DATA_HOME" "$scene_dir/$role-data" 2>/dev/null || true
}
mkdir -p "$scene_dir/$role-logs"
trap 'keep_log; stop_tmux; cleanup' EXIT

if [[ $role == beta || $role == gamma ]]; then
  scene_start_sshd "$work/sshd" "$VESSA_SCENE_ADDRESS"
  started_pids+=("$sshd_pid")
  cp_sshd_log() { cp "$work/sshd/sshd.log" "$scene_dir/$role-logs/" 2>/dev/null || true; }
  trap 'cp_sshd_log; keep_log; stop_tmux; cleanup' EXIT

  session="$(place_claude_exchange "$role-chat" 60 "Say hello from $role." "Hello from $role.")"
  transcript="$agent_folder/$session.jsonl"
  keys_log="$work/fake-agent-keys.jsonl"
  mkdir -p "$work/agent-bin"
  # Named as the agent's CLI, so the pane is seen to run it.
  ln -sf "$fake_agent" "$work/agent-bin/claude"
  # Where the chat is checked for the agent's answers, the agent gives one.
  agent_reply=""
  reply_option=""
  if [[ $scene_case == p2p ]]; then
    agent_reply="Heard on $role."
    reply_option=" --reply $(printf '%q' "$agent_reply")"
  fi
  tmux new-session -d -s "vc-${session:0:8}" -x 200 -y 50 -c "$general" \
    "$(printf '%q' "$work/agent-bin/claude") --transcript $(printf '%q' "$keys_log") --claude-transcript $(printf '%q' "$transcript")$reply_option"

  # Each host opens its own General; gamma, signed in last, is where the
  # account's navigation then stands.
  [[ $scene_case == relay ]] && general_holder="General on $role"
  enter_general
  # Signed in and serving as a host once its own General shows; the start
  # at login is the one the account's other computers meet.
  sleep 5
  stop_runner "$runner_pid"
  # The WebRTC route answers only where a sound server runs: a pactl that
  # answers stands in for one, until the scene asks for a start without.
  audio_bin="$work/audio-bin"
  mkdir -p "$audio_bin"
  printf '#!/bin/sh\nexit 0\n' >"$audio_bin/pactl"
  chmod +x "$audio_bin/pactl"
  start_hidden() {
    if [[ $scene_case == webrtc && ! -f $scene_dir/$role.no-audio ]]; then
      PATH="$audio_bin:$PATH" "$launch" --hidden >"$1" 2>&1 &
    else
      "$launch" --hidden >"$1" 2>&1 &
    fi
    runner_pid=$!
  }
  start_hidden "$work/hidden.log"
  started_pids+=("$runner_pid")
  sleep 2
  running "$runner_pid" || fail "the hidden start ended at once"
  printf 'session=%s\ntranscript=%s\nkeys=%s\ntmux=%s\nsshd_log=%s\nagent_reply=%q\nhidden_logs=%q\ninstallation=%s\n' \
    "$session" "$transcript" "$keys_log" "$TMUX_TMPDIR" "$work/sshd/sshd.log" "$agent_reply" "$work" \
    "$(cat "$HOME/.vessalink/host-identity")" >"$scene_dir/$role.ready"
  hidden_log="$work/hidden.log"
  starts=1
  deadline=$((SECONDS + 900))
  until [[ -f $scene_dir/done ]]; do
    ((SECONDS < deadline)) || fail "the scene did not end within 15 minutes"
    running "$runner_pid" || fail "the hidden program ended while serving (log: $(tail -5 "$hidden_log"))"
    if [[ -f $scene_dir/$role.restart ]]; then
      # As at a new login: the old program gone for good (its single
      # instance and its QUIC port free), then the hidden start again.
      rm "$scene_dir/$role.restart"
      stop_runner "$runner_pid"
      starts=$((starts + 1))
      hidden_log="$work/hidden-$starts.log"
      start_hidden "$hidden_log"
      started_pids+=("$runner_pid")
      touch "$scene_dir/$role.restarted"
    fi
    sleep 1
  done
  stop_runner "$runner_pid"
  exit 0
fi

# alpha
[[ $role == alpha ]] || fail "no such role: $role"
# shellcheck disable=SC1091
source "$scene_dir/beta.ready"
peer="$VESSA_SCENE_PEER_ADDRESS"
# The hosts signed in before: the code alpha is mailed is then the only one.
: >"$backend_data/outbox.txt"
if [[ $scene_case == webrtc ]]; then
  # shellcheck source=webrtc_route_checks.sh
  source "$here/webrtc_route_checks.sh"
  exit 0
fi
start_window_manager
# In the relay scene alpha opens what the account's navigation holds:
# gamma's General, which gamma opened last.
[[ $scene_case == relay ]] && general_holder=-
enter_general
signed_in=$SECONDS
tag_reads() { read_window breadcrumb | grep -qF "$1"; }
if [[ $scene_case == relay ]]; then
  # shellcheck disable=SC1091
  source "$scene_dir/gamma.ready"
  # shellcheck source=relay_route_checks.sh
  source "$here/relay_route_checks.sh"
  stop_runner "$runner_pid"
  exit 0
fi

# beta's tile: its host line reads "General on beta"; the tile holding it
# says how its host is reached.
tile_state() { read_window holder-of "General on beta" | cut -f1; }
tile_box() { read_window holder-of "General on beta" | cut -f2; }
tile_reads() { [[ $(tile_state) == "$1" ]]; }
wait_for 30 "beta's General tile does not say Connected within 30 s of signing in (it says \"$(tile_state)\")" \
  tile_reads Connected
echo "PASS: beta's General tile says Connected $((SECONDS - signed_in)) s after signing in"
snap beta-tile
read -r tile_x tile_y tile_w tile_h <<<"$(tile_box)"
# The tile's box is in the window's coordinates; the screen's pixels are
# read at the window's place.
eval "$(xwininfo -id "$window" | sed -nE 's/^ *Absolute upper-left X: *([0-9]+)$/origin_x=\1/p; s/^ *Absolute upper-left Y: *([0-9]+)$/origin_y=\1/p')"
pixels="$(read_window pixels-in $((origin_x + tile_x)) $((origin_y + tile_y)) "$tile_w" "$tile_h")"
colours="$(sed -n 's/^colours //p' <<<"$pixels")"
((colours > 6)) || fail "beta's tile paints $colours colours, no text ($pixels)"
ink_dark_on_light() {
  /usr/bin/python3 - "$pixels" <<'PY'
import sys
lines = dict(line.split(" ", 1) for line in sys.argv[1].splitlines())
luma = lambda hex_: sum(int(hex_[i:i + 2], 16) * w for i, w in ((0, 0.299), (2, 0.587), (4, 0.114)))
sys.exit(0 if luma(lines["surface"]) > 150 and luma(lines["ink"]) < 110 else 1)
PY
}
ink_dark_on_light || fail "beta's tile has no dark text on a light surface ($pixels)"
echo "PASS: beta's tile is painted with its text"

# Selecting it lists beta's sessions.
click_in_window "$tile_x" "$tile_y" "$tile_w" "$tile_h"
listed() { shown "Say hello from beta"; }
wait_for 60 "selecting beta's tile lists no session of beta (rows: $(read_window rows | tr '\n' '|'))" listed
if shown "Connect to this host to unlock project details"; then
  fail_with_tree "beta's sessions show beside \"Connect to this host to unlock project details.\""
fi
expect_painted "Say hello from beta" "beta's session card"
echo "PASS: beta's session is listed and painted"

if [[ $scene_case == direct ]]; then
  # shellcheck source=direct_route_checks.sh
  source "$here/direct_route_checks.sh"
  stop_runner "$runner_pid"
  exit 0
fi
if [[ $scene_case == p2p ]]; then
  # shellcheck source=p2p_route_checks.sh
  source "$here/p2p_route_checks.sh"
  stop_runner "$runner_pid"
  exit 0
fi
wait_context=bar_now wait_for 20 "the app bar does not read [via Wi-Fi / LAN]" \
  tag_reads "[via Wi-Fi / LAN]"
expect_painted "[via Wi-Fi / LAN]" "the app bar's route tag"
echo "PASS: the app bar says beta is reached over the local network"

click_named "Say hello from beta" || fail_with_tree "beta's session card has no place on screen"
chat_shown() { [[ -n $(read_window text-with "Hello from beta") ]]; }
wait_for 60 "opening beta's session shows no chat" chat_shown
expect_painted "Hello from beta" "beta's chat"
field_shown() { [[ -n $(read_window extents-of-id chat-composer-field) ]]; }
wait_for 60 "beta's chat shows no composer field" field_shown
click_id chat-composer-field || fail_with_tree "the composer field has no place on screen"
xdotool type --delay 20 "greetings across the bridge"
xdotool key ctrl+Return
in_pane() { ip netns exec "$VESSA_SCENE_PREFIX-beta" env TMUX_TMPDIR="$tmux" tmux capture-pane -p -t "vc-${session:0:8}"; }
taken_once() { [[ $(grep -c '"greetings across the bridge"' "$keys") == 1 ]]; }
wait_for 30 "the prompt did not reach beta's pane once (agent log: $(tr '\n' ' ' <"$keys"); pane: $(in_pane | tr -s ' \n' ' '))" taken_once
sleep 3
taken_once || fail "the prompt reached beta's pane $(grep -c '"greetings across the bridge"' "$keys") times"
echo "PASS: a prompt sent from alpha reaches beta's agent once"

# A cut link: beta is no longer reached, and is again once it heals.
scene_partition "$VESSA_SCENE_PREFIX-alpha" "$peer"
left_connected() { ! tile_reads Connected; }
wait_for 60 "with the link cut beta's tile still says Connected" left_connected
wait_context=bar_now wait_for 60 "with the link cut the app bar does not read [Disconnected]" \
  tag_reads "[Disconnected]"
echo "PASS: a cut link leaves beta's tile (\"$(tile_state)\") and the tag says [Disconnected]"
scene_heal "$VESSA_SCENE_PREFIX-alpha"
wait_for 90 "once the link healed beta's tile does not say Connected again (it says \"$(tile_state)\")" \
  tile_reads Connected
echo "PASS: once the link heals beta is connected again without a click"
stop_runner "$runner_pid"
