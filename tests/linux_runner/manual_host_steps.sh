# A computer to add by hand, for window checks that reach another host over
# SSH: a system user of its own with a password and a key, a private sshd on
# 127.0.0.1 for it, and the steps that add it and one of its projects through
# the program's own forms. Sourced after display_session.sh (and
# sign_in_steps.sh); needs root, $window, $window_probe and $a11y_probe.

# make_host_user <password>: the user ($ssh_user, home $user_home) with that
# password and the key $work/user_key, and the port its sshd will take.
make_host_user() {
  ssh_port="$(free_port)"
  ssh_user="vessahost$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')"
  useradd -m -s /bin/sh "$ssh_user" || fail "could not make the user $ssh_user"
  printf '%s:%s\n' "$ssh_user" "$1" | chpasswd || fail "could not set the password of $ssh_user"
  user_home="$(getent passwd "$ssh_user" | cut -d: -f6)"
  ssh-keygen -q -t ed25519 -N '' -C '' -f "$work/user_key"
  mkdir -p "$user_home/.ssh"
  cp "$work/user_key.pub" "$user_home/.ssh/authorized_keys"
}
sshd_pid=""
stop_host() {
  if [[ -n $sshd_pid ]]; then kill "$sshd_pid" 2>/dev/null || true; fi
  if [[ -n ${ssh_user:-} ]]; then
    pkill -KILL -u "$ssh_user" 2>/dev/null || true
    userdel -r -f "$ssh_user" >/dev/null 2>&1 || true
  fi
}
# record_host_session <folder> <prompt>: a recorded Claude session, an hour
# old, in the user's ~/<folder>.
record_host_session() {
  mkdir -p "$user_home/$1"
  /usr/bin/python3 - "$user_home" "$1" "$2" <<'PY'
import datetime, json, os, re, sys, uuid
home, project, prompt = sys.argv[1:4]
cwd = os.path.join(home, project)
folder = os.path.join(home, ".claude", "projects", re.sub(r"[/.]", "-", cwd))
os.makedirs(folder, exist_ok=True)
session = str(uuid.uuid4())
start = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=1)
def line(kind, message, seconds):
    stamp = (start + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
    return {"type": kind, "sessionId": session, "uuid": str(uuid.uuid4()), "timestamp": stamp, "cwd": cwd,
            "message": message}
with open(os.path.join(folder, session + ".jsonl"), "w", encoding="utf-8") as out:
    for entry in [line("user", {"role": "user", "content": prompt}, 0),
                  line("assistant", {"role": "assistant", "id": "msg_1", "model": "claude-sonnet-4-5",
                                     "content": [{"type": "text", "text": "Done: the notes are tidy."}]}, 2)]:
        out.write(json.dumps(entry, separators=(",", ":")) + "\n")
PY
}
# start_host_sshd [command]: the sshd, running every session through the
# command when one is given; the user's files are made theirs first.
start_host_sshd() {
  chown -R "$ssh_user:" "$user_home"
  chmod 700 "$user_home/.ssh"
  chmod 600 "$user_home/.ssh/authorized_keys"
  mkdir -p /run/sshd "$work/sshd"
  ssh-keygen -q -t ed25519 -N '' -f "$work/sshd/host_key"
  cat >"$work/sshd/config" <<EOF
ListenAddress 127.0.0.1:$ssh_port
HostKey $work/sshd/host_key
PidFile none
UsePAM no
PasswordAuthentication yes
PubkeyAuthentication yes
KbdInteractiveAuthentication no
AllowUsers $ssh_user
LogLevel VERBOSE
EOF
  if [[ -n ${1:-} ]]; then printf 'ForceCommand %s\n' "$1" >>"$work/sshd/config"; fi
  /usr/sbin/sshd -D -f "$work/sshd/config" -E "$work/sshd.log" &
  sshd_pid=$!
  started_pids+=("$sshd_pid")
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$ssh_port") 2>/dev/null && break
    sleep 0.1
  done
}
logins() { grep -c "Accepted $1 for $ssh_user" "$work/sshd.log" || true; }

read_window() { "$window_probe" "$@" 2>/dev/null || true; }
fail_with_tree() {
  echo "--- shown widgets ---" >&2
  read_window tree >&2
  fail "$@"
}
# wait_until <seconds> <what failed> <command...>; the command is run anew
# each time, so a check that reads the window passes as a function.
wait_until() {
  local seconds="$1" what="$2" _
  shift 2
  for _ in $(seq $((seconds * 5))); do
    "$@" && return 0
    sleep 0.2
  done
  fail_with_tree "$what"
}
# click_on <probe command> <what> <argument>: a pointer click in the middle
# of the widget the window probe finds.
click_on() {
  local box=""
  for _ in $(seq 100); do
    box="$(read_window "$1" "$3" | head -1)"
    [[ -n $box ]] && break
    sleep 0.2
  done
  [[ -n $box ]] || fail_with_tree "$2: no ${1#extents-of-} \"$3\" is shown"
  read -r x y w h <<<"$box"
  xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2)) click 1
}
click_id() { click_on extents-of-id "$2" "$1"; }
click_button() { click_on extents-of-button "$2" "$1"; }
# click_row <name> <where>: the shown list row of that name.
click_row() {
  local box=""
  for _ in $(seq 100); do
    box="$(awk -F'\t' -v name="'$1'" '$1 == "list item" && $2 == name { print $3; exit }' <<<"$(read_window tree)")"
    [[ -n $box ]] && break
    sleep 0.2
  done
  [[ -n $box ]] || fail_with_tree "$2: no row \"$1\" is shown"
  read -r x y w h <<<"$box"
  xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2)) click 1
}
# crumbs <folder>: the folder picker's breadcrumb for it, "/ › a › b".
crumbs() {
  local text="/" part
  local IFS=/
  for part in ${1#/}; do text+=" › $part"; done
  printf '%s' "$text"
}
type_into() {
  click_id "$1" "$3"
  xdotool key ctrl+a
  xdotool type --delay 15 -- "$2"
}
# A shown widget's name or text holds the needle.
shows_text() { grep -qF -- "$1" <<<"$(read_window tree)" || [[ -n $(read_window text-with "$1") ]]; }
gone() { [[ -z $(read_window extents-of-id "$1") ]]; }
# The rail's tile of a project, as "x y w h", when it is shown.
rail_tile() {
  awk -F'\t' -v name="'$1'" '$1 == "list item" && $2 == name { print $3; exit }' <<<"$(read_window tree)"
}
in_rail() { [[ -n $(rail_tile "$1") ]]; }
open_in_rail() {
  local x y w h
  read -r x y w h <<<"$(rail_tile "$1")"
  [[ -n ${h:-} ]] || fail_with_tree "no tile $1 in the rail"
  xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2)) click 1
}
# open_devices: rail -> Profile -> Devices, unless the devices section is
# shown already (Profile again would close the settings).
open_devices() {
  if ! shows_text "Manual SSH hosts"; then
    click_button "Profile" "the rail"
    click_id profile-section-devices "the settings pane"
  fi
  "$a11y_probe" wait-text "Manual SSH hosts" 30000 || fail_with_tree "the devices section has no manual SSH hosts"
}
save_form() {
  click_button "Save" "the operation bar"
  wait_until 30 "Save did not close the form" gone host-form
}
# fill_host_form <password>: "Add SSH host" with this host's address, user,
# port and password, not yet saved.
fill_host_form() {
  click_id add-ssh-host "the devices section"
  "$a11y_probe" wait-text "New SSH host" 20000 || fail_with_tree "Add SSH host opened no form"
  type_into host-form-address "127.0.0.1" "the address field"
  type_into host-form-username "$ssh_user" "the user field"
  click_id host-form-advanced "the form"
  type_into host-form-port "$ssh_port" "the port field"
  click_button "Password" "the authentication choice"
  "$a11y_probe" wait-text "Leave blank to keep your current password." 20000 ||
    fail_with_tree "choosing Password shows no password field"
  type_into host-form-secret "$1" "the password field"
}
# add_project_from_rail <folder>: the rail's "Project", the host's chip, the
# folder picker at the user's home, then ~/<folder>.
add_project_from_rail() {
  click_button "Project" "the rail"
  click_button "127.0.0.1" "the add-project dialog's host chips"
  click_button "Select project" "the add-project dialog"
  "$a11y_probe" wait-text "$(crumbs "$user_home")" 60000 || fail_with_tree "the folder picker did not open at $user_home"
  click_row "$1" "the folder picker"
  "$a11y_probe" wait-text "$(crumbs "$user_home/$1")" 30000 || fail_with_tree "the picker did not open $1"
  click_button "Select" "the folder picker"
  wait_until 30 "the project $1 is not in the rail" in_rail "$1"
}
