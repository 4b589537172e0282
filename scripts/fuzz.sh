#!/usr/bin/env bash
# Builds the fuzz targets with libFuzzer and runs each for a while.
# Exits non-zero when the fuzzer finds a crash or a broken invariant.
#   FUZZ_SECONDS  how long to run the text target (default 25); the channel
#                 codec target runs 15 s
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

# The channel codec decodes what the other side of the engine boundary sends.
codec_corpus="$out/corpus/channel_codec"
mkdir -p "$codec_corpus"
"$cxx" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$root" \
  "$root/fuzz/channel_codec_fuzz.cpp" \
  "$root/engine/codec.cpp" \
  "$root/engine/value.cpp" \
  -o "$out/channel_codec_fuzz"
# A method call ("isWindowVisible", null) and a map with a float64 list.
printf '\x07\x0fisWindowVisible\x00' > "$codec_corpus/seed-call"
printf '\x0d\x01\x07\x01k\x0b\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf0\x3f\x00\x00\x00\x00\x00\x00\x00\x40' > "$codec_corpus/seed-map"
./channel_codec_fuzz -max_total_time="${CODEC_FUZZ_SECONDS:-15}" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/codec-" -print_final_stats=1 "$codec_corpus"
