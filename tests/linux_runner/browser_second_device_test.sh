#!/usr/bin/env bash
# The browser window check's second device against the real local backend:
# devices A and B of one account sign in with mailed codes and register
# their own seal keys; a link A pins opens on B, title and all, while a
# device that joined after the pin lists it locked; the account has no
# landing; a refused request is one "error: " line and the device goes on.
# Arguments: <browser_second_device> <vessa-backend>.
set -euo pipefail

device_binary="$1"
backend_binary="$2"
# shellcheck source=../support/line_program_steps.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/line_program_steps.sh"
start_backend "$backend_binary"

email="second.device@example.com"

# One device per coprocess.
# shellcheck disable=SC2034  # the coprocesses' pipes are read through ask's name reference
coproc A { exec "$device_binary" "$url" "$apikey" "$email" install-device-a 2>>"$work/device-a.log"; }
started_pids+=("$A_PID")
# shellcheck disable=SC2034
{ coproc B { exec "$device_binary" "$url" "$apikey" "$email" install-device-b 2>>"$work/device-b.log"; }; } 2>/dev/null
started_pids+=("$B_PID")
sign_in() {
  expect "$1" ask-code ok
  local code
  code="$(newest_code_for "$email")"
  [[ -n $code ]] || fail "no code for $email in the backend's outbox"
  expect_like "$1" "sign-in $code" 'ok ?*'
  user_id="${reply#ok }"
}

expect_like A landing 'error: ?*'
expect_like A 'fly away' 'error: ?*'
echo "PASS: requests before sign-in and unknown ones answer one error line"

sign_in A
user_a="$user_id"
sign_in B
[[ $user_id == "$user_a" ]] || fail "A signed in as $user_a and B as $user_id"
echo "PASS: A and B signed in as $user_id"

expect B landing '{"state":"none"}'
expect B pins '[]'
echo "PASS: the new account has no landing and no pins"

page="http://127.0.0.1:5173/docs?page=2"
expect_like A "pin $page Docs of the week" 'ok ?*'
link_id="${reply#ok }"
ask B pins
[[ $(json '[(p["id"], p["version"], p["deleted"], p["url"], p["title"]) for p in value]' "$reply") == \
  "[('$link_id', 1, False, '$page', 'Docs of the week')]" ]] || fail "B lists A's pin as $reply"
ask A pins
[[ $(json '[p["url"] for p in value]' "$reply") == "['$page']" ]] || fail "A lists its own pin as $reply"
echo "PASS: the pin A made opens on B"

expect_like A "pin ftp://127.0.0.1/x Nope" 'error: ?*'
ask B pins
[[ $(json 'len(value)' "$reply") == 1 ]] || fail "a refused pin reached the account: $reply"
echo "PASS: a pin the rules refuse is never written"

expect A quit ok
expect B quit ok
# Bash forgets a coprocess's variables once it has ended, so its pid is kept.
ended() { ! kill -0 "$1" 2>/dev/null; }
for pid in "${started_pids[@]:1}"; do
  for _ in $(seq 100); do ended "$pid" && break; sleep 0.1; done
  ended "$pid" || fail "a device still runs after quit"
done

# A device registered after the pin was sealed is not among its recipients.
# shellcheck disable=SC2034
coproc C { exec "$device_binary" "$url" "$apikey" "$email" install-device-c 2>>"$work/device-c.log"; }
started_pids+=("$C_PID")
sign_in C
ask C pins
[[ $(json '[(p["id"], p["url"], p["title"]) for p in value]' "$reply") == "[('$link_id', None, None)]" ]] ||
  fail "C lists the pin sealed before it joined as $reply"
expect C landing '{"state":"none"}'
expect C quit ok
echo "PASS: a device that joined later lists the pin locked"
