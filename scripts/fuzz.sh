#!/usr/bin/env bash
# Builds the text fuzz target with libFuzzer and runs it for a while.
# Exits non-zero when the fuzzer finds a crash or a broken invariant.
#   FUZZ_SECONDS  how long to run (default 25)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$root/build-fuzz"
corpus="$out/corpus/text"
seconds="${FUZZ_SECONDS:-25}"
cxx="${FUZZ_CXX:-clang++}"

mkdir -p "$out" "$corpus"

"$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root/app" \
  "$root/fuzz/text_fuzz.cpp" \
  "$root/app/core/json.cpp" \
  "$root/app/core/utf16.cpp" \
  "$root/app/core/instant.cpp" \
  "$root/app/core/base64.cpp" \
  "$root/app/core/errors.cpp" \
  -o "$out/text_fuzz"

# A few well-formed seeds so the fuzzer starts near the interesting paths.
seed() { printf '%s' "$2" > "$corpus/seed-$1"; }
seed iso-utc '2026-12-17T07:10:20.123456Z'
seed iso-offset '20261217T071020,5+01:30'
seed iso-local '2026-12-17 07:10'
seed iso-expanded '-000001-12-31T23:59:59.999999Z'
seed utf16 'a😀b€é'
seed base64 'Zm9vYmFy'
seed base64url '-_-_-w=='
seed json '{"id":"3f1c","port":22,"load":0.5,"tags":["a"],"user":null,"s":{"id":1}}'

cd "$out"
./text_fuzz -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/" -print_final_stats=1 "$corpus"
