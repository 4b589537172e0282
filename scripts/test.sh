#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test (the window
# tests on a private Xvfb), a short benchmark smoke run and the fuzz run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# The tests expect English and the C number format whatever the desktop's
# language; the language checks give the program theirs.
export LANG=C.UTF-8
unset LANGUAGE LC_ALL LC_MESSAGES LC_NUMERIC

# With VESSA_PHASE_LOG set, each phase appends a line to that file: its name,
# its wall seconds and the CPU seconds (user, system) its commands used.
# scripts/measure-build.sh reads it.
phase_name=""
phase_wall=0
phase_cpu=0
phase() {
  [[ -n "${VESSA_PHASE_LOG:-}" ]] || return 0
  local now cpu
  now="$(date +%s.%N)"
  # `times` prints the shell's own times, then its finished children's; it
  # runs in this shell, not in a command substitution's (which has none).
  times >"$VESSA_PHASE_LOG.times"
  cpu="$(awk 'NR == 2 {
    split($1, u, /[ms]/); split($2, s, /[ms]/)
    printf "%.2f %.2f\n", u[1] * 60 + u[2], s[1] * 60 + s[2] }' "$VESSA_PHASE_LOG.times")"
  if [[ -n "$phase_name" ]]; then
    awk -v name="$phase_name" -v w0="$phase_wall" -v w1="$now" -v c0="$phase_cpu" -v c1="$cpu" 'BEGIN {
      split(c0, a, " "); split(c1, b, " ")
      printf "%s\t%.1f\t%.1f\t%.1f\n", name, w1 - w0, b[1] - a[1], b[2] - a[2] }' >>"$VESSA_PHASE_LOG"
  fi
  phase_name="${1:-}"
  phase_wall="$now"
  phase_cpu="$cpu"
}

phase setup
scripts/install-deps.sh

# The WebRTC route's peers gather this computer's own interfaces only: no
# test run asks a public STUN server.
export VESSALINK_WEBRTC_ICE_SERVERS='[]'

# Hosts without tmux get this one, and a test copies it to such a host. Once
# built it costs nothing; where its sources cannot be fetched the run goes on
# and that test says why it skipped.
phase "private tmux"
scripts/build-private-tmux.sh --optional

# The runtime's coroutine and lifetime rules are easy to break unseen, and
# core, the engine, the transcript parsers, the markdown renderer and the
# local backend decode what the other side sends, and the native transport
# library (driven through its C entry points): these suites run under
# AddressSanitizer and UndefinedBehaviorSanitizer (the backend's tests start
# the sanitized server program), and the main tree leaves them out.
sanitized_suites=(core_tests engine_tests domain_tests backend_tests markdown_layout_tests transport_tests)

phase "main tree"
generator=()
[[ -f build/CMakeCache.txt ]] || generator=(-G Ninja)
suites_elsewhere="$(IFS=';' && echo "${sanitized_suites[*]}")"
# The tests' build trusts the test release server and key, never the product's.
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVESSA_BUILD_TESTS=ON -DVESSA_BUILD_BENCHMARKS=ON -DVESSA_SUITES_ELSEWHERE="$suites_elsewhere" \
  -DVESSA_OPTIMIZATION=-Og -DVESSA_RELEASE_TEST_KEYS=ON >/dev/null
cmake --build build

xvfb_dir="$(mktemp -d)"
xvfb_pid=""
bench_pid=""
ui_bench_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  if [[ -n "$bench_pid" ]]; then kill "$bench_pid" 2>/dev/null || true; fi
  if [[ -n "$ui_bench_pid" ]]; then kill "$ui_bench_pid" 2>/dev/null || true; fi
  rm -rf "$xvfb_dir"
}
trap cleanup EXIT

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp \
  3>"$xvfb_dir/display" 2>"$xvfb_dir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  grep -qx '[0-9]\+' "$xvfb_dir/display" && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
display="$(tr -d '\n' <"$xvfb_dir/display")"
if [[ -z "$display" ]]; then
  echo "test: Xvfb did not start:" >&2
  cat "$xvfb_dir/xvfb.log" >&2
  exit 1
fi

phase "sanitized tree"
echo "test: runtime, engine, domain, backend, markdown layout and transport tests under sanitizers (logs in build-asan/)"
asan_generator=()
[[ -f build-asan/CMakeCache.txt ]] || asan_generator=(-G Ninja)
# Line tables are all a sanitizer's report needs.
cmake -S . -B build-asan "${asan_generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer" \
  -DVESSA_BUILD_TESTS=ON -DVESSA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan --target "${sanitized_suites[@]}"
# Side by side, twice as many as there are cores (the backend's tests mostly
# wait on its program), the two large suites in four shards each, each shard
# into its own log; the longest first.
shards=()
for suite in backend_tests domain_tests; do
  for index in 0 1 2 3; do shards+=("$suite $index 4"); done
done
shards+=("markdown_layout_tests 0 1" "core_tests 0 1" "engine_tests 0 1" "transport_tests 0 1")
sanitized_jobs=$(($(nproc) * 2))
shard_pids=()
for shard in "${shards[@]}"; do
  read -r suite index total <<<"$shard"
  while (($(jobs -rp | wc -l) >= sanitized_jobs)); do sleep 0.2; done
  GTEST_TOTAL_SHARDS="$total" GTEST_SHARD_INDEX="$index" LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
    "build-asan/tests/$suite" >"build-asan/$suite.$index.log" 2>&1 &
  shard_pids+=("$!")
done
sanitized_failed=0
for i in "${!shards[@]}"; do
  read -r suite index total <<<"${shards[$i]}"
  if ! wait "${shard_pids[$i]}"; then
    # The start of the report only; head closing the pipe early is no failure.
    grep -A30 -E 'Sanitizer|runtime error|FAILED' "build-asan/$suite.$index.log" | head -n 60 >&2 || true
    echo "test: $suite (shard $((index + 1)) of $total) failed under sanitizers" >&2
    sanitized_failed=1
  fi
done
((sanitized_failed == 0)) || exit 1


phase fuzz
# The benchmark smoke run mostly waits on its private sshd and paced
# appends: it runs beside the fuzz run, which keeps the cores busy.
if [[ -x build/bench/vessa_bench ]]; then
  echo "test: benchmark smoke run beside the fuzz run (log in build/bench-smoke.log)"
  build/bench/vessa_bench --benchmark_min_time=0.01 >build/bench-smoke.log 2>&1 &
  bench_pid=$!
fi
# Of the window benchmarks only the file dock's, a few seconds on the
# private Xvfb: its figures under the fuzz run's load say nothing, its run
# says it still opens, lists and scrolls.
if [[ -x build/bench/vessa_ui_bench ]]; then
  echo "test: file dock benchmark smoke run (log in build/ui-bench-smoke.log)"
  # A home of its own: what earlier runs left in the user's home (a keyring,
  # a host's files) is no part of what it measures.
  ui_bench_home="$(mktemp -d)"
  env -u WAYLAND_DISPLAY HOME="$ui_bench_home" DISPLAY=":$display" GDK_BACKEND=x11 NO_AT_BRIDGE=1 \
    build/bench/vessa_ui_bench --benchmark_filter=BM_FileDock >build/ui-bench-smoke.log 2>&1 &
  ui_bench_pid=$!
fi
if [[ -f scripts/fuzz.sh ]]; then
  echo "test: fuzz run (log in build-fuzz/fuzz.log)"
  mkdir -p build-fuzz
  if ! bash scripts/fuzz.sh >build-fuzz/fuzz.log 2>&1; then
    tail -n 40 build-fuzz/fuzz.log >&2
    echo "test: fuzzing found a failure" >&2
    exit 1
  fi
fi

phase "benchmark smoke run"
if [[ -n "$bench_pid" ]] && ! wait "$bench_pid"; then
  tail -n 30 build/bench-smoke.log >&2
  echo "test: benchmarks failed" >&2
  exit 1
fi
# A run that cannot list or show the folder stops with an error, not a status.
if [[ -n "$ui_bench_pid" ]] && { ! wait "$ui_bench_pid" || grep -q "ERROR OCCURRED" build/ui-bench-smoke.log; }; then
  tail -n 30 build/ui-bench-smoke.log >&2
  echo "test: the file dock benchmark failed" >&2
  exit 1
fi

# Last, so that its summary closes the output. Many tests wait on a program,
# a shell or a window more than they compute: on a few cores three run per
# core; on many, two more than the cores.
cores="$(nproc)"
test_jobs=$((cores <= 4 ? cores * 3 : cores + 2))

# The window tests use X11 even when this runs inside a Wayland session, and
# no accessibility bus (the one test that reads widgets through it starts
# its own).
phase tests
env -u WAYLAND_DISPLAY DISPLAY=":$display" GDK_BACKEND=x11 NO_AT_BRIDGE=1 \
  ctest --test-dir build --output-on-failure -j"$test_jobs"
phase

