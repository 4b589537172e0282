#!/usr/bin/env bash
# The source rules must refuse what they are there to refuse: each case plants
# one fault in a copy of the tree and expects the rules to name it.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rules="$here/source_rules_test.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

fresh_copy() {
  rm -rf "$work/tree" && mkdir -p "$work/tree/tests" "$work/tree/bench" "$work/tree/linux_runner"
  cp -r "$here/../app" "$work/tree/app"
}

# expect <what> <message the rules print>: run the rules on the planted copy.
expect() {
  local output
  output=$(VESSA_SOURCE_ROOT="$work/tree" bash "$rules" 2>&1)
  if [[ $? -eq 0 ]] || ! grep -qF "$2" <<<"$output"; then
    echo "the source rules let through $1; they said:"
    echo "$output" | head -20
    status=1
  fi
}

fresh_copy
if ! out=$(VESSA_SOURCE_ROOT="$work/tree" bash "$rules" 2>&1); then
  echo "the unchanged copy fails the rules:"
  echo "$out" | head -20
  exit 1
fi

# A layer with two tiers or more: its lowest folder includes its highest.
read -r layer bottom top < <(sed -n "/^feature_tiers='/,/^'/p" "$rules" | awk '
  /^[^ ]/ && NF > 1 { count[$1]++; if (!($1 in first)) first[$1] = $2; last[$1] = $2 }
  END { for (l in count) if (count[l] > 1) { print l, first[l], last[l]; exit } }')
fresh_copy
planted="$work/tree/app/$layer/$bottom/planted_upward.h"
printf '#pragma once\n#include "%s/%s/anything.h"\n' "$layer" "$top" > "$planted"
expect "an include from $layer/$bottom up to $layer/$top" "$layer/$bottom includes $layer/$top from a higher tier"

# Two folders of one tier that include each other.
read -r layer left right < <(sed -n "/^feature_tiers='/,/^'/p" "$rules" | awk '/^[^ ]/ && NF > 2 { print $1, $2, $3; exit }')
fresh_copy
printf '#pragma once\n#include "%s/%s/anything.h"\n' "$layer" "$right" > "$work/tree/app/$layer/$left/planted_left.h"
printf '#pragma once\n#include "%s/%s/anything.h"\n' "$layer" "$left" > "$work/tree/app/$layer/$right/planted_right.h"
expect "a cycle between $layer/$left and $layer/$right" "include cycle in $layer"

# A GObject released by hand instead of by its owner.
fresh_copy
printf 'void planted(void* object) {\n  g_object_unref(object);\n}\n' > "$work/tree/app/state/planted_release.cpp"
expect "a hand g_object_unref" "C handle released by hand"

# An awaited value as a branch of a conditional expression.
fresh_copy
printf 'Task<int> planted(bool b) {\n  auto v = b ? co_await one() : 0;\n  co_return v;\n}\n' > "$work/tree/app/state/planted_await.cpp"
expect "a co_await in a conditional expression" "co_await inside a conditional expression"

# A lower layer that reaches up.
fresh_copy
printf '#pragma once\n#include "state/anything.h"\n' > "$work/tree/app/domain/planted_upward_layer.h"
expect "an include from the domain up to state" "upward or unknown include in layer domain"

[[ $status -eq 0 ]] && echo "the source rules refuse every planted fault"
exit $status
