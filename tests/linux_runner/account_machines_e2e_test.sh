#!/usr/bin/env bash
# Two computers of one account, alpha and beta, each in a network namespace
# of its own on one bridge, with the local backend in a third: beta runs
# hidden as a host with an agent session in its General project; on alpha's
# window beta's General tile connects by itself over the local network, its
# session lists and opens, a prompt reaches beta's agent once and the app
# bar names the route; a cut link shows beta disconnected, and connected
# again once the link heals. Each computer runs account_machine_role.sh.
# With VESSA_SCENE_CASE=direct each computer also has a public IPv6 address,
# beta's SSH port is closed to the network, and alpha reaches beta through
# beta's own listener on its public address; the local backend probes the
# listeners as the hosted probe service does.
# With VESSA_SCENE_CASE=relay a third computer, gamma, holds the session;
# once alpha met it, alpha and gamma are cut from each other, so alpha
# reaches gamma through beta's listener, then through the backend's hosted
# relay once beta is cut off too, and moves to the LAN once the cut between alpha and gamma heals.
# With VESSA_SCENE_CASE=p2p no TCP passes between alpha and beta on any of
# their addresses, so neither the LAN, the public address nor beta's
# listener connects: alpha reaches beta over QUIC, peer to peer, through the
# endpoint beta's program publishes in its route presence.
# With VESSA_SCENE_CASE=webrtc, as with p2p no TCP passes between them, and
# a phone of the account in alpha's namespace (the test offerer,
# VESSA_WEBRTC_OFFERER) logs in to beta over a WebRTC data channel that
# beta's program answers for its QUIC endpoint's epoch.
# Root only (namespaces and nftables); otherwise SKIP.
# Arguments: <runner> <x11 probe> <transcripts folder> <fake agent>.
set -euo pipefail

binary="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="$(cd "$(dirname "$binary")/.." && pwd)"
skip_status=77
scene_dir="$(mktemp -d)"
chmod 755 "$scene_dir"

show_logs() {
  local log
  for log in "$scene_dir"/beta.out "$scene_dir"/gamma.out "$scene_dir"/*-logs/*.log "$scene_dir"/backend/backend.log; do
    [[ -s $log ]] || continue
    echo "--- ${log#"$scene_dir"/} ---" >&2
    tail -n 80 "$log" >&2
  done
}
fail() {
  echo "FAIL: $*" >&2
  show_logs
  exit 1
}
# shellcheck source=../support/computers_scene.sh
source "$here/../support/computers_scene.sh"
scene_require
# VESSA_SCENE_KEEP=1 keeps the scene's folder (logs, screens) for a look.
trap 'scene_stop; [[ -n ${VESSA_SCENE_KEEP:-} ]] && echo "scene kept in $scene_dir" >&2 || rm -rf "$scene_dir"' EXIT

port=54321
scene_case="${VESSA_SCENE_CASE:-lan}"
scene_add alpha 11
scene_add beta 12
[[ $scene_case == relay ]] && scene_add gamma 13
if [[ $scene_case != lan ]]; then
  # The backend's probes reach only the scene's own prefix.
  export VESSA_BACKEND_PROBE_PREFIXES="$scene_gua_prefix::/48"
fi
scene_start_backend "$port" "$scene_dir/backend" "$build_dir"
if [[ $scene_case != lan ]]; then
  scene_add_gua alpha "$scene_gua_prefix::11"
  scene_add_gua beta "$scene_gua_prefix::12"
  scene_add_gua cloud "$scene_gua_prefix::2"
fi
[[ $scene_case == direct ]] && scene_drop_port "$(scene_ns beta)" 22
if [[ $scene_case == p2p || $scene_case == webrtc ]]; then
  # Before anyone signs in, on both families; the link-local prefix too,
  # which the backend's forwarders and probes never use.
  scene_cut_tcp "$(scene_ns beta)" "${scene_address[alpha]}" "$scene_gua_prefix::11" fe80::/10
fi
[[ $scene_case == relay ]] && scene_add_gua gamma "$scene_gua_prefix::13"
scene_forward_backend alpha "$port"
scene_forward_backend beta "$port"
[[ $scene_case == relay ]] && scene_forward_backend gamma "$port"

run_role() {
  local role="$1" address="$2"
  shift 2
  VESSA_SCENE_ROLE="$role" VESSA_SCENE_DIR="$scene_dir" VESSA_SCENE_BACKEND_PORT="$port" \
    VESSA_SCENE_ADDRESS="$address" VESSA_SCENE_PEER_ADDRESS="${scene_address[beta]}" \
    VESSA_SCENE_PREFIX="$scene_prefix" VESSA_SCENE_CASE="$scene_case" VESSA_SCENE_GUA_PREFIX="$scene_gua_prefix" \
    VESSA_SCENE_ALPHA_ADDRESS="${scene_address[alpha]}" \
    scene_in "$role" bash "$here/account_machine_role.sh" "$@"
}

# serve_host <name> <arguments...>: the host signs in and serves; returns
# once it does (sets host_pids[<name>]).
declare -A host_pids=()
serve_host() {
  local name="$1" pid status deadline
  shift
  run_role "$name" "${scene_address[$name]}" "$@" >"$scene_dir/$name.out" 2>&1 &
  pid=$!
  host_pids[$name]=$pid
  scene_pids+=("$pid")
  deadline=$((SECONDS + 300))
  until [[ -f $scene_dir/$name.ready ]]; do
    if ! kill -0 "$pid" 2>/dev/null; then
      status=0
      wait "$pid" || status=$?
      if ((status == skip_status)); then
        cat "$scene_dir/$name.out" >&2
        exit "$skip_status"
      fi
      fail "$name ended with status $status before it served"
    fi
    ((SECONDS < deadline)) || fail "$name did not sign in and serve within 300 s"
    sleep 1
  done
  echo "$name serves as a host"
}

serve_host beta "$@"
# Each host signs in with the one code the backend mailed it.
[[ $scene_case == relay ]] && serve_host gamma "$@"

status=0
run_role alpha "${scene_address[alpha]}" "$@" || status=$?
touch "$scene_dir/done"
# The hosts end first, leaving their logs for a failure's report.
declare -A host_statuses=()
for name in "${!host_pids[@]}"; do
  host_statuses[$name]=0
  wait "${host_pids[$name]}" || host_statuses[$name]=$?
done
((status == 0)) || fail "alpha's checks failed (status $status)"
for name in "${!host_statuses[@]}"; do
  ((host_statuses[$name] == 0)) || fail "$name ended with status ${host_statuses[$name]}"
done
if [[ $scene_case == webrtc ]]; then
  echo "PASS: a phone of the account that no TCP reaches logs in to a computer over a WebRTC data channel"
elif [[ $scene_case == p2p ]]; then
  echo "PASS: a computer of the account that no TCP reaches is reached peer to peer over QUIC"
elif [[ $scene_case == relay ]]; then
  echo "PASS: a computer of the account with no path to the user's is reached through the account's relays"
elif [[ $scene_case == direct ]]; then
  echo "PASS: a computer of the account is reached through its listener on its public address"
else
  echo "PASS: two computers of one account reach each other over their network"
fi
