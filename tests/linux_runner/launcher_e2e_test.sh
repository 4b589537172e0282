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
# Antigravity is signed in when its token is there and it lists a model; its
# agent here never reports the session it started.
mkdir -p "$HOME/.gemini/antigravity-cli"
printf 'token\n' >"$HOME/.gemini/antigravity-cli/antigravity-oauth-token"
cat >"$bin/agy" <<EOF
#!/bin/sh
case "\$1" in
  --version) echo '1.0.0'; exit 0 ;;
  models) echo 'gemini-3-pro'; exit 0 ;;
esac
exec '$work/agents/agy' --transcript '$agent_log' "\$@"
EOF
chmod 755 "$bin/agy"
export PATH="$bin:$PATH"

sessions_now() { tmux list-sessions -F '#{session_name}' 2>/dev/null | sort; }

enter_general
wait_for 60 "the list does not show \"build\"" shown "'build"

# A project without a chosen session opens on its launcher; later
# "Start a new session" in the operation bar opens it again.
# Right after a launch the operation bar offers the way back instead, and
# the session list's new-session card opens it.
open_launcher() {
  "$window_probe" press "Start a new session" >/dev/null ||
    "$window_probe" press "New session" >/dev/null ||
    fail_with_tree "neither the operation bar nor the session list offers a new session"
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
chip_fill() { pixels_value surface "$(read_window named-box "$1")"; }
[[ -n $(chip_fill Claude) && $(chip_fill Claude) != "$(chip_fill Codex)" ]] ||
  fail "the selected Claude chip is filled #$(chip_fill Claude) like the Codex chip's #$(chip_fill Codex)"
snap launcher
echo "PASS: \"Start a new session\" shows the launcher: the seven chips and \"Message Claude…\", $pane_colours colours drawn, Claude's chip filled #$(chip_fill Claude)"

# The chips take the arrows: from Codex, Left selects Claude again.
click_named "Codex" || fail_with_tree "the launcher has no Codex chip"
asks() { read_window description-of-id new-session-composer-field | grep -qF "$1"; }
wait_for 10 "choosing Codex does not ask \"Message Codex…\"" asks "Message Codex"
xdotool key --window "$window" Left
wait_for 10 "Left from the Codex chip does not select Claude (focus: $(focused_name))" asks "Message Claude"
echo "PASS: the chips follow the arrows: Left from Codex selects Claude"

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

# Z.ai without a key asks for one; "Save" writes it to the host's private
# key file, and the card gives way to the pills.
open_launcher
wait_for 30 "\"Start a new session\" from the session's tab shows no launcher" launcher_shown
click_named "Z.ai" || fail_with_tree "the launcher has no Z.ai chip"
card_shown() { shown "'z.ai API key'"; }
wait_for 20 "Z.ai without a key shows no key card" card_shown
expect_painted "Get your key" "the Z.ai key card"
click_named "z.ai API key" || fail_with_tree "the key field has no place on screen"
xdotool type --delay 15 "zk-test-0123456789"
"$window_probe" press "Save" >/dev/null || fail_with_tree "the key card has no Save"
key_file="$HOME/.claude/vessalink/zai.env"
saved() { [[ -f $key_file ]] && ! card_shown; }
wait_for 20 "Save wrote no $key_file or left the card shown" saved
[[ $(stat -c %a "$key_file") == 600 ]] || fail "$key_file has mode $(stat -c %a "$key_file"), not 600"
grep -qF "zk-test-0123456789" "$key_file" || fail "$key_file does not hold the typed key"
pills_shown() { [[ -n $(read_window extents-of-id new-session-model-pill) ]] || shown "^push button\t'(CLI default|Auto|Default)"; }
wait_for 20 "the Z.ai pills do not show once the key is saved" pills_shown
echo "PASS: Z.ai's key card saved the key to $key_file (mode 600), and its pills show"

# A prompt kept as an idea shows in the strip; clicked, it fills the
# composer, and the launch uses it up.
click_named "Claude" || fail_with_tree "the launcher has no Claude chip"
idea="plan the release notes"
click_id new-session-composer-field || fail_with_tree "the launcher's field has no place on screen"
xdotool type --delay 15 "$idea"
save_link() { [[ -n $(read_window extents-of-id new-session-save-idea) ]]; }
wait_for 10 "the prompt offers no \"Save as an idea\"" save_link
click_id new-session-save-idea || fail_with_tree "\"Save as an idea\" has no place on screen"
idea_card() { read_window tree | grep -qP "\t'$idea'\t"; }
wait_for 20 "the saved idea shows no card in the strip" idea_card
expect_painted "$idea" "the idea's card"
field_holds() { [[ $(read_window text-of-id new-session-composer-field) == "$1" ]]; }
click_named "$idea" || fail_with_tree "the idea's card has no place on screen"
wait_for 10 "the idea's card did not fill the composer (it reads \"$(read_window text-of-id new-session-composer-field)\")" field_holds "$idea"
editing() { shown "Editing a saved idea. Done editing"; }
wait_for 10 "the composer does not say \"Editing a saved idea. Done editing\"" editing
before="$(sessions_now)"
click_id new-session-composer-field
xdotool key --window "$window" ctrl+Return
wait_for 30 "launching the idea started no agent session" new_agent_session
open_launcher
wait_for 30 "\"Start a new session\" shows no launcher after the idea's launch" launcher_shown
idea_gone() { ! idea_card; }
wait_for 20 "the launched idea is still in the strip" idea_gone
echo "PASS: the prompt saved as an idea showed in the strip, filled the composer and was used up by its launch"

# An Antigravity launch whose agent never reports its session gives up:
# the prompt is back and "Copy command" copies the command, without a token.
click_named "Antigravity" || fail_with_tree "the launcher has no Antigravity chip"
agy_hint() { read_window description-of-id new-session-composer-field | grep -qF "Antigravity"; }
wait_for 20 "choosing Antigravity does not ask for an Antigravity prompt" agy_hint
agy_prompt="tidy the imports"
click_id new-session-composer-field || fail_with_tree "the launcher's field has no place on screen"
xdotool type --delay 15 "$agy_prompt"
wait_for 10 "the prompt did not reach the field" field_holds "$agy_prompt"
xdotool key --window "$window" ctrl+Return
gave_up() { shown "Couldn't start the session"; }
wait_for 90 "the Antigravity launch that never reported its session shows no failure" gave_up
wait_for 20 "the failed launch did not put the prompt back (the field reads \"$(read_window text-of-id new-session-composer-field)\")" field_holds "$agy_prompt"
"$window_probe" press "Copy command" >/dev/null || fail_with_tree "the failure offers no \"Copy command\""
# Antigravity's command line takes no session id: the copied command is the
# agent's own with the prompt.
copied_command() { read_window clipboard | grep -qE "^agy .*'$agy_prompt'"; }
wait_for 10 "\"Copy command\" copied \"$(read_window clipboard)\", not the agent's command with the prompt" copied_command
! read_window clipboard | grep -qiE 'token|zk-test' || fail "the copied command holds a token or key: $(read_window clipboard)"
echo "PASS: the Antigravity launch gave up, the prompt came back and \"Copy command\" copied: $(read_window clipboard)"
click_id new-session-composer-field
xdotool key --window "$window" ctrl+a BackSpace
click_named "Claude" || fail_with_tree "the launcher has no Claude chip"
bar_gone() { ! shown "Command copied"; }
wait_for 20 "the \"Command copied\" bar stays" bar_gone

# With the view switch on Terminal the pane is a live shell: a command run
# there becomes a terminal tab.
: >"$general/launcher-listing-mark.txt"
click_button "Chat view. Select to switch to terminal view" || fail_with_tree "the operation bar has no view switch"
draft_terminal() { [[ -n $(read_window extents-of-id new-session-raw-terminal) ]] && [[ $(read_window role-text terminal) == *[\$#]" "* ]]; }
wait_for 30 "the terminal view of the launcher shows no shell" draft_terminal
draft_name="$(sessions_now | grep '^vc-draft-' | head -1)"
[[ -n $draft_name ]] || fail "the draft terminal runs in no \"vc-draft-\" tmux session ($(sessions_now | tr '\n' ' '))"
snap draft-terminal
# The command Enter would run is painted right of the prompt, faint: ink
# there, at well under the text's contrast.
prompt_mark='$'
[[ $(read_window role-text terminal) == *'$ '* ]] || prompt_mark='#'
read -r px py pw ph <<<"$(read_window range-box "$prompt_mark " "$prompt_mark")"
[[ -n $px ]] || fail_with_tree "the draft terminal's prompt has no place on screen"
ghost_box="$((px + 4 * pw)) $py $((24 * pw)) $ph"
ghost_contrast="$(pixels_value contrast "$ghost_box")"
awk -v c="$ghost_contrast" 'BEGIN { exit !(c > 1.2 && c < 4.5) }' ||
  fail "right of the prompt the ink is at contrast $ghost_contrast, not a faint ghost command ($(read_window pixels-in $ghost_box | tr '\n' ' '))"
echo "PASS: the draft terminal shows its shell in $draft_name, the ghost command painted right of the prompt at contrast $ghost_contrast"
read -r tx ty tw th <<<"$(read_window role-box terminal)"
xdotool mousemove --sync $((tx + tw / 2)) $((ty + th / 2)) click 1
xdotool type --delay 20 "ls"
xdotool key Return
terminal_tab() { sessions_now | grep -q '^term-' && read_window role-text terminal | grep -qF "launcher-listing-mark.txt"; }
wait_for 30 "\"ls\" in the draft terminal did not become a terminal tab holding the listing ($(sessions_now | tr '\n' ' '))" terminal_tab
echo "PASS: \"ls\" in the launcher's shell became the terminal tab $(sessions_now | grep '^term-' | head -1) holding the listing"

# A new session again: Enter on the empty line starts the agent.
open_launcher
wait_for 30 "a new session after the terminal tab shows no draft terminal" draft_terminal
before="$(sessions_now)"
read -r tx ty tw th <<<"$(read_window role-box terminal)"
xdotool mousemove --sync $((tx + tw / 2)) $((ty + th / 2)) click 1
xdotool key Return
wait_for 30 "Enter on the draft terminal's empty line started no agent session ($(sessions_now | tr '\n' ' '))" new_agent_session
echo "PASS: Enter on the empty line of the launcher's shell started $(comm -13 <(printf '%s\n' "$before") <(sessions_now) | grep '^vc-' | grep -v draft | tr '\n' ' ')"
