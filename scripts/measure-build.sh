#!/usr/bin/env bash
# Measures what the README's test command costs a new machine: it clones the
# checkout afresh beside it (the tests read ../shared next to the checkout),
# runs scripts/test.sh there with an empty compiler cache of its own on two
# cores, and prints the wall and CPU time of each phase, the sum and the ten
# slowest of the compile steps, and the ten slowest tests.
#
#   scripts/measure-build.sh [--all-cores | --cores <a,b>] [--warm] [--rev <commit>] [--keep] [--dry-run]
#     --all-cores  run on every core instead of cores 0 and 1
#     --cores      run on these two cores instead (a second measurement beside a first)
#     --warm       then run a second fresh clone over the cache the first filled
#     --rev        measure this commit instead of HEAD (committed work only)
#     --keep       leave the clones and the cache in place
#     --dry-run    print the phases and commands it would time, run nothing
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
all_cores=0
warm=0
keep=0
dry_run=0
rev=HEAD
two_cores=0,1
while (($#)); do
  case "$1" in
    --all-cores) all_cores=1 ;;
    --warm) warm=1 ;;
    --keep) keep=1 ;;
    --dry-run) dry_run=1 ;;
    --cores)
      [[ $# -ge 2 && "$2" =~ ^[0-9]+,[0-9]+$ ]] || { echo "measure-build: --cores needs two cores, as 2,3" >&2; exit 2; }
      two_cores="$2"
      shift
      ;;
    --rev)
      [[ $# -ge 2 ]] || { echo "measure-build: --rev needs a commit" >&2; exit 2; }
      rev="$2"
      shift
      ;;
    -h | --help)
      sed -n '2,15s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
      exit 0
      ;;
    *)
      echo "measure-build: unknown option $1 (see --help)" >&2
      exit 2
      ;;
  esac
  shift
done

commit="$(git -C "$root" rev-parse --verify "$rev^{commit}")" ||
  { echo "measure-build: no commit $rev" >&2; exit 2; }
pin=(taskset -c "$two_cores")
cores="cores ${two_cores/,/ and }"
if ((all_cores)); then
  pin=()
  cores="all $(nproc) cores"
fi
phases=(setup "private tmux" "main tree" "sanitized tree" fuzz "benchmark smoke run" tests)

if ((dry_run)); then
  echo "measure-build: would clone ${commit:0:10} beside the checkout ($(dirname "$root")/)"
  echo "measure-build: would run, on $cores, with an empty compiler cache of its own:"
  echo "  ${pin[*]:+${pin[*]} }env CCACHE_DIR=<fresh folder> VESSA_PHASE_LOG=<file> scripts/test.sh"
  ((warm)) && echo "  and again in a second fresh clone over the same, now filled, cache"
  echo "measure-build: phases timed (wall, user CPU, system CPU):"
  printf '  %s\n' "${phases[@]}"
  echo "measure-build: then the compile steps' sum and the ten slowest (build/.ninja_log, build-asan/.ninja_log),"
  echo "  the ten slowest tests (ctest's cost data) and the compiler cache's hits"
  bash -n "$root/scripts/test.sh"
  exit 0
fi

command -v ccache >/dev/null || { echo "measure-build: needs ccache (scripts/install-deps.sh)" >&2; exit 1; }
work="$(mktemp -d "$(dirname "$root")/.measure-build-XXXXXX")"
# The clones sit one folder deeper than the checkout; what the tests read
# beside it is reached the same way from them.
for beside in "$(dirname "$root")"/*; do
  [[ "$beside" == "$root" || -e "$work/$(basename "$beside")" ]] || ln -s "$beside" "$work/$(basename "$beside")"
done
failed=0
cleanup() {
  if ((keep || failed)); then
    echo "measure-build: kept $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
export CCACHE_DIR="$work/ccache"
mkdir -p "$CCACHE_DIR"

# Seconds of the compile steps (objects and precompiled headers) in a ninja
# log, and the slowest of them.
compile_steps() {
  local log="$1"
  [[ -f "$log" ]] || return 0
  # A step run again is listed again; its last run counts.
  awk -F'\t' '!/^#/ && ($4 ~ /\.o$/ || $4 ~ /\.gch$/) { seconds[$4] = ($2 - $1) / 1000 }
    END { for (step in seconds) print seconds[step] "\t" step }' "$log"
}

# measure <name>: clones, runs the test command, reports.
measure() {
  local name="$1" clone="$work/$1" log="$work/$1.phases" status=0
  git clone --quiet --no-checkout "$root" "$clone"
  git -C "$clone" checkout --quiet "$commit"
  ccache --zero-stats >/dev/null
  echo "measure-build: $name run of ${commit:0:10} on $cores in $clone (output in $work/$name.log)"
  local start end
  start="$(date +%s.%N)"
  (cd "$clone" && VESSA_PHASE_LOG="$log" "${pin[@]}" scripts/test.sh >"$work/$name.log" 2>&1) || status=$?
  end="$(date +%s.%N)"

  ((status == 0)) || failed=1
  echo "== $name: $( ((status == 0)) && echo passed || echo "FAILED (exit $status; tail of its log below)")"
  printf '  %-22s %9s %9s %9s\n' phase "wall" "user" "system"
  awk -F'\t' '{ printf "  %-22s %8.0fs %8.0fs %8.0fs\n", $1, $2, $3, $4; w += $2; u += $3; s += $4 }
    END { printf "  %-22s %8.0fs %8.0fs %8.0fs\n", "all", w, u, s }' "$log" 2>/dev/null || true
  awk -v a="$start" -v b="$end" 'BEGIN { printf "  wall time of the whole command: %.1f min\n", (b - a) / 60 }'
  local tree
  for tree in build build-asan; do
    compile_steps "$clone/$tree/.ninja_log" |
      awk -v tree="$tree" '{ s += $1; n++ } END { if (n) printf "  %s: %d compile steps, %.1f CPU-min in all\n", tree, n, s / 60 }'
  done
  echo "  ten slowest compile steps:"
  { compile_steps "$clone/build/.ninja_log"; compile_steps "$clone/build-asan/.ninja_log" | sed 's/\t/\tbuild-asan: /'; } |
    sort -rn | awk -F'\t' 'NR <= 10 { printf "    %7.1fs  %s\n", $1, $2 }'
  local costs="$clone/build/Testing/Temporary/CTestCostData.txt"
  if [[ -f "$costs" ]]; then
    echo "  ten slowest tests:"
    awk '/^---/ { exit } NF >= 3 { print $3 "\t" $1 }' "$costs" | sort -rn |
      awk -F'\t' 'NR <= 10 { printf "    %7.1fs  %s\n", $1, $2 }'
  fi
  echo "  compiler cache: $(ccache --print-stats | awk -F'\t' '
    $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
    $1 == "cache_miss" { miss = $2 } $1 == "could_not_use_precompiled_header" { pch = $2 }
    END { printf "%d hits, %d misses, %d not cacheable for their precompiled header", hit, miss, pch }')"
  if ((status != 0)); then
    tail -n 30 "$work/$name.log" | sed 's/^/    /'
  fi
  return "$status"
}

# A failed cold run still fills the cache: the warm run goes on, and the
# script fails at the end.
status=0
measure cold || status=$?
if ((warm)); then
  measure warm || status=$?
fi
exit "$status"
