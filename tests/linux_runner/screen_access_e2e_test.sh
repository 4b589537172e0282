#!/usr/bin/env bash
# Agent screen access in the scene of the main window check: this computer
# has the host screen broker (a stub printing its status), a `claude` that
# reports itself installed and signed in and otherwise runs the fake agent,
# and a Claude session whose agent runs in its tmux pane. The launcher's
# "Screen" pill stores this computer's default, which grants the session the
# launcher then starts (its token in a 0600 file, never on the pane's
# command line). The chat's footer shows the "Screen" pill with its eye;
# turning access on in its sheet writes the session's grant file with mode
# 600, and the pill then says the session can see the screen.
# Arguments: <runner> <x11 probe> <transcripts folder> <fake agent>.
set -euo pipefail

fake_agent="$4"
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

[[ -x $fake_agent ]] || fail "no fake agent at $fake_agent"

install_screen_broker

mkdir -p "$work/screen"
session="$(/usr/bin/python3 - "$work/screen" <<'PY'
import datetime, json, os, sys, uuid
target = sys.argv[1]
session = str(uuid.uuid4())
start = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(minutes=1)
def line(kind, message, seconds):
    stamp = (start + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
    return {"type": kind, "sessionId": session, "uuid": str(uuid.uuid4()), "timestamp": stamp, "cwd": "/",
            "message": message}
lines = [line("user", {"role": "user", "content": "Look at my screen."}, 0),
         line("assistant", {"role": "assistant", "id": "msg_1", "model": "claude-sonnet-4-5",
                            "content": [{"type": "text", "text": "I need screen access first."}]}, 1)]
with open(os.path.join(target, "screen.jsonl"), "w", encoding="utf-8") as out:
    for entry in lines:
        out.write(json.dumps(entry, separators=(",", ":")) + "\n")
print(session)
PY
)"
transcripts="$work/screen" place_transcript screen.jsonl 60

# The launch puts ~/.vessalink/bin first in the agent's PATH; the
# bootstrap probe finds the same CLI in ~/.local/bin. Run by the name
# "claude", the fake agent keeps its transcript where Claude does.
mkdir -p "$work/agents"
ln -sf "$fake_agent" "$work/agents/claude"
cat >"$HOME/.vessalink/bin/claude" <<SH
#!/bin/sh
case "\$1 \$2" in
  '--version '*) echo '2.1.3 (Claude Code)'; exit 0 ;;
  'auth status') echo '{"loggedIn": true}'; exit 0 ;;
esac
exec '$work/agents/claude' "\$@"
SH
chmod 755 "$HOME/.vessalink/bin/claude"
mkdir -p "$HOME/.local/bin"
ln -sf "$HOME/.vessalink/bin/claude" "$HOME/.local/bin/claude"
export PATH="$HOME/.local/bin:$PATH"
pane="vc-${session:0:8}"
tmux kill-session -t "$pane" 2>/dev/null || true
tmux new-session -d -s "$pane" -x 200 -y 50 -c "$general" "$(printf '%q' "$HOME/.vessalink/bin/claude")"

tooltip_of() { read_window description-of-id "$1"; }
enter_general
wait_for 60 "the list does not show \"build\"" shown "'build"

# The launcher's pill: no session yet, so its sheet stores the default.
launcher_pill() { [[ -n $(read_window extents-of-id new-session-screen-access) ]]; }
for _ in $(seq 10); do
  launcher_pill && break
  sleep 0.5
done
launcher_pill || "$window_probe" press "Start a new session" >/dev/null || "$window_probe" press "New session" >/dev/null ||
  fail_with_tree "neither the operation bar nor the session list offers a new session"
wait_for 60 "the launcher shows no \"Screen\" pill" launcher_pill
[[ $(tooltip_of new-session-screen-access) == "This session can't see the screen. Select to change" ]] ||
  fail_with_tree "the launcher's pill says \"$(tooltip_of new-session-screen-access)\" with no default stored"
id_painted new-session-screen-access "the launcher's \"Screen\" pill"
click_id new-session-screen-access || fail_with_tree "the launcher's pill has no place on screen"
wait_for 10 "the launcher's pill does not open \"Screen access\"" shown "Screen access"
switch_shown() { [[ -n $(read_window extents-of-id screen-access-switch) ]]; }
wait_for 20 "the sheet has no access switch" switch_shown
click_id screen-access-switch || fail_with_tree "the switch has no place on screen"
wait_for 20 "the sheet does not say the switch is on" shown "Setting up skill|Screen recording is ready"
xdotool key --window "$window" Escape
defaulted() { [[ $(tooltip_of new-session-screen-access) == "This session can see the screen. Select to change" ]]; }
wait_for 30 "the launcher's pill still says \"$(tooltip_of new-session-screen-access)\" after the default was stored" defaulted
[[ ! -d $HOME/.vessalink/run/broker-grants ]] || fail "storing the default wrote a grant: $(ls "$HOME/.vessalink/run/broker-grants")"
echo "PASS: the launcher's pill stores the default, and then says a new session will see the screen"

sessions_now() { tmux list-sessions -F '#{session_name}' 2>/dev/null | sort; }
before="$(sessions_now)"
click_id new-session-composer-field || fail_with_tree "the launcher's field has no place on screen"
xdotool type --delay 15 "what is on my screen"
xdotool key --window "$window" ctrl+Return
new_agent_session() { comm -13 <(printf '%s\n' "$before") <(sessions_now) | grep -q '^vc-'; }
wait_for 60 "sending from the launcher started no agent session (tmux has: $(sessions_now | tr '\n' ' '))" new_agent_session
tokens="$HOME/.vessalink/run/broker-grants"
token_grant() { compgen -G "$tokens/*-*-*-*-*" >/dev/null; }
wait_for 60 "the launch on a host whose default is on wrote no grant (tmux has: $(sessions_now | tr '\n' ' '))" token_grant
token_file="$(compgen -G "$tokens/*-*-*-*-*" | head -1)"
token="$(basename "$token_file")"
[[ $(stat -c %a "$token_file") == 600 ]] || fail "the launch's grant has mode $(stat -c %a "$token_file"), not 600"
[[ $(stat -c %a "$tokens") == 700 ]] || fail "the grant folder is not 700"
grep -q '"agent":"Claude' "$token_file" || fail "the launch's grant names another agent: $(cat "$token_file")"
if tmux list-panes -a -F '#{pane_start_command}' | grep -qF "$token"; then
  fail "the token is on a pane's command line"
fi
# The fake agent records each start: its arguments and the token it found
# in its environment.
starts="$HOME/fake-claude.jsonl"
got_token() { grep -qF "\"session_token\":\"$token\"" "$starts" 2>/dev/null; }
wait_for 30 "the agent did not get the token in its environment ($(tail -2 "$starts" 2>/dev/null))" got_token
grep -F "\"session_token\":\"$token\"" "$starts" | sed 's/"session_token":"[^"]*"//' | grep -qF "$token" &&
  fail "the token is among the agent's arguments"
echo "PASS: the launch on a host whose default is on writes a 0600 grant for its token, which reaches the agent in its environment and no command line"
launched_sees() { [[ $(tooltip_of usage-footer-screen) == "This session can see the screen. Select to change" ]]; }
wait_for 60 "the launched session's pill says \"$(tooltip_of usage-footer-screen)\"" launched_sees
echo "PASS: the launched session's pill reads granted"

open_listed_session "Look at my screen" "Look at"

pill_shown() { [[ -n $(read_window extents-of-id usage-footer-screen) ]]; }
wait_for 60 "the chat shows no \"Screen\" pill" pill_shown
tooltip() { tooltip_of usage-footer-screen; }
[[ $(tooltip) == "This session can't see the screen. Select to change" ]] ||
  fail_with_tree "the pill says \"$(tooltip)\" before access was given"
[[ -n $(read_window extents-of-button Screen) ]] || fail_with_tree "the pill is not a button named \"Screen\""
read -r pill_x pill_y pill_width pill_height <<<"$(read_window extents-of-id usage-footer-screen | head -1)"
# The eye sits before the label: its own cell holds a drawn glyph.
box_painted "$pill_x" "$pill_y" 18 "$pill_height" "the pill's eye"
box_painted "$pill_x" "$pill_y" "$pill_width" "$pill_height" "the \"Screen\" pill"
echo "PASS: the chat's footer shows the \"Screen\" pill with its eye"

click_id usage-footer-screen || fail_with_tree "the pill has no place on screen"
wait_for 10 "the pill does not open \"Screen access\"" shown "Screen access"
wait_for 20 "the sheet has no access switch" switch_shown
click_id screen-access-switch || fail_with_tree "the switch has no place on screen"
grant="$HOME/.vessalink/run/broker-grants-by-name/$pane"
granted() { [[ -f $grant ]]; }
wait_for 30 "turning access on wrote no grant at $grant" granted
[[ $(stat -c %a "$grant") == 600 ]] || fail "the grant has mode $(stat -c %a "$grant"), not 600"
[[ $(stat -c %a "$(dirname "$grant")") == 700 ]] || fail "the grant folder is not 700"
grep -q "\"sessionId\":\"$session\"" "$grant" || fail "the grant names another session: $(cat "$grant")"
for skill in .claude .agents .grok; do
  [[ -f $HOME/$skill/skills/vessalink-host/SKILL.md ]] || fail "no skill file under $skill"
done
echo "PASS: turning access on in the sheet writes a grant file with mode 600"

xdotool key --window "$window" Escape
sees() { [[ $(tooltip) == "This session can see the screen. Select to change" ]]; }
wait_for 30 "the pill still says \"$(tooltip)\" after access was given" sees
id_painted usage-footer-screen "the granted pill"
echo "PASS: the pill's tooltip becomes \"This session can see the screen. Select to change\""

stop_runner "$runner_pid"
# The token is a secret: no log and no file but its grant (and the fake
# agent's own record) holds it.
holders="$(grep -rlF "$token" "$work" "$HOME" 2>/dev/null | grep -vxF -e "$token_file" -e "$starts" || true)"
[[ -z $holders ]] || fail "the launch's token is written in: $holders"
echo "PASS: the token is in no log and no other file"
