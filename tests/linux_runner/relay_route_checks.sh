# shellcheck shell=bash
# alpha's checks of the relay routes, sourced by account_machine_role.sh
# once alpha is signed in: alpha meets gamma on the LAN first; then alpha
# and gamma are cut from each other and alpha starts again, so gamma is
# reached only through beta's listener (the account relay) once the user
# opens it; then, beta cut off too, through the backend's hosted relay; and
# once the cut between alpha and gamma heals, the connection moves to the
# LAN under the open chat, which keeps its place and its draft.

gua_prefix="$VESSA_SCENE_GUA_PREFIX"
state_of() { read_window holder-of "General on $1" | cut -f1; }
box_of() { read_window holder-of "General on $1" | cut -f2; }
reads_state() { [[ $(state_of "$1") == "$2" ]]; }
listed_tile() { [[ -n $(box_of "$1") ]]; }
click_tile() {
  local x y w h
  read -r x y w h <<<"$(box_of "$1")"
  [[ -n $h ]] || fail_with_tree "$1's General tile has no place on screen"
  click_in_window "$x" "$y" "$w" "$h"
}

# At first alpha meets gamma on the LAN, as at home, and fetches gamma's
# key: gamma's projects are sealed under it, so they show from then on. The
# account's navigation opens gamma's General, which gamma opened last.
wait_context=bar_now wait_for 60 "alpha does not reach gamma over the LAN at first" \
  tag_reads "[via Wi-Fi / LAN]"
wait_for 60 "alpha's rail shows no General tile of gamma" listed_tile gamma
# alpha's own General, so that the next start opens nothing of gamma.
click_tile alpha
wait_context=bar_now wait_for 20 "alpha's own General does not read [Host]" tag_reads "[Host]"

# Away from home: nothing passes between alpha and gamma any more, on
# either address, and the program starts again as at login.
scene_cut "$VESSA_SCENE_PREFIX-gamma" "$VESSA_SCENE_ALPHA_ADDRESS" "$gua_prefix::11"
stop_runner_for_restart "$runner_pid"
launch_runner relaunched
window="$(main_window)"
started_again=$SECONDS
wait_for 60 "after the new start alpha's rail shows no General tile of gamma" listed_tile gamma
# Without a path of its own gamma waits for the user: no relay is used for
# a host nobody opened.
sleep 10
if reads_state gamma Connected; then
  fail_with_tree "gamma's tile says Connected before the user opened it"
fi
echo "PASS: after the new start gamma's tile is listed but not connected (\"$(state_of gamma)\") until it is opened"
snap gamma-unopened
click_tile gamma
opened=$SECONDS
wait_context=bar_now wait_for 15 "opening gamma the app bar does not read [via User relay] within 15 s" \
  tag_reads "[via User relay]"
echo "PASS: gamma, opened, is reached through beta $((SECONDS - opened)) s after the click ($((SECONDS - started_again)) s after the start)"
expect_painted "[via User relay]" "the app bar's route tag"
text_painted "[via User relay]" "the app bar's route tag"
snap user-relay-tag
wait_for 60 "beta's General tile does not say Connected (it says \"$(state_of beta)\")" reads_state beta Connected

listed() { shown "Say hello from gamma"; }
wait_for 60 "gamma's tile lists no session of gamma (rows: $(read_window rows | tr '\n' '|'))" listed
open_chat() {
  click_named "Say hello from gamma" || fail_with_tree "gamma's session card has no place on screen"
  chat_shown() { [[ -n $(read_window text-with "Hello from gamma") ]]; }
  wait_for 60 "opening gamma's session shows no chat" chat_shown
  field_shown() { [[ -n $(read_window extents-of-id chat-composer-field) ]]; }
  wait_for 60 "gamma's chat shows no composer field" field_shown
}
open_chat
expect_painted "Hello from gamma" "gamma's chat"
click_id chat-composer-field || fail_with_tree "the composer field has no place on screen"
xdotool type --delay 20 "greetings through the relay"
xdotool key ctrl+Return
in_pane() { ip netns exec "$VESSA_SCENE_PREFIX-gamma" env TMUX_TMPDIR="$tmux" tmux capture-pane -p -t "vc-${session:0:8}"; }
taken() { grep -c '"greetings through the relay"' "$keys" || true; }
taken_once() { [[ $(taken) == 1 ]]; }
wait_for 30 "the prompt did not reach gamma's pane once (agent log: $(tr '\n' ' ' <"$keys"); pane: $(in_pane | tr -s ' \n' ' '))" taken_once
sleep 3
taken_once || fail "the prompt reached gamma's pane $(taken) times"
echo "PASS: a prompt sent from alpha reaches gamma's agent once, through beta"

# alpha's logins at gamma's sshd, by where they came from: through beta's
# hop (beta's address), gamma's own listener (the hosted relay's agent
# pipes to it on 127.0.0.1) or alpha's own address on the LAN.
alpha_key="$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["device_public_key_v1"])' \
  "$XDG_DATA_HOME/vessalink/preferences.json")" || fail "alpha's preferences hold no device key"
alpha_fingerprint="$(ssh-keygen -lf - <<<"$alpha_key" | cut -d' ' -f2)"
logins_from() {
  grep -F "Accepted publickey for " "$sshd_log" | grep -F " ssh2: ED25519 $alpha_fingerprint" |
    grep -cF " from $1 port " || true
}

# card_reads <text>: gamma's card in Profile > Devices says it, painted.
card_reads() {
  # From gamma's project, whatever was shown before.
  click_tile gamma
  sleep 1
  click_button "Profile" || fail_with_tree "no Profile in the rail"
  wait_for 20 "Profile opened no settings" shown "^push button\t'Appearance'\t"
  click_id profile-section-devices || fail_with_tree "no devices card"
  card_line() { read_window text-with "Connected · "; }
  card_holds() { [[ -n $(read_window text-with "$1") ]]; }
  wait_for 30 "gamma's card does not say \"$1\" (lines: $(read_window text-with "Connected"))" card_holds "$1"
  text_painted "$1" "gamma's card status"
}
# tag_shown <tag>: gamma's General, chosen in the rail, names its route.
tag_shown() {
  click_tile gamma
  wait_context=bar_now wait_for 20 "gamma's General does not read $1" tag_reads "$1"
  expect_painted "$1" "the app bar's route tag"
  text_painted "$1" "the app bar's route tag"
}
[[ $(logins_from "${VESSA_SCENE_PEER_ADDRESS}") -ge 1 ]] ||
  fail "gamma's sshd saw no login of alpha's key through beta ($(grep Accepted "$sshd_log" | tail -3 | tr '\n' '|'))"

# Profile > Devices names the relaying computer on gamma's card.
card_reads "Connected · User relay · via beta"
snap gamma-card
echo "PASS: gamma's card says: Connected · User relay · via beta"
# The diagnostics sheet lists the hop in its relay route.
click_id connection-diagnostics || fail_with_tree "the devices section has no connection diagnostics"
hop_listed() { [[ -n $(read_window text-with "gamma · User relay · via beta") ]]; }
wait_for 20 "the diagnostics sheet lists no hop \"gamma · User relay · via beta\"" hop_listed
text_painted "gamma · User relay · via beta" "the diagnostics sheet's relay route"
snap diagnostics-hop
# A click into the sheet gives it the keyboard, whose Escape closes it.
click_named "Connection diagnostics" || fail_with_tree "the diagnostics sheet has no title on screen"
xdotool key --window "$window" Escape
sheet_gone() { ! hop_listed; }
wait_for 10 "Escape left the diagnostics sheet open" sheet_gone
echo "PASS: the diagnostics sheet lists the hop: gamma · User relay · via beta"

# beta cut off from alpha too: the hosted relay is left. With a chat open
# the app bar folds to a strip without the route, so the route is read
# from where the login came, the card and the project's own bar.
through_agent="$(logins_from 127.0.0.1)"
scene_cut "$VESSA_SCENE_PREFIX-beta" "$VESSA_SCENE_ALPHA_ADDRESS" "$gua_prefix::11"
agent_login() { (($(logins_from 127.0.0.1) > through_agent)); }
wait_for 150 "with beta cut off alpha's key never logged in to gamma through the hosted relay" agent_login
card_reads "Connected · Vessa Relay"
tag_shown "[via Vessa Relay]"
snap hosted-relay-tag
echo "PASS: with beta cut off too gamma is reached through the hosted relay"

# The chat again, with a draft in the composer.
wait_for 60 "gamma's tile lists its session no more" listed
open_chat
click_id chat-composer-field || fail_with_tree "the composer field has no place on screen"
draft="a draft kept across routes"
xdotool type --delay 20 "$draft"
draft_kept() { [[ $(read_window text-of-id chat-composer-field) == *"$draft"* ]]; }
wait_for 10 "the composer does not hold the typed draft ($(read_window text-of-id chat-composer-field))" draft_kept
# Where the reply stands once the chat has settled.
settled_place() {
  local before after _
  before="$(read_window extents-of "Hello from gamma")"
  for _ in $(seq 10); do
    sleep 2
    after="$(read_window extents-of "Hello from gamma")"
    [[ $after == "$before" ]] && break
    before="$after"
  done
  printf '%s' "$after"
}
place="$(settled_place)"
prompt_place="$(read_window extents-of "greetings through the relay")"

# The cut between alpha and gamma heals: the connection moves to the LAN
# under the open chat.
on_lan="$(logins_from "$VESSA_SCENE_ALPHA_ADDRESS")"
scene_heal "$VESSA_SCENE_PREFIX-gamma"
healed=$SECONDS
lan_login() { (($(logins_from "$VESSA_SCENE_ALPHA_ADDRESS") > on_lan)); }
# Upgrade rounds run every 60 s (nothing in gamma's presence changed), and
# the round's own race takes seconds more.
wait_for 75 "within 75 s of the healed cut alpha's key never logged in to gamma over the LAN" lan_login
echo "PASS: the connection logged in over the LAN $((SECONDS - healed)) s after the cut healed"
sleep 3
draft_kept || fail_with_tree "the move lost the composer's draft ($(read_window text-of-id chat-composer-field))"
moved_to="$(settled_place)"
prompt_moved_to="$(read_window extents-of "greetings through the relay")"
y_of() { cut -d' ' -f2 <<<"$1"; }
if [[ $moved_to != "$place" ]]; then
  # A row that came or went at the bottom (the agent's live row, which is
  # painted, not read out) may lift or lower the chat, but all of it alike:
  # the reply and the prompt sent below it.
  (($(y_of "$moved_to") - $(y_of "$place") == $(y_of "$prompt_moved_to") - $(y_of "$prompt_place"))) ||
    fail_with_tree "the move scrolled the chat: \"Hello from gamma\" was at $place, is at $moved_to; \"greetings through the relay\" was at $prompt_place, is at $prompt_moved_to"
fi
snap lan-after-move
echo "PASS: the open chat kept its place and its draft through the move"
card_reads "Connected · Wi-Fi / LAN"
tag_shown "[via Wi-Fi / LAN]"
echo "PASS: gamma's card and bar name the LAN once the connection moved"
