#!/usr/bin/env bash
# The window in another desktop language, in the scene of the main window
# check (General with three recorded transcripts and the tmux session
# "build") and a newest session whose reply holds a command. Each locale
# given is built into a private locale folder, and the program runs with
# only LANG naming it: the sign-in page, General, a Claude chat with its
# work summary's counts and GTK's own context menu, the session actions, a
# snack bar, the account menu and the close dialog read as the catalogue
# words them for that language. At each step no English text of a message
# the language words differently is left on screen, no label leaves its
# window or covers a sibling at 1280 and at 740 wide, and named labels are
# painted, differ from an English run of the same scene and match the same
# text drawn offscreen by Pango in the theme's font better than a row of
# missing-glyph boxes does. Last, each app language given to --stored,
# stored in the settings, makes the first frame read in it under an English
# desktop.
#
# Arguments: <runner> <x11 probe> <transcripts folder> <locale>... [--stored <language>...]
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"
shift 3
locales=() stored_languages=()
while (($# > 0)) && [[ $1 != --stored ]]; do locales+=("$1"); shift; done
(($# > 0)) && shift && stored_languages=("$@")
((${#locales[@]} > 0)) || fail "no locale given"
((${#stored_languages[@]} > 0)) || stored_languages=("${locales[0]%%_*}")

require_tool localedef
require_tool sqlite3
language_probe="$here/language_probe.py"
dump="$build_dir/tests/l10n/catalogue_dump"
messages="$(cd "$here/../../app/l10n/messages" && pwd)"
[[ -x $dump ]] || fail "no catalogue_dump in $build_dir/tests/l10n: build it first"
# The pixel helper draws each named label again in the theme's UI font and its fallbacks.
VESSA_UI_FAMILIES="$("$build_dir/tests/l10n/ui_font_family")" || fail "no ui_font_family in $build_dir/tests/l10n"
export VESSA_UI_FAMILIES
require_tool_source() {
  [[ -f /usr/share/i18n/locales/$1 ]] && return 0
  echo "SKIP: no locale source for $1" >&2
  exit "$skip_status"
}

# The locales live in a folder of the check's own: GTK's and the program's
# texts translate and nothing on the system changes.
export LOCPATH="$work/locales"
mkdir -p "$LOCPATH"
for locale in "${locales[@]}" en_US; do
  require_tool_source "$locale"
  localedef -i "$locale" -f UTF-8 "$LOCPATH/$locale.UTF-8" >"$work/localedef-$locale.log" 2>&1 ||
    [[ -d $LOCPATH/$locale.UTF-8 ]] || fail "localedef could not build $locale.UTF-8"
done
# Only the program reads the check's locales; the tools keep the system's.
unset LOCPATH

keyring_pid="${started_pids[-1]}"

# The newest session: one prompt and its reply with a command, which the
# snack bar step copies; the older Claude session above it shows the work
# summary.
reply_title="Is the build green?"
place_claude_exchange reply $((30 * 60)) "$reply_title" $'It is green again:\n\n```sh\nmake test\n```' >/dev/null
placed_sessions=$((placed_sessions + 1))

# Each run has its own settings, data and keyring, so each signs in anew.
fresh_home_for() {
  local name="$1"
  export XDG_DATA_HOME="$work/$name/data" XDG_CONFIG_HOME="$work/$name/config"
  export XDG_CACHE_HOME="$work/$name/cache" XDG_STATE_HOME="$work/$name/state"
  mkdir -p "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME/vessalink"
  complete_host_setup
  printf '[window]\nwidth=1280\nheight=800\nmaximized=false\nhas_position=true\nx=0\ny=0\n' \
    >"$XDG_CONFIG_HOME/vessalink/window.ini"
  if still_ours "$keyring_pid"; then kill "$keyring_pid"; fi
  wait "$keyring_pid" 2>/dev/null || true
  local _
  for _ in $(seq 100); do owns_keyring_name || break; sleep 0.1; done
  start_keyring "language-test"
  keyring_pid="${started_pids[-1]}"
}

# The run's program: LANG alone names its language.
start_in() {
  local lang="$1" log="$2"
  # The shell itself cannot read the check's locales and would say so.
  { export LOCPATH="$work/locales" LANG="$lang"; } 2>/dev/null
  { unset LANGUAGE LC_ALL LC_MESSAGES; } 2>/dev/null
  launch_runner "$log"
  { unset LOCPATH; export LANG=C.UTF-8; } 2>/dev/null
}

# say <key> [arguments...]: the message's text in the run's table.
say() {
  local args=()
  (($# > 1)) && args=(--args "${@:2}")
  "$dump" --locale "$table" --key "$1" "${args[@]}" | /usr/bin/python3 -c 'import json, sys; sys.stdout.write(json.load(sys.stdin))'
}

faults="$work/faults"
: >"$faults"

# look <step>: the English left and the layout at 1280 and at 740 wide;
# the English run's screens at 1280 are the reference of the pixels.
look() {
  local step="$1" width
  snap "$run-$step"
  read_window tree >"$work/$run-$step.tree"
  "$language_probe" check "$tables" "$run $step at 1280" "$work/$run-$step-1280.json" cut-off >>"$faults" || true
  xdotool windowsize --sync "$window" 740 800 || fail "could not narrow the window"
  sleep 1
  "$language_probe" check "$tables" "$run $step at 740" "$work/$run-$step-740.json" >>"$faults" || true
  width="$(xwininfo -id "$window" | sed -nE 's/^ *Width: *([0-9]+)$/\1/p')"
  [[ $width == 740 ]] ||
    echo "$run $step at 740	layout	the window stays $width wide: its content asks for more" >>"$faults"
  snap "$run-$step-740"
  xdotool windowsize --sync "$window" 1280 800 || fail "could not widen the window"
  sleep 1
}

# painted <step> <text|id:ID>...: each is painted and differs from the
# English run's screen of the step.
painted() {
  local step="$1"
  shift
  [[ $run == en ]] && return 0
  "$language_probe" pixels "$screens/$run-$step-pixels.png" "$screens/en-$step.png" "$@" >"$work/$run-$step.pixels" ||
    true
  grep '^pixels' "$work/$run-$step.pixels" | sed "s/^/$run $step	/" >>"$faults" || true
  grep -c '^painted' "$work/$run-$step.pixels" >>"$work/$run.painted" || true
  grep '^painted' "$work/$run-$step.pixels" | sed "s/^/$run $step	/" || true
}

# reads <role> <text> <what>: a shown widget of the role reads the text.
reads() {
  "$language_probe" shown "$1" "$2" ||
    echo "$run	text	$3 does not read \"$2\" ($(grep -P "^$1\t" "$work/$run-${step:-}.tree" 2>/dev/null | head -3 | tr '\n' '|'))" >>"$faults"
}

walk() {
  run="$1" lang="$2" table="$3"
  tables="$work/tables-$table.json"
  "$language_probe" tables "$dump" "$table" "$messages" "$tables" >/dev/null || fail "cannot read the $table table"
  fresh_home_for "$run"
  gtk_paste="$(gtk_text "$lang" _Paste)" gtk_copy="$(gtk_text "$lang" _Copy)"
  local started=$SECONDS email="language.${run,,}@example.com" title
  start_in "$lang" "app-$run"
  window="$(main_window)"
  title="$(say accountSignVessaLink)"
  # A bridge that gave up registering leaves the program unread: it starts
  # once more, in the same language.
  if ! "$a11y_probe" wait-text "$title" 60000; then
    grep -q "AT-SPI: Could not obtain desktop path or name" "$work/app-$run.log" ||
      fail_with_tree "$run: no sign-in page reading \"$title\""
    stop_runner_for_restart "$runner_pid"
    mv "$work/app-$run.log" "$work/app-$run.first.log"
    start_in "$lang" "app-$run"
    window="$(main_window)"
    "$a11y_probe" wait-text "$title" 60000 || fail_with_tree "$run: no sign-in page reading \"$title\""
  fi
  expect_painted "$title" "$run: the sign-in title"

  # The sign-in page.
  step=sign-in
  look sign-in
  reads label "$title" "the sign-in title"
  reads label "$(say accountAccessComputersAiAgents)" "the sign-in lead"
  reads "push button" "$(say setupSendCode)" "the send-code button"
  reads label "$(say commonBySigningAgreeOur)$(say commonTerms)$(say commonLegalHintJoin)$(say commonPrivacyPolicy)$(say commonLegalHintEnd)" \
    "the legal hint"
  # The field's hint is drawn, not named: its pixels tell.
  painted sign-in "$title" "$(say accountAccessComputersAiAgents)" id:sign-in-email
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  click_id sign-in-email || fail_with_tree "$run: the e-mail field has no place on screen"
  xdotool type --delay 15 "$email"
  xdotool key Return
  "$a11y_probe" wait-text "$(say accountEnterCode)" 20000 ||
    fail_with_tree "$run: sending the code did not lead to \"$(say accountEnterCode)\""
  xdotool type --delay 15 "$(newest_code_for "$email")"
  "$a11y_probe" wait-text "General" 120000 || fail_with_tree "$run: no General project in the rail within 120 s"
  press_until Tab 30 "General" || press_until Down 20 "General" || press_until Up 20 "General" ||
    fail_with_tree "$run: the keyboard does not reach the General tile (focus: $(focused_name))"
  xdotool key --window "$window" Return

  # General with the scene's sessions.
  step=general
  local new_session
  new_session="$(say sessionNewSession)"
  wait_for 60 "$run: the list does not show \"build\" and the $placed_sessions transcripts (rows: $(rows | tr '\n' '|'))" all_rows
  sleep 1
  rows >"$work/$run-general.rows"
  # Bottom up: "build", the reply and the newest recorded session within
  # two hours, one more within the day, the last within the week.
  local divider
  for divider in "$(say commonInTwoHours) · 3 sessions" "$(say commonPastDay) · 4 sessions" \
    "$(say commonPastWeek) · 5 sessions"; do
    grep -qxF "$divider" "$work/$run-general.rows" ||
      echo "$run	text	the list has no divider \"$divider\" (rows: $(tr '\n' '|' <"$work/$run-general.rows"))" >>"$faults"
  done
  grep -qxF "build, $(say sessionWindows 1)" "$work/$run-general.rows" ||
    echo "$run	text	the tmux row does not read \"build, $(say sessionWindows 1)\"" >>"$faults"
  look general
  painted general "$new_session"
  press_until Tab 30 "$new_session" || fail_with_tree "$run: Tab does not reach the list (focus: $(focused_name))"
  press_until Up 5 "build" || fail_with_tree "$run: Up from the new-session card does not reach \"build\" (focus: $(focused_name))"
  # Above "build" the newest session, the reply; above it the one with
  # tool work, whose chat shows the work summary.
  xdotool key --window "$window" Up
  sleep 0.3
  xdotool key --window "$window" Up
  sleep 0.3
  local work_row
  work_row="$(focused_name)"
  [[ $work_row == *", "* && $work_row != build* ]] || fail_with_tree "$run: Up from \"build\" reaches no Claude row ($work_row)"
  xdotool key --window "$window" Return
  step=chat
  wait_for 30 "$run: opening \"${work_row%%, *}\" shows no composer" id_shown chat-composer-field
  sleep 2
  look chat
  painted chat id:chat-composer-field
  # The work summary counts its kinds through the table's plural texts, each
  # a button that filters the turn (its hint stays English).
  local count
  for count in "$(say chatCommands 1)" "$(say chatSearches 1)" "$(say chatNotes 1)"; do
    "$language_probe" shown "toggle button" "$count, tap to show only this" ||
      echo "$run	text	the work summary has no \"$count\"" >>"$faults"
  done
  # GTK's own menu of the field, in the language GTK's catalogue gives.
  local box x y w h
  box="$(read_window extents-of-id chat-composer-field | head -1)"
  read -r x y w h <<<"$box"
  click_in_window "$x" "$y" "$w" "$h" 3
  menu_items() { "$language_probe" menu-items 2>/dev/null || true; }
  menu_open() { grep -qxF "$gtk_paste" <<<"$(menu_items)"; }
  wait_for 10 "$run: a right-click in the composer shows no menu with \"$gtk_paste\" (items: $(menu_items | tr '\n' '|'))" menu_open
  grep -qxF "$gtk_copy" <<<"$(menu_items)" ||
    echo "$run	text	the composer's menu has no \"$gtk_copy\"" >>"$faults"
  look context-menu
  xdotool key Escape
  sleep 0.5

  # The session actions of the Claude row.
  step=actions
  press_until Tab 40 "${work_row%%, *}" || press_until Up 10 "${work_row%%, *}" ||
    fail_with_tree "$run: the keyboard does not reach the row \"${work_row%%, *}\" (focus: $(focused_name))"
  xdotool key --window "$window" Menu
  "$a11y_probe" wait-text "$(say sessionSessionActions)" 10000 ||
    fail_with_tree "$run: the context-menu key on \"${work_row%%, *}\" opens no \"$(say sessionSessionActions)\""
  sleep 1
  look actions
  painted actions "$(say sessionSessionActions)"
  xdotool key Escape
  sleep 1

  # The reply's command copied: the snack bar says so.
  step=snack
  press_until Tab 40 "$reply_title" || press_until Up 10 "$reply_title" ||
    fail_with_tree "$run: the keyboard does not reach the row \"$reply_title\" (focus: $(focused_name))"
  xdotool key --window "$window" Return
  local copy_code
  copy_code="$(say chatCopyCode)"
  wait_for 30 "$run: the reply's command has no \"$copy_code\" button" shown "^push button\t'$copy_code'\t"
  read -r x y w h <<<"$(read_window tree | grep -P "^push button\t'$copy_code'\t" | head -1 | cut -f3)"
  click_in_window "$x" "$y" "$w" "$h"
  wait_for 10 "$run: copying the command shows no \"$(say commonCopied)\" bar" shown "^alert\t'$(say commonCopied)"
  look snack
  painted snack "$(read_window tree | grep -P "^alert\t'$(say commonCopied)" | head -1 | cut -f2 | sed "s/^'//; s/'$//")"

  # The account menu of the profile.
  step=account
  click_button "$(say navProfile)" || fail_with_tree "$run: no \"$(say navProfile)\" in the rail"
  wait_for 20 "$run: the profile has no account card" id_shown profile-section-account
  click_id profile-section-account
  wait_for 20 "$run: no account menu button" shown "$(say shellSignOutDeleteAccount)"
  click_named "$(say shellSignOutDeleteAccount)" || fail_with_tree "$run: the account menu cannot be opened"
  wait_for 10 "$run: the account menu has no \"$(say shellSignOut)\"" shown "\t'$(say shellSignOut)'\t"
  look account
  painted account "$(say shellSignOut)"
  xdotool key Escape
  sleep 1

  # Closing the window explains that the program keeps running.
  step=close
  "$probe" close "$window" || fail "$run: could not send the close request"
  "$a11y_probe" wait-dialog "$(say closeKeepsRunningTitle)" 20000 >/dev/null ||
    fail_with_tree "$run: closing the window showed no \"$(say closeKeepsRunningTitle)\" dialog"
  sleep 1
  reads label "$(say closeKeepsRunningDescription)" "the close dialog's text"
  look close
  painted close "$(say closeKeepsRunningTitle)" "$(say closeKeepsRunningDescription)" "$(say closeKeepRunningBackground)"
  walk_seconds[$run]=$((SECONDS - started))
  stop_runner "$runner_pid"
}
rows() { "$language_probe" rows "$(say commonDragResizePanes)" "$(say commonDragResizePanesSelect)" 2>/dev/null || true; }
all_rows() { [[ $(rows | grep -c "^build\|, ") -ge $((placed_sessions + 1)) ]]; }
shown_text() { [[ -n $(read_window text-with "$1") ]]; }
# gtk_text <LANG> <message>: GTK's own text in that language, mnemonic
# dropped, as its menus show it.
gtk_text() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import gettext, sys
lang, message = sys.argv[1:3]
languages = [lang.split(".")[0], lang.split("_")[0]] if not lang.startswith("C") else ["en"]
text = gettext.translation("gtk30", "/usr/share/locale", languages, fallback=True).gettext(message)
sys.stdout.write(text.replace("_", ""))
PY
}
id_shown() { [[ -n $(read_window extents-of-id "$1") ]]; }

# The app language stored as the settings store it, in the device
# preferences row and the boot snapshot, under an English desktop: the
# first frame already reads in it.
stored_choice() {
  # A tag as the settings store it ("pt-BR"); the dump names the table "pt_BR".
  local language="$1"
  # It is written into SQL and a file below: only a plain tag goes there.
  [[ $language =~ ^[a-zA-Z]+(-[a-zA-Z]+)?$ ]] || fail "not a language tag: $language"
  run="stored-$language" table="${language//-/_}"
  fresh_home_for "$run"
  local data="$XDG_DATA_HOME/vessalink" _ chosen english seen=""
  # A first start makes the preferences file and the database.
  start_in en_US.UTF-8 "$run-first"
  main_window >/dev/null
  await_first_store "$work/$run-first.log" "$data"
  stop_runner_for_restart "$runner_pid"
  [[ -f $data/preferences.json && -f $data/vessalink.sqlite ]] || fail "the first start left no preferences or database"
  /usr/bin/python3 - "$data/preferences.json" "$language" <<'PY' || fail "cannot store the appearance snapshot"
import json, sys
path, language = sys.argv[1:3]
with open(path) as file:
    preferences = json.load(file)
preferences["appearance_boot_v1"] = json.dumps(
    {"themeMode": None, "uiScaleMode": None, "themeSeed": None, "systemAccentLight": None, "systemAccentDark": None,
     "appLanguage": language}, separators=(",", ":"))
with open(path, "w") as file:
    json.dump(preferences, file)
PY
  sqlite3 "$data/vessalink.sqlite" \
    "INSERT OR REPLACE INTO device_preferences (id, app_language) VALUES (1, '$language');" ||
    fail "cannot store the device preferences row"
  chosen="$(say accountSignVessaLink)"
  english="$(table=en say accountSignVessaLink)"
  start_in en_US.UTF-8 "$run"
  window="$(main_window)"
  # Whichever title shows first must be the stored language's.
  for _ in $(seq 150); do
    if "$language_probe" shown label "$chosen"; then seen=chosen; break; fi
    if "$language_probe" shown label "$english"; then seen=english; break; fi
    sleep 0.1
  done
  snap "$run-sign-in"
  if [[ $seen == chosen ]]; then
    expect_painted "$chosen" "the stored language's sign-in title"
  else
    echo "$run	text	with \"$language\" stored under LANG=en_US.UTF-8 the first sign-in page reads ${seen:-no title}, not \"$chosen\"" >>"$faults"
  fi
  stop_runner "$runner_pid"
}

declare -A walk_seconds
walk en C.UTF-8 en
for locale in "${locales[@]}"; do
  # The table picked: Brazil has its own; a Taiwan, Hong Kong or Macau
  # desktop reads Traditional Chinese; other regions their language's.
  case "$locale" in
    pt_BR) walk "$locale" "$locale.UTF-8" pt_BR ;;
    zh_TW | zh_HK | zh_MO) walk "$locale" "$locale.UTF-8" zh_Hant ;;
    *) walk "$locale" "$locale.UTF-8" "${locale%%_*}" ;;
  esac
  painted_labels="$(awk '{ sum += $1 } END { print sum + 0 }' "$work/$locale.painted" 2>/dev/null || echo 0)"
  ((${painted_labels:-0} >= 6)) ||
    echo "$locale	pixels	only ${painted_labels:-0} named labels are painted apart from English, not six" >>"$faults"
done
for language in "${stored_languages[@]}"; do stored_choice "$language"; done

status=0
"$language_probe" summary "$faults" >"$work/summary" || status=$?
cat "$work/summary"
# Told, not asserted: how long each language's walk took.
for locale in "${locales[@]}"; do echo "walk time $locale: ${walk_seconds[$locale]} s (English reference: ${walk_seconds[en]} s)"; done
((status == 0)) ||
  fail "English left on screen, labels out of place or unpainted in ${locales[*]} (each fault above once, with the steps it showed at)"
[[ -z ${VESSA_KEPT_SCREENS:-} ]] || keep_screens
echo "PASS: ${locales[*]} read as the catalogue words them at every step, laid out at 1280 and 740; a stored ${stored_languages[*]} makes the first frame read in it"
