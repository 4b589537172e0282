#!/usr/bin/env bash
# The program starts under each kind of system language the catalogue meets:
# a replaced language code (in_ID), a regional table (pt_BR), a region the
# app's resolution turns into a script (zh_TW, Traditional) and a language
# without a table (sv_SE). Each time its sign-in page reads its title from
# the table picked for it, as the catalogue dump gives it.
set -euo pipefail

binary="$1"
probe="$2"
dump="$(dirname "$binary")/../tests/l10n/catalogue_dump"
a11y_probe="$(dirname "${BASH_SOURCE[0]}")/a11y_probe.py"
# shellcheck source=display_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/display_session.sh"

/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null || {
  echo "SKIP: the accessibility bindings for python3 are not installed" >&2
  exit "$skip_status"
}
on_private_bus "${BASH_SOURCE[0]}" "$@"
start_xvfb
# The probe reads the widgets through the accessibility bridge.
start_accessibility
unset LANGUAGE LC_ALL LC_MESSAGES

[[ -x $dump ]] || fail "no catalogue_dump beside $binary: build it first"
# The table each picks: a replaced code, a regional table, a region whose
# desktop reads the Traditional script, and English for a language with none.
declare -A table_of=([in_ID]=id [pt_BR]=pt_BR [zh_TW]=zh_Hant [sv_SE]=en)
for language in in_ID pt_BR zh_TW sv_SE; do
  title="$("$dump" --locale "${table_of[$language]}" --key accountSignVessaLink |
    /usr/bin/python3 -c 'import json, sys; sys.stdout.write(json.load(sys.stdin))')"
  export LANG="$language.UTF-8"
  start_runner "$language"
  main_window >/dev/null
  wait_text_or_restart "$language" "$title" "LANG=$LANG: no sign-in page reading \"$title\""
  stop_runner "$runner_pid"
done

echo "PASS: the sign-in page reads its texts from the catalogue under in_ID, pt_BR, zh_TW and sv_SE"
