# Sourced by the window tests that meet the keyring's own password prompts,
# after display_session.sh and before on_private_bus: skips the test when the
# prompter is not installed, and gives the helpers that find, decline and
# answer the prompt's window.
#
# Expects: the helpers of display_session.sh.

require_tool xdotool
require_tool gdbus
[[ -x /usr/libexec/gcr-prompter ]] || {
  echo "SKIP: the keyring's prompter (gcr) is not installed" >&2
  exit "$skip_status"
}

# Once the display is up and before start_accessibility: the prompter the bus
# starts draws on this display, and reads no accessibility bus.
show_prompts_on_display() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.UpdateActivationEnvironment \
    "{'DISPLAY': '$DISPLAY', 'GDK_BACKEND': 'x11', 'NO_AT_BRIDGE': '1'}" >/dev/null
}

prompt_class="gcr-prompter"
# Generous: a loaded machine is slow to start the prompter.
prompt_wait=600

prompt_window() {
  { xdotool search --onlyvisible --class "$prompt_class" 2>/dev/null || true; } | head -n 1
}

# wait_for_prompt <what>: fails when no prompt shows.
wait_for_prompt() {
  local _
  for _ in $(seq "$prompt_wait"); do
    [[ -n $(prompt_window) ]] && return 0
    sleep 0.1
  done
  fail "$1: the keyring showed no prompt"
}

# answer_prompt [text]: Escape without a text, as a user who declines; else
# the text and Enter, as a user who types the password. Again while the
# prompt stays, since keys sent before the window takes focus are lost.
answer_prompt() {
  local text="${1:-}" window round
  for round in $(seq "$prompt_wait"); do
    window="$(prompt_window)"
    [[ -z $window ]] && return 0
    if ((round % 20 == 1)); then
      xdotool windowfocus --sync "$window" 2>/dev/null || true
      if [[ -z $text ]]; then
        xdotool key Escape 2>/dev/null || true
      else
        xdotool key ctrl+a 2>/dev/null || true
        xdotool type --delay 20 "$text" 2>/dev/null || true
        xdotool key Return 2>/dev/null || true
      fi
    fi
    sleep 0.1
  done
  fail "the keyring prompt did not go"
}

dismiss_prompt() { answer_prompt; }

expect_no_prompt() {
  [[ -z $(prompt_window) ]] || fail "$1: the keyring asked again"
}
