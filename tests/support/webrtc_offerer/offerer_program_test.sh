#!/usr/bin/env bash
# The WebRTC test offerer program against the real local backend: two
# offerers A and B of one account sign in with mailed codes and each is
# listed with the key line of its own device key; B announces a signed QUIC
# endpoint as a host does and A finds its epoch; A's offers reach B as
# signals from A to B under that epoch, with the candidates where asked, and
# B's close signal ends them; a signal that names another installation as
# its sender is refused by the backend and never reaches B.
# Arguments: <vessa_webrtc_offerer> <vessa-backend>.
set -euo pipefail

offerer_binary="$1"
backend_binary="$2"
# shellcheck source=../line_program_steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/../line_program_steps.sh"
start_backend "$backend_binary"

email="webrtc.offerer@example.com"
id_a="offerer-install-a"
id_b="offerer-install-b"
epoch="ZXBvY2gtb2YtYg"

# One offerer per coprocess.
# shellcheck disable=SC2034  # the coprocesses' pipes are read through ask's name reference
coproc A { exec "$offerer_binary" "$url" "$apikey" "$id_a" "$work/state-a" 2>>"$work/offerer-a.log"; }
started_pids+=("$A_PID")
# shellcheck disable=SC2034
{ coproc B { exec "$offerer_binary" "$url" "$apikey" "$id_b" "$work/state-b" 2>>"$work/offerer-b.log"; }; } 2>/dev/null
started_pids+=("$B_PID")
sign_in() {
  expect "$1" "ask-code $email" ok
  local code
  code="$(newest_code_for "$email")"
  [[ -n $code ]] || fail "no code for $email in the backend's outbox"
  expect_like "$1" "sign-in $email $code" 'ok ?*'
  user_id="${reply#ok }"
}

expect_like A "offer --host $id_b --epoch $epoch" 'error: ?*'
expect_like A 'device anything' 'error: ?*'
expect_like A 'fly away' 'error: ?*'
echo "PASS: requests before sign-in and unknown ones answer one error line"

sign_in A
user_a="$user_id"
sign_in B
[[ $user_id == "$user_a" ]] || fail "A signed in as $user_a and B as $user_id"
for pair in "A $id_b b" "B $id_a a" "A $id_a a"; do
  read -r asker listed state <<<"$pair"
  expect "$asker" "device $listed" "ok $(cat "$work/state-$state/device_key.pub")"
done
[[ $(head -n 1 "$work/state-a/device_key") == "-----BEGIN OPENSSH PRIVATE KEY-----" ]] ||
  fail "A's device key is not an OpenSSH private key"
[[ $(cat "$work/state-a/device_key.pub") != "$(cat "$work/state-b/device_key.pub")" ]] ||
  fail "A and B have the same device key"
expect_like A 'device offerer-install-nobody' 'error: ?*'
echo "PASS: A and B signed in as one user, each listed with its own key line"

expect_like A "wait-host $id_b --limit 1" 'error: ?*'
expect B "announce-endpoint $epoch" ok
expect A "wait-host $id_b" "ok $epoch"
echo "PASS: A waits for B's signed QUIC descriptor and reads its epoch"

# signals_of <session> <offers> <more>: B's signals of the session, oldest
# first (earlier sessions' late ones skipped), until as many offers came and
# then <more> signals; sets $kinds and $signals (one JSON object a line).
signals_of() {
  kinds=""
  signals=""
  local offers=0 after=-1 value
  while ((after != 0)); do
    ask B 'next-signal --limit 20'
    [[ $reply == ok\ * ]] || fail "B heard no further signal of $1: $reply"
    value="${reply#ok }"
    [[ $(json 'value["session_id"]' "$value") == "$1" ]] || continue
    kinds+="$(json 'value["kind"]' "$value") "
    signals+="$value"$'\n'
    if ((after > 0)); then
      after=$((after - 1))
    elif [[ $(json 'value["kind"]' "$value") == offer ]]; then
      offers=$((offers + 1))
      ((offers == $2)) && after=$3
    fi
  done
}

# case name | offer options | offers B hears | signals after them | glob of
# B's kinds in order
cases=(
  "plain||1|1|offer ice "
  "candidates first|--ice-first|1|0|ice *offer "
  "repeated|--repeat|2|1|offer offer ice "
)
for row in "${cases[@]}"; do
  IFS='|' read -r name options offers more pattern <<<"$row"
  session="session-${name// /-}"
  tell A "offer --session $session --answer-limit 60 $options"
  signals_of "$session" "$offers" "$more"
  # shellcheck disable=SC2053
  [[ $kinds == $pattern ]] || fail "$name: B heard $kinds"
  while IFS= read -r value; do
    [[ -n $value ]] || continue
    [[ $(json '(value["from_installation_id"], value["to_installation_id"], value["endpoint_epoch"])' "$value") == \
      "('$id_a', '$id_b', '$epoch')" ]] || fail "$name: a signal of A names other parties: $value"
    case "$(json 'value["kind"]' "$value")" in
      offer)
        [[ $(json '"m=application" in value["sdp"] and "webrtc-datachannel" in value["sdp"]' "$value") == True ]] ||
          fail "$name: the offer offers no data channel: $value"
        ;;
      ice)
        [[ $(json '(value["candidate"].startswith("candidate:"), "sdp_mid" in value, value["sdp_mline_index"])' \
          "$value") == "(True, False, 0)" ]] || fail "$name: a candidate signal reads $value"
        ;;
    esac
  done <<<"$signals"
  expect B "broadcast {\"v\":1,\"kind\":\"close\",\"session_id\":\"$session\",\"from_installation_id\":\"$id_b\",\"to_installation_id\":\"$id_a\",\"endpoint_epoch\":\"$epoch\"}" ok
  hear A "offer $name"
  [[ $reply == 'error: closed-by-host: '* ]] || fail "$name: A's offer ended with: $reply"
  echo "PASS: the $name offer reached B from A under B's epoch, and B's close ended it"
done

signal() {
  echo "{\"v\":1,\"kind\":\"offer\",\"session_id\":\"$1\",\"from_installation_id\":\"$2\",\"to_installation_id\":\"$id_b\",\"endpoint_epoch\":\"$epoch\",\"sdp\":\"v=0\"}"
}
expect_like A "broadcast $(signal forged "$id_b")" 'error: ?*'
expect_like A "broadcast $(signal forged offerer-install-c)" 'error: ?*'
expect A "broadcast $(signal genuine "$id_a")" ok
while true; do
  ask B 'next-signal --limit 20'
  [[ $reply == ok\ * ]] || fail "B never heard A's genuine signal: $reply"
  heard_session="$(json 'value["session_id"]' "${reply#ok }")"
  [[ $heard_session == forged ]] && fail "B heard a signal whose sender was forged: $reply"
  [[ $heard_session == genuine ]] && break
done
echo "PASS: the backend refuses a signal that names another sender, and only A's own reaches B"

expect A quit ok
expect B quit ok
ended() { ! kill -0 "$1" 2>/dev/null; }
for pid in "${started_pids[@]:1}"; do
  for _ in $(seq 100); do ended "$pid" && break; sleep 0.1; done
  ended "$pid" || fail "an offerer still runs after quit"
done
echo "PASS: both offerers end at quit"
