#!/usr/bin/env bash
# A new user's whole road on the real program, read on the screen's pixels as
# well as in the widget tree: the sign-in form; signed in with the mailed
# code, the rail with this computer's General project; there, the Claude
# session the user started in a tmux session of their own (the fake agent);
# its chat with the last prompt and reply, whose footer's "Screen" pill
# opens the screen access sheet; a prompt typed and sent with
# Control+Enter that reaches the agent's pane once and whose reply shows; and
# after a restart with the desktop in dark mode, the same screens in the dark
# scheme. On the way, the session card's actions, opened by a right click,
# pin, star and hide it; the new-session card's eye shows it again past
# the mailed code, and its actions unhide it. Each step's
# screen is kept when the run fails.
# Arguments: <runner> <x11 probe> <transcripts folder> <fake agent>.
set -euo pipefail

fake_agent="$4"
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
[[ -x $fake_agent ]] || fail "no fake agent at $fake_agent"
start_window_manager
# Agents may look at this computer's screen: the chat offers its pill.
install_screen_broker

# The user's session: one prompt and its reply, two minutes old.
session="$(place_claude_exchange road 120 "Sketch the release notes" "Three fixes and a new tray icon.")"
transcript="$agent_folder/$session.jsonl"
placed_sessions=$((placed_sessions + 1))

# Started by the user, not by the program: a tmux session of their own
# naming, the agent's CLI resuming the conversation and holding its file.
keys_log="$work/fake-agent-keys.jsonl"
mkdir -p "$work/agent-bin"
ln -sf "$fake_agent" "$work/agent-bin/claude"
tmux new-session -d -s notes -x 200 -y 50 -c "$general" \
  "$(printf '%q' "$work/agent-bin/claude") --resume $session --transcript $(printf '%q' "$keys_log") \
--claude-transcript $(printf '%q' "$transcript") --open $(printf '%q' "$transcript") \
--reply 'The notes are in NOTES.md.'"
agent_pid() { tmux list-panes -t notes -F '#{pane_pid}' 2>/dev/null | head -1; }
first_agent="$(agent_pid)"
[[ -n $first_agent ]] || fail "the user's agent did not start in its tmux session"

# 1. Signed out: the form is drawn. Started as a service manager or a
# container starts programs, without $USER: this device must still be
# described, and sealed, under its user's name.
unset USER LOGNAME
launch_runner app
window="$(main_window)"
wait_text_or_restart app "Sign in to Vessa Link" "a new user saw no sign-in form"
expect_painted "Sign in to Vessa Link" "the sign-in form" light
expect_painted_id sign-in-email "the sign-in form" light
snap 1-sign-in
# The app bar draws the program's own mark from its picture.
if grep -q "app bar logo: cannot read" "$work/app.log"; then fail "the app bar's logo picture is not shipped"; fi

# 2. Signed in with the mailed code: the rail holds General.
email="road.user@example.com"
sign_in_with_code "$window" "$email"
"$a11y_probe" wait-text "General" 120000 || fail_with_tree "no General project in the rail within 120 s"
expect_painted "General" "the rail after signing in" light
snap 2-rail

# 3. In General, the user's session is listed as the agent's, running.
press_until Tab 30 "General" || press_until Down 20 "General" || press_until Up 20 "General" ||
  fail_with_tree "the keyboard does not reach the General tile (focus: $(focused_name))"
xdotool key --window "$window" Return
wait_for 60 "the list does not show the user's session" shown "Sketch the release notes"
expect_painted "Sketch the release notes" "the session card" light
snap 3-session-list

# 3b. A right click on the card opens its actions; "Pin session" puts it
# under the pinned header.
click_named "Sketch the release notes" 3 || fail_with_tree "the session card has no place on screen"
"$a11y_probe" wait-text "Session actions" 10000 || fail_with_tree "a right click on the session card opens no actions"
expect_painted "Pin session" "the session's actions" light
snap 3b-actions
click_named "Pin session" || fail_with_tree "the actions show no \"Pin session\""
pinned() { grep -qx "Pinned · 1 session" <<<"$(read_window rows)"; }
wait_for 20 "\"Pin session\" shows no pinned header (rows: $(read_window rows | tr '\n' '|'))" pinned
# Starred, the card's actions offer to unstar it.
actions_of_card() {
  click_named "Sketch the release notes" 3 || fail_with_tree "the session card has no place on screen"
  "$a11y_probe" wait-text "Session actions" 10000 || fail_with_tree "a right click on the session card opens no actions"
}
actions_of_card
click_named "Star session" || fail_with_tree "the actions show no \"Star session\""
actions_closed() { ! grep -q "'Session actions'" <<<"$(read_window tree)"; }
wait_for 10 "\"Star session\" leaves the actions open" actions_closed
actions_of_card
"$a11y_probe" wait-text "Unstar session" 10000 || fail_with_tree "the starred session's actions offer no \"Unstar session\""
expect_painted "Unstar session" "the starred session's actions" light
xdotool key Escape
wait_for 10 "Escape leaves the actions open" actions_closed

# 3c. "Hide session", past its explanation, takes the card away with a
# "Session hidden" bar; the new-session card's eye shows it again once the
# user typed the code the backend mailed (no polkit prompt here).
card_listed() { grep -q "^Sketch the release notes" <<<"$(read_window rows)"; }
card_gone() { ! card_listed; }
actions_of_card
click_named "Hide session" || fail_with_tree "the actions show no \"Hide session\""
"$a11y_probe" wait-text "Hide this session?" 10000 || fail_with_tree "the first hide shows no explanation"
expect_painted "Hide this session?" "the hide explanation" light
"$a11y_probe" wait-text "Session hidden" 15000 &
bar_reader=$!
click_button "Hide" || fail_with_tree "the explanation has no \"Hide\" button"
wait "$bar_reader" || fail_with_tree "no \"Session hidden\" bar"
wait_for 20 "the hidden card stays in the list" card_gone
sign_in_code="$(newest_code_for "$email")"
wait_for 10 "the new-session card shows no \"Show hidden sessions\" eye" click_named "Show hidden sessions"
"$a11y_probe" wait-text "Email me a 6-digit code" 10000 || fail_with_tree "the eye opens no way to prove it is the user"
expect_painted "Email me a 6-digit code" "the reveal's ways" light
snap 3c-reveal
click_named "Email me a 6-digit code" || fail_with_tree "\"Email me a 6-digit code\" has no place on screen"
reveal_code_mailed() { [[ $(newest_code_for "$email") != "$sign_in_code" ]]; }
wait_for 20 "the backend mails no code for the reveal" reveal_code_mailed
code_field_shown() { grep -q "^text"$'\t'"'6-digit code'" <<<"$(read_window tree)"; }
wait_for 20 "the reveal shows no code field" code_field_shown
click_named "6-digit code" || fail_with_tree "the code field has no place on screen"
xdotool type --delay 30 "$(newest_code_for "$email")"
click_button "Verify" || fail_with_tree "the reveal has no \"Verify\" button"
wait_for 30 "the card does not show again after the mailed code (rows: $(read_window rows | tr '\n' '|'))" card_listed
# Shown again, its actions unhide it, so it stays listed after a restart.
actions_of_card
click_named "Unhide session" || fail_with_tree "the revealed card's actions offer no \"Unhide session\""
"$a11y_probe" wait-text "Session unhidden" 10000 || fail_with_tree "no \"Session unhidden\" bar"

# 4. The chat, opened by a click on the card: its prompt and reply drawn as
# text.
click_named "Sketch the release notes" || fail_with_tree "the pinned card has no place on screen"
field_shown() { [[ -n $(read_window extents-of-id chat-composer-field) ]]; }
wait_for 60 "the chat shows no composer field" field_shown
expect_painted "Three fixes and a new tray icon." "the chat's last reply" light
# Its agent runs in the user's pane: the composer talks to it, it does not
# offer to resume a stopped session.
composer_says() { [[ $(read_window description-of-id chat-composer-field) == "$1" ]]; }
wait_for 30 "the user's running session reads as stopped (the composer offers \"$(read_window description-of-id chat-composer-field)\")" composer_says "Message Claude…"
snap 4-chat

# 4b. The footer's "Screen" pill, drawn once this computer answered its
# screen access probe, opens the screen access sheet.
screen_pill() { grep -qP "^push button\t'Screen'\t" <<<"$(read_window tree)"; }
wait_for 30 "the chat's footer shows no \"Screen\" pill" screen_pill
click_button "Screen" || fail_with_tree "the \"Screen\" pill has no place on screen"
"$a11y_probe" wait-text "Agent screen access" 10000 || fail_with_tree "the \"Screen\" pill opens no screen access sheet"
expect_painted "Agent screen access" "the screen access sheet" light
snap 4b-screen-access
xdotool key Escape
sheet_closed() { ! grep -q "'Screen access'" <<<"$(read_window tree)"; }
wait_for 10 "Escape leaves the screen access sheet open" sheet_closed

# 5. A prompt sent with Control+Enter reaches the user's pane once; its
# reply shows. The agent the user started is the one that took it.
click_id chat-composer-field || fail_with_tree "the composer field has no place on screen"
xdotool type --delay 20 "Add the upgrade steps"
# Enter breaks the line; Control+Enter sends. Keys as a keyboard sends them,
# to the focused window.
xdotool key Return
# The probe prints the text and a line feed: a broken line reads as two.
field_lines() { [[ $(read_window text-of-id chat-composer-field | wc -l) == "$1" ]]; }
wait_for 5 "Enter did not break the line (the field reads \"$(read_window text-of-id chat-composer-field)\")" field_lines 2
grep -q '"type":"prompt"' "$keys_log" && fail "Enter sent the prompt"
xdotool key BackSpace
xdotool key ctrl+Return
taken_once() { [[ $(grep -c '"Add the upgrade steps"' "$keys_log" 2>/dev/null) == 1 ]]; }
wait_for 30 "the prompt did not reach the user's pane once (agent log: $(tr '\n' ' ' <"$keys_log"); sessions: $(tmux ls | tr '\n' ' '))" taken_once
expect_painted "The notes are in NOTES.md." "the reply to the sent prompt" light
[[ $(agent_pid) == "$first_agent" ]] || fail "the user's agent was replaced (pid $first_agent, now $(agent_pid))"
[[ $(grep -c '"type":"start"' "$keys_log") == 1 ]] || fail "a second agent started on the conversation"
size="$(tmux display-message -p -t notes '#{window_width}x#{window_height}')"
[[ $size == 200x50 ]] || fail "opening the user's session resized its window to $size"
snap 5-sent

# 6. The desktop in dark mode, the program started again: it comes back to
# the same project and chat, painted in the dark scheme.
stop_runner "$runner_pid"
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
printf '[Settings]\ngtk-application-prefer-dark-theme=1\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
launch_runner app-dark
window="$(main_window)"
wait_text_or_restart app-dark "General" "signed in again, the rail shows no General project"
expect_painted "General" "the rail in dark mode" dark
wait_for 60 "the list does not show the user's session in dark mode" shown "Sketch the release notes"
expect_painted "Sketch the release notes" "the session card in dark mode" dark
wait_for 60 "the chat that was open does not come back after the restart" field_shown
expect_painted "The notes are in NOTES.md." "the chat in dark mode" dark
snap 6-dark
[[ $(agent_pid) == "$first_agent" ]] || fail "the user's agent was replaced after the restart"

stop_runner "$runner_pid"
for log in app app-dark; do
  if grep -q "Device seal auto-upgrade failed" "$work/$log.log"; then
    fail "the account's devices could not be moved to sealed descriptions ($log)"
  fi
  # Reading the widget tree all along the road must not leave the bridge
  # with objects GTK no longer answers for.
  if grep -qE "Atk-CRITICAL|GLib-GObject-CRITICAL" "$work/$log.log"; then
    fail "reading the accessibility tree logged criticals ($log): $(grep -m 3 -A 2 -E "Atk-CRITICAL|GLib-GObject-CRITICAL" "$work/$log.log")"
  fi
done
echo "PASS: the user's road is painted from sign-in to a sent prompt, light and dark"
