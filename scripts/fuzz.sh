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

# Text folding in some parsers comes from GLib.
glib_cflags="$(pkg-config --cflags glib-2.0)"
glib_libs="$(pkg-config --libs glib-2.0)"
# Search folds case through ICU.
icu_libs="$(pkg-config --libs icu-uc)"
# Through the compiler cache when there is one, set as the CMake build sets
# it, so that a checkout in another folder reuses these objects too.
compiler=("$cxx")
if command -v ccache >/dev/null; then
  compiler=(env CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 ccache "$cxx")
fi
# Each source is compiled once per run, however many targets link it, and
# side by side (one after another they take minutes). An argument that starts
# with a dash is a flag for the link alone.
#   build_fuzzer <target> <source or link flag>...
declare -A compiled=()
build_fuzzer() {
  local target="$1"
  shift
  local source object objects=() pending=() link_flags=()
  for source in "$@"; do
    if [[ "$source" == -* ]]; then
      link_flags+=("$source")
      continue
    fi
    object="$out/objects/${source#"$root/"}.o"
    objects+=("$object")
    if [[ -z "${compiled[$object]:-}" ]]; then
      compiled[$object]=1
      mkdir -p "$(dirname "$object")"
      pending+=("$source")
    fi
  done
  if ((${#pending[@]} > 0)); then
    # shellcheck disable=SC2086 # the flag list is meant to split
    printf '%s\n' "${pending[@]}" | xargs -P "$(nproc)" -I{} sh -c \
      'source="$1" object="$2/objects/${1#"$3/"}.o"; shift 3; exec "$@" -c "$source" -o "$object"' \
      sh {} "$out" "$root" "${compiler[@]}" -std=c++20 -gline-tables-only -O1 -fsanitize=fuzzer-no-link,address,undefined \
      -fno-sanitize-recover=undefined -I"$root/app" -I"$root" $glib_cflags
  fi
  # shellcheck disable=SC2086 # the library list is meant to split
  "$cxx" -fsanitize=fuzzer,address,undefined "${objects[@]}" -lsimdjson -lpcre2-8 -lpcre2-16 -lsodium -lcrypto -lsqlite3 \
    -lcmark-gfm-extensions -lcmark-gfm $glib_libs $icu_libs "${link_flags[@]}" -o "$out/$target"
}

build_fuzzer text_fuzz \
  "$root/fuzz/text_fuzz.cpp" \
  "$root/app/core/text/json.cpp" \
  "$root/app/core/text/utf16.cpp" \
  "$root/app/core/base/instant.cpp" \
  "$root/app/core/text/base64.cpp" \
  "$root/app/core/base/errors.cpp"

# Each target runs for its time beside the others, as many at once as
# there are cores, each into its own log; the end waits for them all.
#   run_fuzzer <target> <libFuzzer arguments>...   (the limits every target shares added)
fuzz_jobs="$(nproc)"
fuzz_pids=()
fuzz_names=()
mkdir -p "$out/logs"
run_fuzzer() {
  local target="$1"
  shift
  while (($(jobs -rp | wc -l) >= fuzz_jobs)); do sleep 0.2; done
  "./$target" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$@" >"$out/logs/$target.log" 2>&1 &
  fuzz_pids+=("$!")
  fuzz_names+=("$target")
}
# A failed build ends the script; the targets still running end with it.
trap 'kill "${fuzz_pids[@]}" 2>/dev/null || true' EXIT
finish_fuzzers() {
  local i failed=0
  for i in "${!fuzz_pids[@]}"; do
    if wait "${fuzz_pids[$i]}"; then
      grep -E '^stat::number_of_executed_units' "$out/logs/${fuzz_names[$i]}.log" | sed "s/^/${fuzz_names[$i]}: /" || true
    else
      echo "fuzz: ${fuzz_names[$i]} failed (log in build-fuzz/logs/${fuzz_names[$i]}.log):"
      tail -n 30 "$out/logs/${fuzz_names[$i]}.log"
      failed=1
    fi
  done
  return "$failed"
}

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
run_fuzzer text_fuzz -max_total_time="$seconds" \
  -artifact_prefix="$out/" "$corpus"

# The channel codec decodes what the other side of the engine boundary sends.
codec_corpus="$out/corpus/channel_codec"
mkdir -p "$codec_corpus"
build_fuzzer channel_codec_fuzz \
  "$root/fuzz/channel_codec_fuzz.cpp" \
  "$root/engine/codec.cpp" \
  "$root/engine/value.cpp"
# A method call ("isWindowVisible", null) and a map with a float64 list.
printf '\x07\x0fisWindowVisible\x00' > "$codec_corpus/seed-call"
printf '\x0d\x01\x07\x01k\x0b\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xf0\x3f\x00\x00\x00\x00\x00\x00\x00\x40' > "$codec_corpus/seed-map"
run_fuzzer channel_codec_fuzz -max_total_time="${CODEC_FUZZ_SECONDS:-15}" \
  -artifact_prefix="$out/codec-" "$codec_corpus"

# Seeds from the recorded transcripts beside the repository, when they are
# there: the first short line holding each pattern.
#   seed_lines <corpus> <transcript folder> <pattern>...
seed_lines() {
  local corpus="$1" folder="$2"
  shift 2
  [[ -d "$folder" ]] || return 0
  local kind=0 pattern seed_file
  for pattern in "$@"; do
    kind=$((kind + 1))
    seed_file="$corpus/seed-line-$kind"
    { grep -h -F -- "$pattern" "$folder"/*.jsonl | awk 'length($0) <= 4000' | head -n 1; } >"$seed_file" || true
    [[ -s "$seed_file" ]] || rm -f "$seed_file"
  done
}
transcripts="${VESSA_TRANSCRIPT_FIXTURES_DIR:-$root/../shared/fixtures/transcripts}"

# What every parser target links: the JSON line reader, the chat model, the
# carries and the core text helpers.
parser_common_sources=(
  "$root/app/domain/chat/parsing/transcript_json.cpp"
  "$root/app/domain/chat/chat_models.cpp"
  "$root/app/domain/chat/parsing/parser_carry.cpp"
  "$root/app/domain/chat/parsing/seen_ids.cpp"
  "$root/app/domain/chat/parsing/entry_timestamp.cpp"
  "$root/app/domain/worktime/worktime_interval.cpp"
  "$root/app/core/base/instant.cpp"
  "$root/app/core/text/utf16.cpp"
  "$root/app/core/text/regex.cpp"
  "$root/app/core/text/text_trim.cpp"
  "$root/app/core/text/text_search.cpp"
  "$root/app/core/base/errors.cpp"
)

# The Claude transcript parser reads files that agents are still writing.
#   CLAUDE_FUZZ_SECONDS  how long it runs (default 20)
claude_corpus="$out/corpus/claude_transcript"
mkdir -p "$claude_corpus"
build_fuzzer claude_transcript_fuzz \
  "$root/fuzz/claude_transcript_fuzz.cpp" \
  "$root/app/domain/chat/claude/claude_transcript_parser.cpp" \
  "$root/app/domain/chat/claude/claude_transcript_tools.cpp" \
  "$root/app/domain/chat/claude/claude_tool_cards.cpp" \
  "$root/app/domain/chat/claude/claude_transcript_user.cpp" \
  "$root/app/domain/chat/claude/claude_narration.cpp" \
  "$root/app/domain/chat/chat_tool_title_formatter.cpp" \
  "$root/app/domain/worktime/session_worktime.cpp" \
  "$root/app/domain/chat/chat_compaction.cpp" \
  "$root/app/domain/host_output/marker_output.cpp" \
  "$root/app/domain/host_output/lenient_reads.cpp" \
  "$root/app/core/io/shell_quote.cpp" \
  "$root/app/core/text/json.cpp" \
  "$root/app/domain/chat/pasted_images.cpp" \
  "$root/app/domain/chat/parsing/compact_count.cpp" \
  "$root/app/core/text/base64.cpp" \
  "${parser_common_sources[@]}"
# One short real line of each entry kind and one whole short session.
seed_lines "$claude_corpus" "$transcripts/claude-code" \
  '"subtype":"turn_duration"' '"subtype":"api_error"' '"subtype":"local_command"' '"operation":"enqueue"' \
  '"status":"async_launched"' '"run_in_background":true' '"name":"TodoWrite"' '"type":"thinking"' \
  '"toolUseResult"' '"isSidechain":true'
cp "$transcripts/claude-code/marot__spotter__short.jsonl" "$claude_corpus/seed-session" 2>/dev/null || true
run_fuzzer claude_transcript_fuzz -max_total_time="${CLAUDE_FUZZ_SECONDS:-20}" \
  -artifact_prefix="$out/claude-" "$claude_corpus"

# The Codex rollout parser: rollouts are appended to while they are read.
#   CODEX_FUZZ_SECONDS  how long it runs (default 15)
codex_corpus="$out/corpus/codex_rollout"
mkdir -p "$codex_corpus"
build_fuzzer codex_rollout_fuzz \
  "$root/fuzz/codex_rollout_fuzz.cpp" \
  "$root/app/domain/chat/codex/codex_rollout_parser.cpp" \
  "$root/app/domain/chat/codex/codex_rollout_turns.cpp" \
  "$root/app/domain/chat/codex/codex_rollout_tools.cpp" \
  "$root/app/domain/chat/codex/codex_memory_citation.cpp" \
  "$root/app/domain/chat/codex/codex_tool_scripts.cpp" \
  "$root/app/domain/chat/chat_tool_title_formatter.cpp" \
  "$root/app/domain/worktime/session_worktime.cpp" \
  "${parser_common_sources[@]}"
# One short real row of each kind and one whole short rollout.
seed_lines "$codex_corpus" "$transcripts/codex" \
  '"type":"session_meta"' '"type":"turn_context"' '"type":"user_message"' '"role":"user"' '"type":"agent_message"' \
  '"type":"reasoning"' '"type":"function_call"' '"type":"function_call_output"' '"type":"custom_tool_call"' \
  '"type":"exec_command_end"' '"type":"patch_apply_end"' '"type":"web_search_end"' '"type":"token_count"' \
  '"type":"task_started"' '"type":"task_complete"'
cp "$transcripts/codex/codemie-ai__codemie-code__rollout-2026-01-02T18-39-45-019b7f94-51b4-7593-922e-ba12b5b73b52.jsonl" \
  "$codex_corpus/seed-session" 2>/dev/null || true
run_fuzzer codex_rollout_fuzz -max_total_time="${CODEX_FUZZ_SECONDS:-15}" \
  -artifact_prefix="$out/codex-" "$codex_corpus"

# The Pi session parser walks a tree of entries that a damaged file can
# leave without a root, with cycles or with values of the wrong type.
#   PI_FUZZ_SECONDS  how long it runs (default 15)
pi_corpus="$out/corpus/pi_session"
mkdir -p "$pi_corpus"
build_fuzzer pi_session_fuzz \
  "$root/fuzz/pi_session_fuzz.cpp" \
  "$root/app/domain/chat/pi/pi_session_parser.cpp" \
  "$root/app/domain/chat/pasted_images.cpp" \
  "${parser_common_sources[@]}"
# The tree-format session whole, and short real lines of the older format.
seed_lines "$pi_corpus" "$transcripts/pi" \
  '"type":"model_change"' '"type":"thinking_level_change"' '"role":"assistant"' '"role":"toolResult"' \
  '"type":"toolCall"' '"stopReason":"aborted"' '"type":"session"'
cp "$transcripts/pi/kvsankar__agent-history__session-01.jsonl" "$pi_corpus/seed-session" 2>/dev/null || true
run_fuzzer pi_session_fuzz -max_total_time="${PI_FUZZ_SECONDS:-15}" \
  -artifact_prefix="$out/pi-" "$pi_corpus"

# The Antigravity step parser, whole and cut in two with the carry.
#   ANTIGRAVITY_FUZZ_SECONDS  how long it runs (default 10)
antigravity_corpus="$out/corpus/antigravity_transcript"
mkdir -p "$antigravity_corpus"
build_fuzzer antigravity_transcript_fuzz \
  "$root/fuzz/antigravity_transcript_fuzz.cpp" \
  "$root/app/domain/chat/antigravity/antigravity_transcript_parser.cpp" \
  "$root/app/domain/chat/pasted_images.cpp" \
  "${parser_common_sources[@]}"
cp "$root/tests/domain/chat/fixtures/antigravity_transcript.jsonl" "$antigravity_corpus/seed-session"
run_fuzzer antigravity_transcript_fuzz -max_total_time="${ANTIGRAVITY_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/antigravity-" "$antigravity_corpus"

# The chat projection decoder reads snapshots the hosted backend sends.
#   PROJECTION_FUZZ_SECONDS  how long it runs (default 10)
projection_corpus="$out/corpus/chat_projection"
mkdir -p "$projection_corpus"
build_fuzzer chat_projection_fuzz \
  "$root/fuzz/chat_projection_fuzz.cpp" \
  "$root/app/domain/chat/chat_render_codec.cpp" \
  "$root/app/core/text/json.cpp" \
  "${parser_common_sources[@]}"
cat >"$projection_corpus/seed-projection" <<'JSON'
{"schema_version":1,"projection_kind":"app_chat_render","visibility":"owner_private",
 "session":{"agent":"codex","sessionId":"s-1","title":"Fix","modelAt":"2024-05-01T12:30:00.000Z",
  "usage":{"contextTokens":5400},"truncatedHead":true,"hasMore":false,
  "worktimeIntervals":[{"start":"2024-05-01T12:00:00Z","end":"2024-05-01T12:10:00Z","kind":"mainline","id":"w1"}]},
 "blocks":[
  {"block_key":"k1","variant":{"type":"user","id":"u1","text":"hello","imageCount":0,"commandOutputIsError":false,"commandCompleted":false}},
  {"block_key":"k2","variant":{"type":"tool","id":"t1","toolName":"shell","kind":"shell","status":"running","title":"npm test",
   "isTruncated":false,"isImage":false,"isBackground":true,"backgroundDone":false,"todos":[{"text":"a","status":"done"}]}},
  {"block_key":"k3","variant":{"type":"divider","id":"d1","kind":"compact","label":"Context compacted"}},
  {"block_key":"k4","variant":{"type":"boundary","id":"b1"}}]}
JSON
run_fuzzer chat_projection_fuzz -max_total_time="${PROJECTION_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/projection-" "$projection_corpus"

# Both Grok readers: the protocol update log and the older chat history.
#   GROK_FUZZ_SECONDS  how long it runs (default 15)
grok_corpus="$out/corpus/grok_transcript"
mkdir -p "$grok_corpus"
build_fuzzer grok_transcript_fuzz \
  "$root/fuzz/grok_transcript_fuzz.cpp" \
  "$root/app/domain/chat/grok/grok_updates_parser.cpp" \
  "$root/app/domain/chat/grok/grok_chat_history_parser.cpp" \
  "$root/app/domain/chat/grok/grok_chat_history_text.cpp" \
  "$root/app/domain/chat/grok/grok_tool_mapper.cpp" \
  "$root/app/domain/chat/grok/grok_user_content.cpp" \
  "$root/app/domain/chat/grok/grok_line_diff.cpp" \
  "$root/app/domain/chat/path_scope.cpp" \
  "$root/app/core/text/utf8.cpp" \
  "$root/app/domain/chat/chat_tool_title_formatter.cpp" \
  "${parser_common_sources[@]}"
cp "$root/tests/domain/chat/fixtures/grok_updates_session.jsonl" "$grok_corpus/seed-updates"
cp "$root/tests/domain/chat/fixtures/grok_chat_history_session.jsonl" "$grok_corpus/seed-history"
cp "$transcripts"/grok/*chat_history.current.jsonl "$grok_corpus/seed-recorded" 2>/dev/null || true
run_fuzzer grok_transcript_fuzz -max_total_time="${GROK_FUZZ_SECONDS:-15}" \
  -artifact_prefix="$out/grok-" "$grok_corpus"

# The local backend's REST query dialect: whatever it accepts must run.
#   REST_FUZZ_SECONDS  how long it runs (default 15)
rest_corpus="$out/corpus/rest_query"
mkdir -p "$rest_corpus"
build_fuzzer rest_query_fuzz \
  "$root/fuzz/rest_query_fuzz.cpp" \
  "$root/backend/rest_query.cpp" \
  "$root/backend/rest_tables.cpp" \
  "$root/backend/api.cpp" \
  "$root/backend/backend_time.cpp" \
  "$root/backend/store.cpp" \
  "$root/backend/schema.cpp" \
  "$root/app/database/sql/sql_connection.cpp" \
  "$root/app/database/sql/sqlite_owned.cpp" \
  "$root/app/database/sql/sql_value.cpp" \
  "$root/app/core/text/json.cpp" \
  "$root/app/core/base/instant.cpp" \
  "$root/app/core/text/utf16.cpp" \
  "$root/app/core/base/errors.cpp"
printf '%s' 'Aselect=id,version&user_id=eq.u&or=(updated_at.gt."2026-01-01T00:00:00Z",and(updated_at.eq."2026-01-01T00:00:00.000001+00:00",id.gt."a\"b,c"))&updated_at=lte.2026-02-01T00:00:00Z&order=updated_at.asc.nullslast,id.asc&limit=200' \
  >"$rest_corpus/seed-keyset"
printf '%s' 'Bselect=*&project_id=in.("x","y,z")&version=gte.2&selected_session_id=is.null&order=version.desc&limit=3&offset=1' \
  >"$rest_corpus/seed-filters"
run_fuzzer rest_query_fuzz -max_total_time="${REST_FUZZ_SECONDS:-15}" \
  -artifact_prefix="$out/rest-" "$rest_corpus"

# The realtime socket's frame reader: every client of the socket reaches it.
#   REALTIME_FUZZ_SECONDS  how long it runs (default 10)
realtime_corpus="$out/corpus/realtime_frame"
mkdir -p "$realtime_corpus"
build_fuzzer realtime_frame_fuzz \
  "$root/fuzz/realtime_frame_fuzz.cpp" \
  "$root/backend/realtime_frames.cpp" \
  "$root/app/core/text/json.cpp" \
  "$root/app/core/text/utf16.cpp" \
  "$root/app/core/base/errors.cpp"
printf '%s' '{"topic":"realtime:device-routes:u1","event":"phx_join","payload":{"config":{"broadcast":{"ack":false,"self":false},"presence":{"key":"i1","enabled":true},"private":true},"access_token":"t"},"ref":"1","join_ref":"1"}' \
  >"$realtime_corpus/seed-join"
printf '%s' '{"topic":"phoenix","event":"heartbeat","payload":{},"ref":7}' >"$realtime_corpus/seed-heartbeat"
run_fuzzer realtime_frame_fuzz -max_total_time="${REALTIME_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/realtime-" "$realtime_corpus"

# What tmux commands print on a host: listings, probe lines, captures, kill
# and reaper outputs, duplex frames.
#   TMUX_FUZZ_SECONDS  how long it runs (default 10)
tmux_corpus="$out/corpus/tmux_output"
mkdir -p "$tmux_corpus"
build_fuzzer tmux_output_fuzz \
  "$root/fuzz/tmux_output_fuzz.cpp" \
  "$root/app/domain/projects/tmux_listing.cpp" \
  "$root/app/domain/host_sessions/tmux_launch.cpp" \
  "$root/app/domain/host_sessions/tmux_input.cpp" \
  "$root/app/domain/host_sessions/tmux_session_control.cpp" \
  "$root/app/domain/host_sessions/tmux_probes.cpp" \
  "$root/app/domain/host_sessions/duplex_submit.cpp" \
  "$root/app/domain/host_output/marker_output.cpp" \
  "$root/app/domain/projects/session_attribution.cpp" \
  "$root/app/domain/projects/project_rules.cpp" \
  "$root/app/domain/projects/project_path_utils.cpp" \
  "$root/app/domain/projects/project_config.cpp" \
  "$root/app/domain/agent_cli/agent_cli_profile.cpp" \
  "$root/app/domain/agent_cli/agent_path_prefix.cpp" \
  "$root/app/core/text/json.cpp" \
  "$root/app/core/io/shell_quote.cpp" \
  "$root/app/core/text/base64.cpp" \
  "$root/app/core/base/instant.cpp" \
  "$root/app/core/text/utf16.cpp" \
  "$root/app/core/text/text_trim.cpp" \
  "$root/app/core/text/utf8.cpp" \
  "$root/app/core/base/errors.cpp"
printf '%s' "$(printf '$1|1700000000|1|2|1700000500|claude|s|r|l|__VESSA_PROFILE_V1_6EAC__|p|__VESSA_PI_FLAVOR_V1_7A3D__|omp|node|a|b' | base64)
###VC_TMUX_PANES###
$(printf '$1|1|1|/a/x' | base64)" >"$tmux_corpus/seed-listing"
printf '###VC_TMUX_LS:vc-1|claude|s|r|l|node|1|100|work\n' >"$tmux_corpus/seed-probe"
printf 'vcin-frame-0f\tPRE\t5\t0\t0\n│ ❯\nvcin-frame-0f\tFINAL\t0\t1\t2\n' >"$tmux_corpus/seed-frames"
run_fuzzer tmux_output_fuzz -max_total_time="${TMUX_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/tmux-" "$tmux_corpus"

# What the file transfer scripts print on a host: chunk reads, whole-file
# streams and the upload contracts.
#   TRANSFER_FUZZ_SECONDS  how long it runs (default 10)
transfer_corpus="$out/corpus/file_transfer"
mkdir -p "$transfer_corpus"
build_fuzzer file_transfer_fuzz \
  "$root/fuzz/file_transfer_fuzz.cpp" \
  "$root/app/domain/files/file_chunk_read.cpp" \
  "$root/app/domain/files/nul_fields.cpp" \
  "$root/app/domain/files/file_stream_read.cpp" \
  "$root/app/domain/files/file_upload_scripts.cpp" \
  "$root/app/domain/files/file_transfer_errors.cpp" \
  "$root/app/domain/files/host_file_paths.cpp" \
  "$root/app/domain/discovery/agent_session_discovery.cpp" \
  "$root/app/domain/agent_cli/profile_root_inference.cpp" \
  "$root/app/domain/agent_cli/agent_path_prefix.cpp" \
  "$root/app/core/io/shell_quote.cpp" \
  "$root/app/core/text/base64.cpp" \
  "$root/app/core/text/regex.cpp" \
  "$root/app/core/text/utf16.cpp" \
  "$root/app/core/text/text_trim.cpp" \
  "$root/app/core/base/errors.cpp"
printf 'VCOK\0%s\0%s\0%s' 11 5 'aGVs\nbG8=\n' >"$transfer_corpus/seed-chunk"
printf 'VCERR\0notfound\0' >"$transfer_corpus/seed-refusal"
printf 'motd\nVCUP_RESUME\0%s\0' 4096 >"$transfer_corpus/seed-resume"
printf 'VCUP_DONE\0%s\0' 12 >"$transfer_corpus/seed-done"
printf 'VCOK\0%s\0raw\0VCEND\0%s\0' 3 3 >"$transfer_corpus/seed-stream"
run_fuzzer file_transfer_fuzz -max_total_time="${TRANSFER_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/transfer-" "$transfer_corpus"

# What the preview script prints on a host, and the classification of it.
#   PREVIEW_FUZZ_SECONDS  how long it runs (default 10)
preview_corpus="$out/corpus/file_preview"
mkdir -p "$preview_corpus"
build_fuzzer file_preview_fuzz \
  "$root/fuzz/file_preview_fuzz.cpp" \
  "$root/app/domain/files/file_preview.cpp" \
  "$root/app/domain/files/nul_fields.cpp" \
  "$root/app/domain/files/file_preview_text.cpp" \
  "$root/app/core/text/base64.cpp" \
  "$root/app/core/text/json.cpp" \
  "$root/app/core/text/utf8.cpp" \
  "$root/app/core/text/utf16.cpp" \
  "$root/app/core/text/text_trim.cpp" \
  "$root/app/core/base/errors.cpp"
printf '%s\0%s\0%s\0%s' 20 application/json 0 "$(printf '{"a":[1,2]}' | base64)" >"$preview_corpus/seed-json"
printf '%s\0%s\0%s\0%s' 30 text/rtf 0 "$(printf '{\\rtf1 a\\par\\u8364? b}' | base64)" >"$preview_corpus/seed-rtf"
printf '%s\0%s\0%s\0' 90000000 image/png 1 >"$preview_corpus/seed-large"
printf 'VCERR\0denied\0' >"$preview_corpus/seed-refusal"
printf '\x05{"cells":[{"cell_type":"code","source":"x","outputs":[{"text":"1"}]}]}' >"$preview_corpus/seed-notebook"
run_fuzzer file_preview_fuzz -max_total_time="${PREVIEW_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/preview-" "$preview_corpus"

# The file-path, task-id and web-link scanners read every reply and terminal line.
#   LINK_FUZZ_SECONDS  how long it runs (default 10)
link_corpus="$out/corpus/link_scan"
mkdir -p "$link_corpus"
build_fuzzer link_scan_fuzz \
  "$root/fuzz/link_scan_fuzz.cpp" \
  "$root/app/domain/chat_links/file_path_link.cpp" \
  "$root/app/domain/chat_links/web_link.cpp" \
  "$root/app/core/text/regex.cpp" \
  "$root/app/core/text/utf16.cpp" \
  "$root/app/core/text/text_trim.cpp" \
  "$root/app/core/base/errors.cpp"
printf '%s' 'See lib/main.dart:42. (/usr/bin/x) ~/a/b.md:3:4 task-ab12-cd34' >"$link_corpus/seed-paths"
printf '%s' '(https://en.wikipedia.org/wiki/Foo_(bar)) user@example.com Ärger: api.example.io:8443/v1?q=1.' \
  >"$link_corpus/seed-urls"
run_fuzzer link_scan_fuzz -max_total_time="${LINK_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/link-" "$link_corpus"

# The pasted-image and inline-image scanners read every prompt and title.
#   PASTED_FUZZ_SECONDS  how long it runs (default 10)
pasted_corpus="$out/corpus/pasted_images"
mkdir -p "$pasted_corpus"
build_fuzzer pasted_images_fuzz \
  "$root/fuzz/pasted_images_fuzz.cpp" \
  "$root/app/domain/chat/pasted_images.cpp" \
  "$root/app/core/text/utf8.cpp" \
  "${parser_common_sources[@]}"
printf '%s' 'look /home/u/.vessalink/pasted/img-1.png /home/u/.vessalink/pasted/file-2.pdf [Image #3]
[Image] data:image/png;base64,iVBO RW0K' >"$pasted_corpus/seed-paths"
printf '%s' 'a [{"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBOR"}}] b' \
  >"$pasted_corpus/seed-json"
run_fuzzer pasted_images_fuzz -max_total_time="${PASTED_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/pasted-" "$pasted_corpus"

# The markdown scanners read agent replies and previewed files before any
# parser does: math delimiters, front matter and pipe tables.
#   MARKDOWN_FUZZ_SECONDS  how long it runs (default 10)
markdown_corpus="$out/corpus/markdown_scanners"
mkdir -p "$markdown_corpus"
build_fuzzer markdown_scanners_fuzz \
  "$root/fuzz/markdown_scanners_fuzz.cpp" \
  "$root/app/domain/markdown/math_syntax.cpp" \
  "$root/app/domain/markdown/front_matter.cpp" \
  "$root/app/domain/markdown/table_segmentation.cpp" \
  "$root/app/core/text/utf16.cpp" \
  "$root/app/core/text/text_trim.cpp"
printf 'costs $5 and $10, $x+y$, \\(a\\)\n$$\nx^2\n$$\n' >"$markdown_corpus/seed-math"
printf -- '---\ntitle: A\n---\nbody\n' >"$markdown_corpus/seed-front-matter"
printf '| x | y |\n| :--- | ---: |\n| a\\|b | `c|d` |\n\n```\na | b\n--- | ---\n```\n' >"$markdown_corpus/seed-table"
run_fuzzer markdown_scanners_fuzz -max_total_time="${MARKDOWN_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/markdown-" "$markdown_corpus"

# The markdown parser and its element tree over agent replies and files:
# cmark-gfm with the math marks, the tree conversion and the task scan.
#   MARKDOWN_PARSE_FUZZ_SECONDS  how long it runs (default 10)
parse_corpus="$out/corpus/markdown_parse"
mkdir -p "$parse_corpus"
build_fuzzer markdown_parse_fuzz \
  "$root/fuzz/markdown_parse_fuzz.cpp" \
  "$root/app/domain/markdown/markdown_parser.cpp" \
  "$root/app/domain/markdown/markdown_source_marks.cpp" \
  "$root/app/domain/markdown/markdown_tree_converter.cpp" \
  "$root/app/domain/markdown/chat_markdown_extension_set.cpp" \
  "$root/app/domain/markdown/markdown_anchor_scope.cpp" \
  "$root/app/domain/markdown/markdown_inline_syntax.cpp" \
  "$root/app/domain/markdown/emoji_shortcodes.cpp" \
  "$root/app/domain/markdown/markdown_node.cpp" \
  "$root/app/domain/markdown/markdown_tree_dump.cpp" \
  "$root/app/domain/markdown/task_checkbox_scan.cpp" \
  "$root/app/domain/markdown/math_syntax.cpp" \
  "$root/app/domain/markdown/front_matter.cpp" \
  "$root/app/domain/markdown/table_segmentation.cpp" \
  "$root/app/domain/markdown/search_hits.cpp" \
  "$root/app/domain/markdown/uri_component.cpp" \
  "$root/app/domain/chat_links/web_link.cpp" \
  "$root/app/domain/chat_links/file_path_link.cpp" \
  "$root/app/core/text/regex.cpp" \
  "$root/app/core/text/utf8.cpp" \
  "$root/app/core/text/utf16.cpp" \
  "$root/app/core/text/text_trim.cpp" \
  "$root/app/core/base/errors.cpp"
printf -- '---\ntitle: A\n---\n# Intro\n\n[a](u) [^n] [x] \\(y\\) $z$ ~~d~~\n\n[^n]: note\n' >"$parse_corpus/seed-inline"
printf -- '- [ ] A\n  - [x] A1\n- [x] B\n\n> $$\n> x\n\n$$\nx^2\n$$\n\n| a | b |\n|:-|-:|\n| 1 | 2 |\n<div>\n' \
  >"$parse_corpus/seed-blocks"
run_fuzzer markdown_parse_fuzz -max_total_time="${MARKDOWN_PARSE_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/markdown-parse-" "$parse_corpus"

# The markdown editor's block scan and chunk plan, over the parser.
#   MARKDOWN_BLOCKS_FUZZ_SECONDS  how long it runs (default 10)
blocks_corpus="$out/corpus/markdown_blocks"
mkdir -p "$blocks_corpus"
build_fuzzer markdown_blocks_fuzz \
  "$root/fuzz/markdown_blocks_fuzz.cpp" \
  "$root/app/domain/markdown_editor/markdown_block_scan.cpp" \
  "$root/app/domain/markdown_editor/markdown_block_chunks.cpp" \
  "$root/app/domain/markdown_editor/markdown_source_lines.cpp" \
  "$root/app/core/text/ecma_regex.cpp" \
  "$root/app/core/base/errors.cpp" \
  "$root/app/domain/markdown/math_syntax.cpp" \
  "$root/app/domain/markdown/front_matter.cpp" \
  "$root/app/domain/markdown/table_segmentation.cpp" \
  "$root/app/core/text/utf16.cpp" \
  "$root/app/core/text/text_trim.cpp"
printf -- '---\na: 1\n---\n# T\n\n- a\n- b\n\n> q\n\n$$\nx\n$$\n\nx | y\n--- | ---\n1 | 2\n\n```\nc\n```\n' \
  >"$blocks_corpus/seed-blocks"
printf 'See[^1]\r\n\r\n[^1]: n\r\n\r\n[a]: /x\n\n    code\n' >"$blocks_corpus/seed-definitions"
run_fuzzer markdown_blocks_fuzz -max_total_time="${MARKDOWN_BLOCKS_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/markdown-blocks-" "$blocks_corpus"

# The markdown editor's commands and its table, link, task-box and image
# edits, over text of any kind, lone surrogates included.
#   MARKDOWN_EDITS_FUZZ_SECONDS  how long it runs (default 10)
edits_corpus="$out/corpus/markdown_source_edits"
mkdir -p "$edits_corpus"
build_fuzzer markdown_source_edits_fuzz \
  "$root/fuzz/markdown_source_edits_fuzz.cpp" \
  "$root/app/domain/markdown_editor/markdown_source_commands.cpp" \
  "$root/app/domain/markdown_editor/markdown_source_lines.cpp" \
  "$root/app/domain/markdown_editor/markdown_pipe_tables.cpp" \
  "$root/app/domain/markdown_editor/markdown_table_edits.cpp" \
  "$root/app/domain/markdown_editor/markdown_link_edits.cpp" \
  "$root/app/domain/markdown_editor/markdown_task_list.cpp" \
  "$root/app/domain/markdown_editor/markdown_image_edits.cpp" \
  "$root/app/domain/markdown_editor/markdown_image_ratio.cpp" \
  "$root/app/core/text/ecma_regex.cpp" \
  "$root/app/core/text/base64.cpp" \
  "$root/app/core/text/utf16.cpp" \
  "$root/app/core/text/text_trim.cpp" \
  "$root/app/core/base/errors.cpp"
printf '\x00| a | b |\r\n|:-|-:|\r\n| 1 | 2 |\n- [ ] t\n  - [x] u\n[a [b] c](u) ![0.5](i.png)\n' >"$edits_corpus/seed-text"
printf '\x00> 1. a\n> 2. b\n\n```\n```` x\n```\n# H\n' >"$edits_corpus/seed-lines"
run_fuzzer markdown_source_edits_fuzz -max_total_time="${MARKDOWN_EDITS_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/markdown-edits-" "$edits_corpus"

# The shared-document library over updates of any shape.
#   CRDT_FUZZ_SECONDS  how long it runs (default 10)
crdt_corpus="$out/corpus/crdt_updates"
mkdir -p "$crdt_corpus"
build_fuzzer crdt_updates_fuzz "$root/fuzz/crdt_updates_fuzz.cpp" "$root/crdt/text_doc.cpp"
printf '\x0c\x01\x01\x05\x00\x04\x01\x08markdown\x01x\x00' >"$crdt_corpus/seed-insert"
run_fuzzer crdt_updates_fuzz -max_total_time="${CRDT_FUZZ_SECONDS:-10}" -artifact_prefix="$out/crdt-" "$crdt_corpus"

# The TeX parser over the formulas agents write.
#   TEX_FUZZ_SECONDS  how long it runs (default 10)
tex_corpus="$out/corpus/tex_parse"
mkdir -p "$tex_corpus"
build_fuzzer tex_parse_fuzz \
  "$root/fuzz/tex_parse_fuzz.cpp" \
  "$root/app/state/markdown_math/tex_parser.cpp" \
  "$root/app/state/markdown_math/tex_symbols.cpp"
printf '%s' '\frac{-b \pm \sqrt[3]{b^2-4ac}}{2a} + \sum_{i=1}^n x_i^2 \left( \text{if } x \right]' \
  >"$tex_corpus/seed-inline"
printf '%s' '\begin{pmatrix} a & b \\ c & d \end{pmatrix} \begin{aligned} f &= g \\ &\le h \end{aligned}' \
  >"$tex_corpus/seed-environments"
run_fuzzer tex_parse_fuzz -max_total_time="${TEX_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/tex-" "$tex_corpus"

# Search hits over text from hosts: the case folding comes from ICU.
#   SEARCH_FUZZ_SECONDS  how long it runs (default 10)
search_corpus="$out/corpus/search_hits"
mkdir -p "$search_corpus"
build_fuzzer search_hits_fuzz \
  "$root/fuzz/search_hits_fuzz.cpp" \
  "$root/app/domain/markdown/search_hits.cpp"
printf '\x07strasseDie Stra\xc3\x9fe, STRASSE und \xce\xa3\xce\x8a\xce\xa3' >"$search_corpus/seed-folding"
printf '\x02.*a.*b**\xffc' >"$search_corpus/seed-literal"
run_fuzzer search_hits_fuzz -max_total_time="${SEARCH_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/search-" "$search_corpus"

# The font import reads each picked file's tables before fontconfig sees it.
#   FONT_FUZZ_SECONDS  how long it runs (default 10)
font_corpus="$out/corpus/open_type_font"
mkdir -p "$font_corpus"
build_fuzzer open_type_font_fuzz \
  "$root/fuzz/open_type_font_fuzz.cpp" \
  "$root/app/domain/terminal_fonts/open_type_font_info.cpp" \
  "$root/app/domain/terminal_fonts/nerd_font_variant.cpp" \
  "$root/app/core/text/utf16.cpp" \
  "$root/app/core/text/text_trim.cpp"
# Small fonts made by the tests' font script, where Debian's fontTools is.
printf '%s' '[{"file":"seed-plain.ttf","family":"Seed Mono","weight":700},
 {"file":"seed-names.ttf","names":[[1,0,0,1,"Seed"],[3,1,1033,16,"Seed Typo"],[3,1,1033,1,"Seed Fam"]]},
 {"file":"seed-short-os2.ttf","weight":null,"macStyle":2}]' >"$out/font-seeds.json"
/usr/bin/python3 "$root/tests/support/make_test_fonts.py" "$out/font-seeds.json" "$font_corpus" 2>/dev/null || true
run_fuzzer open_type_font_fuzz -max_total_time="${FONT_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/font-" "$font_corpus"

# The transport library's argument reader, over buffers from another build.
#   IROH_ARGUMENTS_FUZZ_SECONDS  how long it runs (default 10)
iroh_arguments_corpus="$out/corpus/iroh_native_arguments"
mkdir -p "$iroh_arguments_corpus"
build_fuzzer iroh_native_arguments_fuzz \
  "$root/fuzz/iroh_native_arguments_fuzz.cpp" \
  "$root/transport/native_codec.cpp"
# The first byte is the operation's number: a dial (handle, ticket, timeout),
# a decode of two shards, a stream call with its sink port, an endpoint start.
printf '\x0a\x00\x10\x00\x00\x00\x00\x00\x00\x0c\x00\x00\x00vlt1:abcdefg\xe8\x03\x00\x00' \
  >"$iroh_arguments_corpus/seed-dial"
printf '\x13\x02\x00\x00\x00\x03\x00\x00\x00abc\x03\x00\x00\x00def\x02\x00\x00\x00\x00\x00\x02\x00\x05\x00\x00\x002' \
  >"$iroh_arguments_corpus/seed-fec-decode"
printf '\x02\x00\x10\x00\x00\x00\x00\x00\x00\x02\x00\x00\x0042' >"$iroh_arguments_corpus/seed-sink"
printf '\x12\x88\x13\x00\x00\x00\x00' >"$iroh_arguments_corpus/seed-start"
run_fuzzer iroh_native_arguments_fuzz -max_total_time="${IROH_ARGUMENTS_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/iroh-arguments-" "$iroh_arguments_corpus"

# The bridge's reply decoders, over messages from another build. The target
# stands in for the library's release entry points, so it exports them.
#   IROH_REPLY_FUZZ_SECONDS  how long it runs (default 10)
iroh_reply_corpus="$out/corpus/iroh_bridge_reply"
mkdir -p "$iroh_reply_corpus"
build_fuzzer iroh_bridge_reply_fuzz \
  "$root/fuzz/iroh_bridge_reply_fuzz.cpp" \
  "$root/transport/native_codec.cpp" \
  "$root/app/platform/transport_bridge/native_iroh_wire_records.cpp" \
  "$root/app/platform/transport_bridge/native_iroh_bridge_wire.cpp" \
  "$root/app/platform/transport_bridge/main_loop_ports.cpp" \
  "$root/app/core/async/future.cpp" \
  "$root/app/core/async/event_loop.cpp" \
  "$root/app/core/async/task_context.cpp" \
  "$root/app/core/base/log.cpp" \
  "$root/app/core/base/errors.cpp" \
  '-Wl,--export-dynamic-symbol=iroh_native_release_*'
# The first byte picks the record: an endpoint started, a dial that failed
# on a path timeout, a datagram status, a shard decode's error text, and an
# identity whose node id holds the code points at the edges of UTF-8's ranges.
printf '\x03\x00\x01\x00\x10\x00\x00\x00\x00\x00\x00\x40\x00\x00\x00\x00\xf1\xd2\x05\x00\x00\x00\x00\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00\x01' \
  >"$iroh_reply_corpus/seed-endpoint"
printf '\x02\x00\x00\x00\x04\x00\x00\x00\x01\x05\x00\x00\x00\x07\x00\x00\x00timeout\x01\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
  >"$iroh_reply_corpus/seed-connection-failure"
printf '\x05\x00\xb0\x04\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00' >"$iroh_reply_corpus/seed-datagram"
printf '\x07\x01\x09\x00\x00\x00bad shard' >"$iroh_reply_corpus/seed-fec-error"
printf '\x04\x00\x01\x13\x00\x00\x00\xc3\xa9\xed\x9f\xbf\xee\x80\x80\xe0\xa0\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\x06\x00\x00\x00vlt1:x\x00' \
  >"$iroh_reply_corpus/seed-identity"
run_fuzzer iroh_bridge_reply_fuzz -max_total_time="${IROH_REPLY_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/iroh-reply-" "$iroh_reply_corpus"

# The display stream reader over what a viewer or a host sends.
#   VD_FRAME_FUZZ_SECONDS  how long it runs (default 10)
vd_frame_corpus="$out/corpus/vd_frame_parser"
mkdir -p "$vd_frame_corpus"
build_fuzzer vd_frame_parser_fuzz \
  "$root/fuzz/vd_frame_parser_fuzz.cpp" \
  "$root/app/services/virtual_display/vd_frame_parser.cpp" \
  "$root/app/services/virtual_display/vd_framing.cpp" \
  "$root/app/core/text/json.cpp" \
  "$root/app/core/base/errors.cpp"
# The first byte is the slice size less one: a control frame and a key frame
# read in slices of 5; a last chunk at index 65,535 and three bytes of the
# next length, read a byte at a time.
printf '\x04\x15\x00\x00\x00\x00{"op":"ping","id":1}\x0c\x00\x00\x00\x01\x01\x40\x42\x0f\x00\x00\x00\x00\x00\xab\xcd' \
  >"$vd_frame_corpus/seed-control-video"
printf '\x00\x0d\x00\x00\x00\x03\x01\x10\x00\x00\x00\x00\x00\x00\x00\xff\xff\xee\x0a\x00\x00' \
  >"$vd_frame_corpus/seed-chunk"
run_fuzzer vd_frame_parser_fuzz -max_total_time="${VD_FRAME_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/vd-frame-" "$vd_frame_corpus"

# The decoder feed's packing and reading, behind the display stream reader.
#   VD_DECODER_FEED_FUZZ_SECONDS  how long it runs (default 10)
vd_decoder_feed_corpus="$out/corpus/vd_decoder_feed"
mkdir -p "$vd_decoder_feed_corpus"
build_fuzzer vd_decoder_feed_fuzz \
  "$root/fuzz/vd_decoder_feed_fuzz.cpp" \
  "$root/app/state/virtual_display/vd_decoder_feed.cpp" \
  "$root/app/services/virtual_display/vd_frame_parser.cpp" \
  "$root/app/services/virtual_display/vd_framing.cpp" \
  "$root/app/core/text/json.cpp" \
  "$root/app/core/base/errors.cpp"
# A key frame's feed with pts 1; a stream with one whole key frame.
printf '\x01\x01\x00\x00\x00\x00\x00\x00\x00\x0a\x0b\x0c' >"$vd_decoder_feed_corpus/seed-feed"
printf '\x0c\x00\x00\x00\x01\x01\x40\x42\x0f\x00\x00\x00\x00\x00\xab\xcd' >"$vd_decoder_feed_corpus/seed-stream"
run_fuzzer vd_decoder_feed_fuzz -max_total_time="${VD_DECODER_FEED_FUZZ_SECONDS:-10}" \
  -artifact_prefix="$out/vd-decoder-feed-" "$vd_decoder_feed_corpus"

finish_fuzzers
