#!/usr/bin/env bash
# After a restart the first frame already has the stored theme. With dark
# mode and a green seed chosen in an earlier run, the window shows that
# seed's dark frame colour while another process holds the database, so the
# device preferences row cannot have arrived: the boot snapshot in the
# preferences file coloured it. Once the database is free the row arrives
# and says the same.
set -euo pipefail

binary="$1"
probe="$2"
# shellcheck source=display_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/display_session.sh"

require_tool sqlite3
on_private_bus "${BASH_SOURCE[0]}" "$@"
start_xvfb

# The dark theme of #2E7D32: its primary #88D982 at HSL saturation 0.55 and
# lightness 0.15.
dark_green_frame=143B11

# A first start makes the preferences file and the database.
data="$XDG_DATA_HOME/vessalink"
start_runner first
main_window >/dev/null
await_first_store "$work/first.log" "$data"
stop_runner "$runner_pid"
[[ -f $data/preferences.json && -f $data/vessalink.sqlite ]] || fail "the first start left no preferences or database"

# What the appearance recorder and the settings store once the user has
# chosen dark mode and the green seed.
snapshot='{"themeMode":"dark","uiScaleMode":"auto","themeSeed":"#2E7D32","systemAccentLight":null,"systemAccentDark":null,"appLanguage":null}'
/usr/bin/python3 - "$data/preferences.json" "$snapshot" <<'PY' || fail "cannot store the appearance snapshot"
import json, sys
path, snapshot = sys.argv[1], sys.argv[2]
with open(path) as file:
    preferences = json.load(file)
preferences["appearance_boot_v1"] = snapshot
with open(path, "w") as file:
    json.dump(preferences, file)
PY
sqlite3 "$data/vessalink.sqlite" \
  "INSERT OR REPLACE INTO device_preferences (id, theme_mode, theme_seed) VALUES (1, 'dark', '#2E7D32');" ||
  fail "cannot store the device preferences row"

# Another process takes the database exclusively and keeps it until told.
mkfifo "$work/lock.in"
sqlite3 "$data/vessalink.sqlite" <"$work/lock.in" >"$work/lock.log" 2>&1 &
lock_pid=$!
started_pids+=("$lock_pid")
exec 5>"$work/lock.in"
printf '%s\n' "BEGIN EXCLUSIVE;" "SELECT 'locked';" >&5
for _ in $(seq 100); do grep -q '^locked$' "$work/lock.log" && break; sleep 0.05; done
grep -q '^locked$' "$work/lock.log" || fail "the database could not be held"

start_runner second
window="$(main_window)"
seen="$("$probe" wait-pixel "$window" 4 4 "$dark_green_frame" 4000)" ||
  fail "the first frame shows #${seen:-nothing}, not the dark green frame #$dark_green_frame"
if grep -q 'AppDatabase beforeOpen' "$work/second.log"; then
  fail "the database opened while another process held it"
fi

printf '%s\n' "COMMIT;" ".quit" >&5
exec 5>&-
wait "$lock_pid" || true
for _ in $(seq 200); do grep -q 'AppDatabase beforeOpen' "$work/second.log" && break; sleep 0.05; done
grep -q 'AppDatabase beforeOpen' "$work/second.log" || fail "the database never opened once free"
"$probe" wait-pixel "$window" 4 4 "$dark_green_frame" 2000 >/dev/null ||
  fail "the frame colour changed once the row arrived"
stop_runner "$runner_pid"

echo "PASS: the first frame after a restart has the stored dark theme of the green seed before the database is read"
