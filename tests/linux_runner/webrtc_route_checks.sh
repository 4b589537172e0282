# shellcheck shell=bash
# alpha's checks of the WebRTC route, sourced by account_machine_role.sh in
# VESSA_SCENE_CASE=webrtc: no TCP passes between alpha and beta, and no
# window of alpha's is needed. A phone of the account (the test offerer,
# VESSA_WEBRTC_OFFERER) signs in, finds beta's QUIC endpoint epoch in the
# route presence and offers a data channel over the account's channel;
# beta's program answers, proves itself over the channel and pipes it to
# its sshd: tmux on beta lists its agent's session through it and 50 MiB
# cross intact both ways, also under random loss. An offer for another
# epoch and a phone that cannot prove its key reach no byte of sshd; once
# beta starts again without a sound server it answers no offer and says why.

offerer="${VESSA_WEBRTC_OFFERER:?the scene needs the test offerer program}"
# No window here to read a failure from.
wait_failure=fail
[[ -x $offerer ]] || fail "no test offerer at $offerer"
email="main.window@example.com"
phone_state="$work/phone"
publishable_key="$(head -n 1 "$backend_data/publishable-key")"

coproc PHONE {
  exec "$offerer" "http://127.0.0.1:$VESSA_SCENE_BACKEND_PORT" "$publishable_key" "phone-webrtc-$$" \
    "$phone_state" 2>>"$work/phone.log"
}
phone_pid=$PHONE_PID
started_pids+=("$phone_pid")
# ask <request>: the phone's one answer line in $reply.
ask() {
  printf '%s\n' "$1" >&"${PHONE[1]}"
  IFS= read -r -t 120 reply <&"${PHONE[0]}" || fail "the phone did not answer $1 (log: $(tail -5 "$work/phone.log"))"
}
expect_ok() {
  ask "$1"
  [[ $reply == ok || $reply == ok\ * ]] || fail "the phone answered $1 with: $reply"
  reply="${reply#ok}"
  reply="${reply# }"
}

# Everything beta's program logged, every start of it.
beta_log() { cat "$hidden_logs"/hidden*.log 2>/dev/null || true; }
beta_steps() { beta_log | grep -F "webrtc-p3 host: webrtc:" | grep -F " session=${1:0:8}" | sed -E 's/.*host: (webrtc:[^ ]*).*/\1/'; }
listener_logins() { grep -F "Accepted publickey for " "$sshd_log" | grep -cF " from 127.0.0.1 port " || true; }

expect_ok "ask-code $email"
expect_ok "sign-in $email $(newest_code_for "$email")"
expect_ok "wait-host $installation --limit 120"
epoch="$reply"
echo "PASS: the phone signed in and found beta's endpoint epoch ${epoch:0:8}... in the route presence"

# phone_ssh <args...>: ssh through the exposed channel, as the phone's key.
phone_ssh() {
  ssh -i "$phone_state/device_key" -p "$ssh_port" -o BatchMode=yes -o StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -o ControlPath="$work/phone-ssh.%p" "$@"
}
# open_channel: an offer answered and its channel proven and exposed; sets
# $offer_session and $ssh_port and starts the one SSH connection every command
# then shares.
open_channel() {
  local deadline=$((SECONDS + 90))
  # beta authorises the phone once the account's device list it syncs names
  # it, a moment after the phone reported itself.
  while true; do
    ask "offer --answer-limit 10 --open-limit 30"
    [[ $reply == "ok "* ]] && break
    ((SECONDS < deadline)) || fail "beta answered no offer of the phone within 90 s: $reply ($(beta_log | grep -F 'webrtc-p3 host:' | tail -3 | tr '\n' '|'))"
  done
  offer_session="${reply#ok }"
  expect_ok handshake
  expect_ok expose
  ssh_port="$reply"
  phone_ssh -o ControlMaster=yes -o ControlPersist=yes -fN "$(id -un)@127.0.0.1" ||
    fail "no SSH session over the data channel"
}
logins_before="$(listener_logins)"
open_channel
phone_ssh "$(id -un)@127.0.0.1" true || fail "ssh true over the data channel failed"
(($(listener_logins) == logins_before + 1)) || fail "beta's sshd saw no login through beta's program"
sessions="$(phone_ssh "$(id -un)@127.0.0.1" "TMUX_TMPDIR=$(printf '%q' "$tmux") tmux ls")" ||
  fail "tmux ls over the data channel failed"
grep -q "^vc-${session:0:8}:" <<<"$sessions" || fail "tmux on beta lists no agent session over the channel: $sessions"
echo "PASS: SSH over the data channel runs tmux ls on beta and sees its agent's session"
steps="$(beta_steps "$offer_session" | tr '\n' ' ')"
[[ $steps == "webrtc:offer webrtc:answer webrtc:datachannel " ]] ||
  fail "beta's log holds the route's steps as: $steps"
echo "PASS: beta's log names the offer, the answer and the data channel, in that order"

# 50 MiB each way, checked by their digests.
payload="$work/payload"
head -c $((50 * 1024 * 1024)) /dev/urandom >"$payload"
sent_digest="$(sha256sum <"$payload" | cut -d' ' -f1)"
transfer_both_ways() {
  local remote="$work/received-$1" up down
  up="$(phone_ssh "$(id -un)@127.0.0.1" "cat >$(printf '%q' "$remote") && sha256sum <$(printf '%q' "$remote")" <"$payload" |
    cut -d' ' -f1)" || fail "$2: the upload over the channel failed"
  [[ $up == "$sent_digest" ]] || fail "$2: 50 MiB sent to beta arrived as $up"
  down="$(phone_ssh "$(id -un)@127.0.0.1" "cat $(printf '%q' "$remote")" | sha256sum | cut -d' ' -f1)" ||
    fail "$2: the download over the channel failed"
  [[ $down == "$sent_digest" ]] || fail "$2: 50 MiB read back from beta arrived as $down"
}
started=$SECONDS
transfer_both_ways clear "without loss"
echo "PASS: 50 MiB cross the data channel intact both ways ($((SECONDS - started)) s)"

# Random loss on alpha's link, as on a poor Wi-Fi: SCTP resends what was lost.
nft -f - <<'NFT' || fail "nftables could not thin alpha's link"
table inet loss {
  chain input { type filter hook input priority 0; iifname "eth0" numgen random mod 100 < 5 drop; }
  chain output { type filter hook output priority 0; oifname "eth0" numgen random mod 100 < 5 drop; }
}
NFT
started=$SECONDS
transfer_both_ways lossy "under 5 % loss"
nft delete table inet loss || fail "the loss on alpha's link could not be removed"
echo "PASS: under 5 % loss on alpha's link 50 MiB still cross intact both ways ($((SECONDS - started)) s)"
phone_ssh -O exit "$(id -un)@127.0.0.1" 2>/dev/null || true
expect_ok close

# An offer for another epoch is dropped, with its reason.
ask "offer --epoch ZXBvY2gtb2xkZXI --answer-limit 5"
[[ $reply == 'error: no-answer'* ]] || fail "an offer for another epoch was answered: $reply"
dropped() { beta_log | grep -qF "webrtc-p3 host: webrtc:offerDropped=epoch:ZXBvY2gt!=${epoch:0:8}"; }
wait_for 10 "beta's log holds no drop of the offer for another epoch" dropped
echo "PASS: an offer for another epoch is dropped with its reason and never answered"

# A phone whose proof does not hold under its listed key: the channel
# opens, the handshake fails, and sshd sees nothing of it.
logins_before="$(listener_logins)"
connections_before="$(grep -c "Connection from 127.0.0.1" "$sshd_log" || true)"
expect_ok "offer --answer-limit 30 --open-limit 30"
ask "handshake --wrong-key"
[[ $reply == error:* ]] || fail "a proof under another key was admitted: $reply"
sleep 2
(($(grep -c "Connection from 127.0.0.1" "$sshd_log" || true) == connections_before)) ||
  fail "a phone that failed its proof reached beta's sshd"
(($(listener_logins) == logins_before)) || fail "a phone that failed its proof logged in"
expect_ok close
echo "PASS: a phone whose proof fails reaches no byte of beta's sshd"

# Without a sound server beta answers no offer, and says why.
touch "$scene_dir/beta.no-audio" "$scene_dir/beta.restart"
restarted() { [[ -f $scene_dir/beta.restarted ]]; }
wait_for 60 "beta's program did not start again" restarted
new_epoch() {
  ask "wait-host $installation --limit 5"
  [[ $reply == "ok "* && ${reply#ok } != "$epoch" ]]
}
wait_for 120 "beta's new start published no new endpoint epoch" new_epoch
ask "offer --answer-limit 15"
[[ $reply == 'error: no-answer'* ]] || fail "beta without a sound server answered an offer: $reply"
unavailable() { beta_log | grep -qF "webrtc-p3 host: webrtc:unavailable=linuxAudioBackend"; }
wait_for 10 "beta's log does not say it has no sound server" unavailable
echo "PASS: without a sound server beta answers no offer and records webrtc:unavailable=linuxAudioBackend"
expect_ok quit
