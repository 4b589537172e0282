#!/usr/bin/env bash
# This computer as a display host, in the scene of the main window check with
# openbox on the display, signed in at the local backend: a viewer of our own
# (tests/linux_runner/display_probe_viewer.py, written from the wire format)
# reaches the program's display port through a loopback sshd's forward, as
# another device does, and
# 1. gets stateSync for hello and the test display's monitor in displays;
# 2. gets ready for a virtual create, and a key frame that decodes to the
#    headless desktop a grab of it shows;
# 3. clicks on that desktop's xterm (the pointer lands there) and types a
#    command into it that writes a file;
# 4. keeps streaming while a connection of another user to the same port is
#    closed without a frame.
# Arguments: <runner> <x11 probe> <transcripts folder> <probe viewer>.
set -euo pipefail

viewer="$4"
here="$(dirname "${BASH_SOURCE[0]}")"
[[ $(id -u) == 0 ]] || {
  echo "SKIP: the sshd login and the other user's connection need root" >&2
  exit 77
}
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
require_tool gst-launch-1.0
require_tool xwd
require_tool setpriv
gst-inspect-1.0 avdec_h264 >/dev/null 2>&1 || {
  echo "SKIP: no H.264 decoder (gstreamer1.0-libav) to read the key frame with" >&2
  exit "$skip_status"
}
start_window_manager
start_test_backend

screens="$work/screens"
mkdir -p "$screens"
export VESSA_DISPLAY_PORT
VESSA_DISPLAY_PORT="$(free_port)"

# The other device's way in: a private sshd on loopback that takes one key.
ssh_port="$(free_port)"
mkdir -p /run/sshd "$work/sshd"
ssh-keygen -q -t ed25519 -N '' -f "$work/sshd/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/sshd/viewer_key"
cp "$work/sshd/viewer_key.pub" "$work/sshd/authorized_keys"
cat >"$work/sshd/config" <<CONFIG
ListenAddress 127.0.0.1:$ssh_port
HostKey $work/sshd/host_key
AuthorizedKeysFile $work/sshd/authorized_keys
PidFile none
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
AllowTcpForwarding local
LogLevel VERBOSE
CONFIG
/usr/sbin/sshd -D -f "$work/sshd/config" -E "$work/sshd.log" &
started_pids+=("$!")
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$ssh_port") 2>/dev/null && break
  sleep 0.1
done

enter_general
expect_painted "General" "the main window"
echo "PASS: the program runs signed in, its window drawn"

forwarded="$(free_port)"
ssh -F /dev/null -i "$work/sshd/viewer_key" -p "$ssh_port" -o BatchMode=yes -o StrictHostKeyChecking=no \
  -o UserKnownHostsFile=/dev/null -o ExitOnForwardFailure=yes -N \
  -L "127.0.0.1:$forwarded:127.0.0.1:$VESSA_DISPLAY_PORT" "$(id -un)@127.0.0.1" 2>"$work/ssh.log" &
started_pids+=("$!")
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$forwarded") 2>/dev/null && break
  sleep 0.1
done

/usr/bin/python3 "$viewer" "$forwarded" "$VESSA_DISPLAY_PORT" "$work" "$screens" "$HOME" >"$work/viewer.out" 2>&1 ||
  {
    cat "$work/viewer.out" >&2
    fail "the probe viewer did not see this computer's screen"
  }
cat "$work/viewer.out"
running "$runner_pid" || fail "the program exited while it was viewed"
# Its own window stays drawn while it serves the screen.
"$probe" shot "$window" "$screens/window-while-viewed.png" || fail "could not take the window's image"
colours="$("$probe" colours "$screens/window-while-viewed.png" 0 0 600 700)" || fail "cannot count the window's colours"
((colours > 20)) || fail "the window holds only $colours colours while it is viewed"
echo "PASS: the window is drawn while its screen is viewed ($colours colours)"
