#!/usr/bin/env bash
# The new-session launcher in the scene of the main window check, with a
# `claude` and an `agy` in ~/.local/bin that report themselves installed and
# signed in and otherwise run the fake agent. "New session" in the operation
# bar shows the agent chips over the composer, drawn; a prompt typed and
# sent starts Claude in a tmux session of its own, whose tab shows the
# prompt. Z.ai asks for its key, which "Save" writes to the host's private
# key file. A prompt saved as an idea shows in the ideas strip, fills the
# composer when clicked and is used up by the launch. With the view switch
# on Terminal the pane is a live shell: a command run there becomes a
# terminal tab.
# Arguments: <runner> <x11 probe> <transcripts folder> <fake agent>.
set -euo pipefail

fake_agent="$4"
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

[[ -x $fake_agent ]] || fail "no fake agent at $fake_agent"

# The agents' CLIs as the bootstrap probe finds them: a version, a signed-in
# status, and for anything else the fake agent under the CLI's own name.
bin="$HOME/.local/bin"
mkdir -p "$bin" "$work/agents"
ln -sf "$fake_agent" "$work/agents/claude"
ln -sf "$fake_agent" "$work/agents/agy"
agent_log="$work/fake-agent.jsonl"
write_cli() {
  local name="$1" version="$2"
  cat >"$bin/$name" <<EOF
#!/bin/sh
case "\$1 \$2" in
  '--version '*) echo '$version'; exit 0 ;;
  'auth status') echo '{"loggedIn": true}'; exit 0 ;;
esac
exec '$work/agents/$name' --transcript '$agent_log' "\$@"
EOF
  chmod 755 "$bin/$name"
}
write_cli claude "2.1.3 (Claude Code)"
write_cli agy "1.0.0"
export PATH="$bin:$PATH"

sessions_now() { tmux list-sessions -F '#{session_name}' 2>/dev/null | sort; }

enter_general
wait_for 60 "the list does not show \"build\"" shown "'build"

# A project without a chosen session opens on its launcher; later
# "Start a new session" in the operation bar opens it again.
open_launcher() {
  "$window_probe" press "Start a new session" >/dev/null ||
    click_named "Start a new session" ||
    fail_with_tree "the operation bar has no \"Start a new session\""
}
launcher_shown() { shown "Start an agent chat" && [[ -n $(read_window extents-of-id new-session-composer-field) ]]; }
# Signed in afresh, the project may already show the draft of a new session.
for _ in $(seq 10); do
  launcher_shown && break
  sleep 0.5
done
launcher_shown || open_launcher
wait_for 30 "\"Start a new session\" shows no launcher with its chips and composer" launcher_shown
for chip in Claude Codex Grok "Z.ai" DeepSeek Antigravity Pi; do
  shown "'$chip" || fail_with_tree "the launcher has no \"$chip\" chip"
done
hint_shown() { read_window description-of-id new-session-composer-field | grep -qF "Message Claude"; }
wait_for 10 "the composer does not ask \"Message Claude…\"" hint_shown
expect_painted "Start an agent chat" "the launcher's heading"
read -r lx ly lw lh <<<"$(read_window named-box "Start an agent chat")"
read -r cx cy cw ch <<<"$(read_window extents-of-id new-session-composer-field | head -1)"
[[ -n $lx && -n $cx ]] || fail_with_tree "the launcher's heading or field has no place on screen"
pane_box="$lx $ly $((cx + cw - lx > lw ? cx + cw - lx : lw)) $((cy + ch - ly))"
pixels_value() { read_window pixels-in $2 | awk -v name="$1" '$1 == name { print $2 }'; }
pane_colours="$(pixels_value colours "$pane_box")"
((pane_colours > 12)) || fail "the launcher's chips and composer hold $pane_colours colours, not the many drawn"
snap launcher
echo "PASS: \"Start a new session\" shows the launcher: the seven chips and \"Message Claude…\", $pane_colours colours drawn"

# A prompt typed and sent starts Claude in its own tmux session, and the
# session's tab shows the prompt.
before="$(sessions_now)"
click_id new-session-composer-field || fail_with_tree "the launcher's field has no place on screen"
xdotool type --delay 15 "count the files here"
xdotool key --window "$window" ctrl+Return
# While the agent starts, the pane shows the prompt on its way.
reaching() { shown "Connecting to AI" || ! launcher_shown; }
wait_for 10 "the launch shows no \"Connecting to AI…\"" reaching
shown "Connecting to AI" && echo "the launch showed \"Connecting to AI…\""
new_agent_session() { comm -13 <(printf '%s\n' "$before") <(sessions_now) | grep -q '^vc-'; }
wait_for 30 "sending from the launcher started no agent session (tmux has: $(sessions_now | tr '\n' ' '))" new_agent_session
prompt_in_chat() { ! launcher_shown && read_window tree | grep -qF "count the files here"; }
wait_for 60 "the new session's tab does not show the prompt" prompt_in_chat
delivered() { grep -qF "count the files here" "$agent_log" 2>/dev/null; }
wait_for 30 "the fake agent never took the prompt ($(cat "$agent_log" 2>/dev/null | tail -3))" delivered
sessions_now | grep -qx build || fail "\"build\" is gone from tmux"
echo "PASS: the launcher's prompt started $(comm -13 <(printf '%s\n' "$before") <(sessions_now) | tr '\n' ' ')beside \"build\", and its tab shows the prompt"
