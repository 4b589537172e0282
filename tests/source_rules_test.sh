#!/usr/bin/env bash
# Source rules no compiler checks for us.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
status=0

# g++ 12 destroys a capturing lambda written inside a co_await expression
# twice; name the lambda first and pass it with std::move.
hits=$(grep -rnE 'co_await[^;]*\[[^]]+\][[:space:]]*(\(|\{|mutable)' "$root/app" "$root/tests" "$root/bench" \
         --include='*.cpp' --include='*.h' || true)
if [[ -n "$hits" ]]; then
  echo "capturing lambda inside a co_await expression (destroyed twice by g++ 12):"
  echo "$hits"
  status=1
fi

# It also mishandles an aggregate braced inside a co_await expression
# (destroyed twice, or refused): build the value first, then await.
hits=$(grep -rnE 'co_await[^;]*([A-Za-z_>]\{[^}]|[(,][[:space:]]*\{[^}])' "$root/app" "$root/tests" "$root/bench" \
         --include='*.cpp' --include='*.h' || true)
if [[ -n "$hits" ]]; then
  echo "braced aggregate inside a co_await expression (mishandled by g++ 12):"
  echo "$hits"
  status=1
fi

# Only the UI layer and the runner may include GTK.
hits=$(grep -rlE '#include[[:space:]]*[<"](gtk|gtkmm|gdk|gdkmm)[/.]' "$root/app" --include='*.cpp' --include='*.h' \
         | grep -v "^$root/app/ui/" || true)
if [[ -n "$hits" ]]; then
  echo "GTK included outside app/ui:"
  echo "$hits"
  status=1
fi

# Timers and the system clock go through core's Clock.
hits=$(grep -rnE 'g_timeout_add|g_idle_add|g_get_monotonic_time|g_get_real_time|std::chrono::(system|steady)_clock::now' \
         "$root/app" --include='*.cpp' --include='*.h' | grep -v "^$root/app/core/" || true)
if [[ -n "$hits" ]]; then
  echo "timer or clock used outside app/core (use the loop's Clock):"
  echo "$hits"
  status=1
fi

[[ $status -eq 0 ]] && echo "source rules hold"
exit $status
