# shellcheck shell=bash
# Sourced by the checks that need several computers of one account: each
# computer is a network namespace of its own with its own host name, joined
# to the others by a bridge that lives in a namespace of its own too, so
# the machine's own network is never touched. The local backend sits in
# another namespace; each computer reaches it through a forwarder on its own
# 127.0.0.1, where the program expects a plain-http backend. nftables cuts
# or thins the links between computers. Root only.
#
# Expects: fail, skip_status (display_session.sh) and $scene_dir, a folder
# every computer can read (path sockets and files cross namespaces; abstract
# sockets do not).

scene_net="10.77.0"
scene_cloud_address="$scene_net.2"
# Interface and namespace names stay short: the kernel allows 15 bytes.
scene_prefix="${VESSA_SCENE_PREFIX:-vl$$}"
scene_bridge_ns="$scene_prefix-net"
declare -A scene_address=()
scene_namespaces=()
scene_pids=()

# scene_require: SKIP with the reason unless namespaces can be made here.
scene_require() {
  if [[ $(id -u) != 0 ]]; then
    echo "SKIP: network namespaces need root" >&2
    exit "$skip_status"
  fi
  local tool
  for tool in ip nft socat unshare /usr/sbin/sshd ssh-keygen; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "SKIP: $tool is not installed" >&2
      exit "$skip_status"
    fi
  done
  if ! ip netns add "$scene_bridge_ns" 2>"$scene_dir/netns.err"; then
    echo "SKIP: no network namespaces here: $(cat "$scene_dir/netns.err")" >&2
    exit "$skip_status"
  fi
  scene_namespaces+=("$scene_bridge_ns")
  ip -n "$scene_bridge_ns" link set lo up
  ip -n "$scene_bridge_ns" link add br0 type bridge || fail "no bridge in the scene's namespace"
  ip -n "$scene_bridge_ns" link set br0 up
}

scene_ns() { printf '%s-%s' "$scene_prefix" "$1"; }

# scene_add <name> <host number>: a computer (or the backend's place) on
# the bridge at $scene_net.<number>.
scene_add() {
  local name="$1" number="$2" ns
  ns="$(scene_ns "$name")"
  ip netns add "$ns" || fail "could not make the namespace of $name"
  scene_namespaces+=("$ns")
  ip -n "$ns" link set lo up
  ip -n "$scene_bridge_ns" link add "port$number" type veth peer name eth0 netns "$ns" ||
    fail "could not link $name to the bridge"
  ip -n "$scene_bridge_ns" link set "port$number" master br0 up
  ip -n "$ns" address add "$scene_net.$number/24" dev eth0
  ip -n "$ns" link set eth0 up
  scene_address[$name]="$scene_net.$number"
}

# scene_in <name> <command...>: runs the command as the computer: in its
# network namespace, under its host name.
scene_in() {
  local name="$1"
  shift
  ip netns exec "$(scene_ns "$name")" unshare --uts -- /bin/sh -c 'hostname "$0" && exec "$@"' "$name" "$@"
}

# scene_start_backend <port> <data folder>: the local backend with its test
# routes, in its own namespace; returns once it listens.
scene_start_backend() {
  local port="$1" data="$2" build_dir="$3"
  scene_add cloud 2
  mkdir -p "$data"
  rm -f "$data/ready"
  VESSA_BACKEND_DATA_DIR="$data" VESSA_BACKEND_PORT="$port" \
    scene_in cloud "$build_dir/backend/vessa-backend" --test-mode --listen "$scene_cloud_address" \
    --ready-file "$data/ready" >>"$data/backend.log" 2>&1 </dev/null &
  scene_pids+=("$!")
  echo "$!" >"$data/backend.pid"
  local _
  for _ in $(seq 100); do
    [[ -f $data/ready ]] && return 0
    sleep 0.1
  done
  fail "the backend did not start in its namespace ($(tail -5 "$data/backend.log"))"
}

# scene_forward_backend <name> <port>: the backend on the computer's
# 127.0.0.1:<port>.
scene_forward_backend() {
  scene_in "$1" socat "TCP-LISTEN:$2,bind=127.0.0.1,reuseaddr,fork" "TCP:$scene_cloud_address:$2" \
    >>"$scene_dir/forward-$1.log" 2>&1 &
  scene_pids+=("$!")
}

# scene_start_sshd <folder> <address>: run inside a computer (scene_in), as
# that computer's user: sshd on port 22 of its address and of its
# 127.0.0.1, with a host key of its own; only the keys in
# $HOME/.ssh/authorized_keys log in, and sessions get this computer's HOME,
# XDG folders and TMUX_TMPDIR and start in HOME. Sets $sshd_pid.
scene_start_sshd() {
  local folder="$1" address="$2" _
  mkdir -p "$folder" /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$folder/host_key" >/dev/null || fail "no host key for sshd"
  {
    printf 'ListenAddress %s:22\nListenAddress 127.0.0.1:22\n' "$address"
    printf 'HostKey %s\nAuthorizedKeysFile %s\n' "$folder/host_key" "$HOME/.ssh/authorized_keys"
    printf 'PidFile none\nUsePAM no\nStrictModes no\nUseDNS no\nPermitRootLogin prohibit-password\n'
    printf 'PasswordAuthentication no\nKbdInteractiveAuthentication no\nLogLevel DEBUG1\n'
    # sshd reads only the first SetEnv line.
    printf 'SetEnv SHLVL=1 HOME=%s TMUX_TMPDIR=%s XDG_CONFIG_HOME=%s XDG_DATA_HOME=%s XDG_CACHE_HOME=%s XDG_STATE_HOME=%s\n' \
      "$HOME" "$TMUX_TMPDIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
    # sshd starts sessions in the passwd home whatever HOME says.
    printf '%s\n' 'ForceCommand cd "$HOME" || exit 1; if [ -z "${SSH_ORIGINAL_COMMAND+set}" ]; then exec "$SHELL" -l; fi; eval "$SSH_ORIGINAL_COMMAND"'
  } >"$folder/sshd_config"
  /usr/sbin/sshd -D -E "$folder/sshd.log" -f "$folder/sshd_config" </dev/null &
  sshd_pid=$!
  for _ in $(seq 100); do
    grep -q "Server listening on $address port 22" "$folder/sshd.log" 2>/dev/null && return 0
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "sshd did not start ($(tail -5 "$folder/sshd.log" 2>/dev/null))"
}

# scene_partition <namespace> <address>: nothing passes between the
# computer of that namespace and the address (dropped, not refused, as a
# broken link behaves). scene_heal <namespace> lifts every rule there.
scene_partition() {
  ip netns exec "$1" nft -f - <<EOF || fail "nftables could not cut $1 from $2"
table inet scene {
  chain input { type filter hook input priority 0; ip saddr $2 drop; }
  chain output { type filter hook output priority 0; ip daddr $2 drop; }
}
EOF
}
# scene_cut <namespace> <address...>: as scene_partition, for each address,
# IPv4 or IPv6 (or a prefix), in the one table scene_heal lifts.
scene_cut() { scene_cut_matching "$1" "" "${@:2}"; }
# scene_cut_tcp <namespace> <address...>: as scene_cut for TCP alone, as a
# network that passes only datagrams; UDP still passes.
scene_cut_tcp() { scene_cut_matching "$1" "meta l4proto tcp" "${@:2}"; }
# scene_cut_matching <namespace> <nft match> <address...>: the packets to
# and from the addresses that also meet the match are dropped.
scene_cut_matching() {
  local ns="$1" match="$2" address family incoming="" outgoing=""
  shift 2
  for address in "$@"; do
    [[ $address == *:* ]] && family=ip6 || family=ip
    incoming+="$family saddr $address $match drop; "
    outgoing+="$family daddr $address $match drop; "
  done
  ip netns exec "$ns" nft -f - <<EOF || fail "nftables could not cut $ns from $*"
table inet scene {
  chain input { type filter hook input priority 0; $incoming}
  chain output { type filter hook output priority 0; $outgoing}
}
EOF
}
# scene_thin <namespace> <address> <percent>: drops that share of the
# packets to and from the address at random.
scene_thin() {
  ip netns exec "$1" nft -f - <<EOF || fail "nftables could not thin the link of $1 and $2"
table inet scene {
  chain input { type filter hook input priority 0; ip saddr $2 numgen random mod 100 < $3 drop; }
  chain output { type filter hook output priority 0; ip daddr $2 numgen random mod 100 < $3 drop; }
}
EOF
}
# scene_drop_port <namespace> <port>: that computer takes no connection on
# the port from the network, as a firewall closes it; its own 127.0.0.1
# still reaches it.
scene_drop_port() {
  ip netns exec "$1" nft -f - <<EOF || fail "nftables could not close port $2 of $1"
table inet scene {
  chain input { type filter hook input priority 0; iifname != "lo" tcp dport $2 drop; }
}
EOF
}
# scene_drop_to <namespace> <address> <port>: nothing that computer sends
# reaches the port at the IPv6 address (dropped, as a closed router does).
scene_drop_to() {
  ip netns exec "$1" nft -f - <<EOF || fail "nftables could not cut $1 from $2 port $3"
table inet scene {
  chain output { type filter hook output priority 0; ip6 daddr $2 tcp dport $3 drop; }
}
EOF
}
# scene_add_gua <name> <address>: a public IPv6 address of the scene's
# prefix on the computer's link, usable at once (no duplicate detection).
scene_gua_prefix="3fff:0:77"
scene_add_gua() {
  ip -n "$(scene_ns "$1")" address add "$2/64" dev eth0 nodad || fail "could not give $1 the address $2"
}
scene_heal() { ip netns exec "$1" nft delete table inet scene 2>/dev/null || true; }

# scene_stop: every process the scene started, then its namespaces.
scene_stop() {
  local pid ns
  for pid in "${scene_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for ns in "${scene_namespaces[@]}"; do
    # Whatever still runs in a namespace (the sessions' tmux servers, the
    # bus services) goes with it.
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
    ip netns delete "$ns" 2>/dev/null || true
  done
}
