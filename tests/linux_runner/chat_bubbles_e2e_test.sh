#!/usr/bin/env bash
# Prompt bubbles in the scene of the main window check: the recorded session
# whose prompt carries a pasted image opens from the keyboard; the prompt is
# a bubble on the right at most 480 wide, Enter on its image tile opens the
# image preview and Escape closes it. A session whose prompt is long shows
# its head with "Show more", which opens the whole prompt as "Prompt".
set -euo pipefail

here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=main_window_scene.sh
source "$here/main_window_scene.sh"

# The images session up to its first reply, and the short session with its
# first prompt made long, each cut after that reply.
mkdir -p "$work/bubbles"
/usr/bin/python3 - "$transcripts" "$work/bubbles" <<'PY'
import json, os, sys, uuid
source, target = sys.argv[1], sys.argv[2]

def first_exchange(name, prompt_text=None):
    session = str(uuid.uuid4())
    kept = []
    for line in open(os.path.join(source, name), encoding="utf-8"):
        entry = json.loads(line)
        if "sessionId" in entry:
            entry["sessionId"] = session
        content = entry.get("message", {}).get("content") if isinstance(entry.get("message"), dict) else None
        if prompt_text and entry.get("type") == "user" and not any(e.get("type") == "user" for e in kept):
            entry["message"]["content"] = prompt_text
        kept.append(entry)
        if entry.get("type") == "assistant" and isinstance(content, list) and content and content[0].get("type") == "text":
            break
    return kept

def write(name, entries):
    with open(os.path.join(target, name), "w", encoding="utf-8") as out:
        for entry in entries:
            out.write(json.dumps(entry, separators=(",", ":")) + "\n")

write("images.jsonl", first_exchange("moredip__session-share__images-in-user-messages.jsonl"))
steps = "\n".join(f"Step {n}: look at stage {n} of the build and say what it does." for n in range(1, 81))
write("long.jsonl", first_exchange("marot__spotter__short.jsonl", "Please go through these steps.\n" + steps))
PY
transcripts="$work/bubbles" place_transcript images.jsonl $((20 * 60))
transcripts="$work/bubbles" place_transcript long.jsonl $((40 * 60))

six_rows() { [[ $(read_window rows | grep -cvE '^(New session|In 2 hours|Past |Older|Pinned · )') == 6 ]]; }
# open_session <ups>: from "build" at the bottom of the list, that many rows
# up, Enter.
open_session() {
  press_until Tab 30 "New session" || fail_with_tree "Tab does not reach the list (focus: $(focused_name))"
  press_until Up 5 "build" || fail_with_tree "Up from the new-session card does not reach \"build\" (focus: $(focused_name))"
  local _
  for _ in $(seq "$1"); do
    xdotool key --window "$window" Up
    sleep 0.3
  done
  xdotool key --window "$window" Return
}

enter_general
wait_for 60 "the list does not show \"build\" and the five transcripts (rows: $(read_window rows | tr '\n' '|'))" six_rows

# Bottom up: "build", then the images session, then the long one.
open_session 1
# The renderer sets typographic apostrophes, so the needle has none.
prompt="this an image of?"
prompt_shown() { [[ -n $(read_window extents-of "$prompt") ]]; }
wait_for 60 "the prompt \"$prompt\" is not shown" prompt_shown
expect_painted "$prompt" "the prompt bubble"
wait_for 20 "the prompt's image shows no tile read as \"Image: image/png\"" shown "^push button\t'Image: image/png'\t"
read -r prompt_x prompt_y _ _ <<<"$(read_window extents-of "$prompt")"
[[ -n $prompt_x ]] || fail_with_tree "the prompt has no place on screen"
# The bubble is the frame around the prompt's text: its extents include the
# padding the text's do not.
bubble=""
while read -r x y w h; do
  if ((x <= prompt_x && prompt_x < x + w && y <= prompt_y && prompt_y < y + h)); then bubble="$x $y $w $h"; fi
done < <(read_window extents-of-id chat-bubble)
[[ -n $bubble ]] || fail_with_tree "no bubble frame holds the prompt"
read -r left _ bubble_width _ <<<"$bubble"
right=$((left + bubble_width))
((bubble_width <= 480)) || fail_with_tree "the prompt bubble is $bubble_width wide, more than 480"
# The bubble ends where its timeline row's content does, inside the row's
# 16 px padding.
row=""
while IFS=$'\t' read -r role _ place; do
  read -r x y w h <<<"$place"
  if [[ $role == "list item" ]] && ((x <= left && right <= x + w && y <= prompt_y && prompt_y < y + h)); then row="$x $w"; fi
done < <(read_window tree)
[[ -n $row ]] || fail_with_tree "no timeline row holds the prompt bubble"
read -r row_x row_width <<<"$row"
gap=$((row_x + row_width - right))
((gap >= 14 && gap <= 18 && left - row_x > gap)) ||
  fail_with_tree "the prompt bubble spans $left..$right, not the right of its row $row_x..$((row_x + row_width))"
echo "PASS: the prompt is a bubble on the right, $bubble_width wide, $gap px inside its row"

press_until Tab 60 "Image: image/png" || fail_with_tree "Tab does not reach the image tile (focus: $(focused_name))"
xdotool key --window "$window" Return
preview_open() { [[ -n $(read_window extents-of-id chat-image-preview-sheet) ]]; }
wait_for 10 "Enter on the tile opens no preview sheet (focus: $(focused_name))" preview_open
xdotool key --window "$window" Escape
preview_closed() { [[ -z $(read_window extents-of-id chat-image-preview-sheet) ]] && focus_starts_with "Image: image/png"; }
wait_for 10 "Escape does not close the preview sheet and give the tile its focus back (focus: $(focused_name))" preview_closed
echo "PASS: Enter on the tile opens the image preview sheet, Escape closes it"

open_session 2
wait_for 60 "the long prompt shows no \"Show more\"" shown "^push button\t'Show more'\t"
read_window press "Show more" || fail_with_tree "\"Show more\" cannot be pressed"
prompt_overlay() { read_window tree | grep -qP "^(label|heading)\t'Prompt'\t" && read_window text-with "Step 80:" >/dev/null; }
wait_for 10 "\"Show more\" opens no \"Prompt\" with the whole prompt" prompt_overlay
echo "PASS: the long prompt's \"Show more\" opens the whole \"Prompt\""

stop_runner "$runner_pid"
