#!/usr/bin/env bash
# The agent extensions in the scene of the main window check: a skill in
# this computer's home is listed by the sheet the Extensions button opens,
# and its body shows with the secret it holds redacted on the host.
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

mkdir -p "$HOME/.agents/skills/tidy-imports"
printf '%s\n' "# Tidy imports" "Sort the imports of a file." "API_TOKEN=sekrit-value" >"$HOME/.agents/skills/tidy-imports/SKILL.md"

press_extensions() { "$window_probe" press "See the skills, MCP servers, plugins and memory installed for your agents" >/dev/null 2>&1; }

enter_general
wait_for 60 "the operation bar has no Extensions button to press (buttons: $(read_window tree | grep -P "^push button" | cut -f2 | tr '\n' ' '))" press_extensions
wait_for 60 "the extensions sheet does not list the skill" shown "'tidy-imports'"
expect_painted "tidy-imports" "the extensions sheet's skill"
echo "PASS: the Extensions button lists the skill in this computer's home"

open_skill() { "$window_probe" press "tidy-imports" >/dev/null 2>&1; }
wait_for 10 "the skill's row cannot be pressed" open_skill
wait_for 30 "the skill's body is not shown" shown "Sort the imports of a file"
shown "\\[redacted\\]" || fail_with_tree "the skill's secret line is not shown redacted"
if read_window tree | grep -q "sekrit-value"; then fail_with_tree "the skill's secret reached the window"; fi
echo "PASS: the skill opens with its secret redacted on the host"

stop_runner "$runner_pid"
