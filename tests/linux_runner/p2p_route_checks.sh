# shellcheck shell=bash
# alpha's checks of the peer-to-peer route, sourced by account_machine_role.sh
# once beta's session is listed: no TCP passes between alpha and beta, so
# the LAN, beta's public address and its listener all fail and beta is
# reached over QUIC through the endpoint its program publishes; the route
# carries prompts and replies, also under random loss on alpha's link, and
# comes back once beta's program starts again.

beta_ns="$VESSA_SCENE_PREFIX-beta"
p2p_tag="[via Direct (P2P)]"
[[ -n $agent_reply ]] || fail "beta's agent gives no reply to read in the chat"

# beta's General, chosen in the rail.
choose_beta() {
  local x y w h
  read -r x y w h <<<"$(tile_box)"
  [[ -n $h ]] || fail_with_tree "beta's General tile has no place on screen"
  click_in_window "$x" "$y" "$w" "$h"
}
tag_painted() {
  expect_painted "$p2p_tag" "the app bar's route tag"
  text_painted "$p2p_tag" "the app bar's route tag"
}

# alpha's logins at beta's sshd: beta's program pipes each QUIC stream to
# its own sshd, so they come from 127.0.0.1.
alpha_key="$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["device_public_key_v1"])' \
  "$XDG_DATA_HOME/vessalink/preferences.json")" || fail "alpha's preferences hold no device key"
alpha_fingerprint="$(ssh-keygen -lf - <<<"$alpha_key" | cut -d' ' -f2)"
alpha_logins() {
  # Fingerprints hold "+" and "/": matched as fixed text.
  grep -F "Accepted publickey for " "$sshd_log" | grep -F " ssh2: ED25519 $alpha_fingerprint" || true
}
local_logins() { alpha_logins | grep -cF " from 127.0.0.1 port " || true; }
recent_logins() { grep Accepted "$sshd_log" | tail -3 | tr '\n' '|'; }

wait_context=bar_now wait_for 90 "the app bar does not read $p2p_tag" tag_reads "$p2p_tag"
tag_painted
snap p2p-tag
echo "PASS: the app bar says beta is reached peer to peer"
(($(local_logins) >= 1)) ||
  fail "beta's sshd saw no login of alpha's key ($alpha_fingerprint) through beta's own program ($(recent_logins))"
echo "PASS: alpha's login came through beta's program"

open_profile() {
  click_button "Profile" || fail_with_tree "no Profile in the rail"
  wait_for 20 "Profile opened no settings" shown "^push button\t'Appearance'\t"
}
# Profile > Devices names the route on beta's card.
open_profile
click_id profile-section-devices || fail_with_tree "no devices card"
card_holds() { [[ -n $(read_window text-with "Connected · Direct (P2P)") ]]; }
wait_for 30 "beta's card does not say \"Connected · Direct (P2P)\" (lines: $(read_window text-with "Connected"))" card_holds
text_painted "Connected · Direct (P2P)" "beta's card status"
snap p2p-card
echo "PASS: beta's card says: Connected · Direct (P2P)"

open_chat() {
  choose_beta
  listed() { shown "Say hello from beta"; }
  wait_for 60 "beta's tile lists no session of beta (rows: $(read_window rows | tr '\n' '|'))" listed
  click_named "Say hello from beta" || fail_with_tree "beta's session card has no place on screen"
  chat_shown() { [[ -n $(read_window text-with "Hello from beta") ]]; }
  wait_for 60 "opening beta's session shows no chat" chat_shown
  field_shown() { [[ -n $(read_window extents-of-id chat-composer-field) ]]; }
  wait_for 60 "beta's chat shows no composer field" field_shown
}
in_pane() { ip netns exec "$beta_ns" env TMUX_TMPDIR="$tmux" tmux capture-pane -p -t "vc-${session:0:8}"; }
replies_shown() { read_window count-text "$agent_reply"; }
# send_prompt <text> <replies then shown>: typed into the open chat, it
# reaches beta's pane once, and the chat shows beta's reply to it.
send_prompt() {
  local text="$1" replies="$2"
  click_id chat-composer-field || fail_with_tree "the composer field has no place on screen"
  xdotool type --delay 20 "$text"
  xdotool key ctrl+Return
  taken() { grep -cF "\"$text\"" "$keys" || true; }
  taken_once() { [[ $(taken) == 1 ]]; }
  wait_for 30 "\"$text\" did not reach beta's pane once (agent log: $(tr '\n' ' ' <"$keys"); pane: $(in_pane | tr -s ' \n' ' '))" taken_once
  sleep 3
  taken_once || fail "\"$text\" reached beta's pane $(taken) times"
  reply_counted() { [[ $(replies_shown) == "$replies" ]]; }
  wait_for 30 "the chat does not show beta's reply to \"$text\" (replies shown: $(replies_shown))" reply_counted
  expect_painted "$agent_reply" "beta's reply"
}

open_chat
expect_painted "Hello from beta" "beta's chat"
replies=1
send_prompt "greetings peer to peer" "$replies"
echo "PASS: a prompt sent from alpha reaches beta's agent once, and its reply shows"

# Random loss on alpha's link, as a poor Wi-Fi drops packets: QUIC resends
# what was lost. This role runs inside alpha's namespace; nftables drops
# 5 % of what crosses eth0 either way (the kernel here may have no netem).
nft -f - <<'EOF' || fail "nftables could not thin alpha's link"
table inet loss {
  chain input { type filter hook input priority 0; iifname "eth0" numgen random mod 100 < 5 drop; }
  chain output { type filter hook output priority 0; oifname "eth0" numgen random mod 100 < 5 drop; }
}
EOF
replies=$((replies + 1))
send_prompt "greetings through the loss" "$replies"
# Loss stays out of the restart's check below.
nft delete table inet loss || fail "the loss on alpha's link could not be removed"
echo "PASS: under 5 % loss on alpha's link a prompt still reaches beta once, and its reply shows"

# beta's program starts again: alpha logs in through the new program and
# the route is peer to peer again, within 30 s of that start.
logins_before="$(local_logins)"
# The app bar folds the route away while a chat is open: the mouse's back
# button over the chat leaves it for beta's list.
read -r reply_x reply_y reply_w reply_h <<<"$(read_window extents-of "Hello from beta")"
[[ -n $reply_h ]] || fail_with_tree "beta's chat has no place on screen"
click_in_window "$reply_x" "$reply_y" "$reply_w" "$reply_h" 8
wait_context=bar_now wait_for 20 "back at beta's list the app bar does not read $p2p_tag" tag_reads "$p2p_tag"
touch "$scene_dir/beta.restart"
restarted() { [[ -f $scene_dir/beta.restarted ]]; }
wait_for 60 "beta's program did not start again" restarted
up=$SECONDS
logged_in_again() { (($(local_logins) > logins_before)); }
wait_for 30 "within 30 s of beta's new start alpha's key did not log in to beta again ($(recent_logins))" logged_in_again
logged_in_after=$((SECONDS - up))
# The tag within what is left of the 30 s; with nothing left, one look.
left=$((up + 30 - SECONDS))
((left > 0)) || left=0
wait_context=bar_now wait_for "$left" \
  "within 30 s of beta's new start the app bar does not read $p2p_tag (alpha logged in again after $logged_in_after s)" \
  tag_reads "$p2p_tag"
echo "PASS: alpha is reached peer to peer again $((SECONDS - up)) s after beta's program started again (logged in after $logged_in_after s)"
tag_painted
open_chat
replies=$((replies + 1))
send_prompt "greetings after the restart" "$replies"
echo "PASS: a prompt sent after beta's new start reaches beta's agent once, and its reply shows"
# The route's views as painted, kept beside the test output for a look.
keep_screens
