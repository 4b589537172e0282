#!/usr/bin/env bash
# Source rules no compiler checks for us.
set -uo pipefail
# VESSA_SOURCE_ROOT checks another tree (the rules' own test plants faults in a copy).
root="${VESSA_SOURCE_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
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

# It also destroys the value of a co_await written as one branch of a
# conditional expression twice; await into a named value first.
hits=$(grep -rnE '\?[^:;"]*co_await|[?][^;"]*:[[:space:]]*co_await' "$root/app" "$root/tests" "$root/bench" \
         --include='*.cpp' --include='*.h' || true)
if [[ -n "$hits" ]]; then
  echo "co_await inside a conditional expression (destroyed twice by g++ 12):"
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

# The same over several lines: an awaited call whose arguments run on and
# brace a value or write a capturing lambda there (braces may nest).
hits=$(find "$root/app" "$root/tests" "$root/bench" \( -name '*.cpp' -o -name '*.h' \) -print0 |
         xargs -0 perl -0777 -ne '
           while (/(?<!operator )co_await((?:[^;{}]|(\{(?:[^{}]|(?-1))*\}))*?)(?:;|\)\s*\{)/gs) {
             my ($expr, $at) = ($1, $-[0]);
             my $lineStart = rindex($_, "\n", $at) + 1;
             next if substr($_, $lineStart, $at - $lineStart) =~ m{//};
             next unless $expr =~ /\n/ &&
                         $expr =~ /(?:[A-Za-z_>]\{[^}]|[(,]\s*\{[^}]|\[[^\]\[]+\]\s*(?:\(|\{|mutable))/;
             print "$ARGV:", (substr($_, 0, $at) =~ tr/\n//) + 1, "\n";
           }' || true)
if [[ -n "$hits" ]]; then
  echo "braced aggregate or capturing lambda inside a co_await expression over several lines (mishandled by g++ 12):"
  echo "$hits"
  status=1
fi

# And a co_await written inside a braced value's initialisers: await into a
# local first, then build the value.
hits=$(find "$root/app" "$root/tests" "$root/bench" \( -name '*.cpp' -o -name '*.h' \) -print0 |
         xargs -0 perl -0777 -ne '
           while (/(?:[A-Za-z_>]|[(,=]\s*)\{[^{};]*?(?<!operator )\bco_await\b/gs) {
             print "$ARGV:", (substr($_, 0, $-[0]) =~ tr/\n//) + 1, "\n";
           }' || true)
if [[ -n "$hits" ]]; then
  echo "co_await inside a braced value (mishandled by g++ 12):"
  echo "$hits"
  status=1
fi

# A coroutine lambda keeps its captures in the lambda object: called at once,
# the temporary goes at the first suspension and the coroutine reads freed
# captures. Write a named coroutine that takes them as parameters.
hits=$(find "$root/app" "$root/bench" \( -name '*.cpp' -o -name '*.h' \) -print0 |
         xargs -0 perl -0777 -ne '
           while (/\[([^\]\[]+)\]\s*\([^()]*\)\s*(?:mutable\s*)?->\s*Task<[^{;]*?(\{(?:[^{}]|(?-1))*\})\s*\(/gs) {
             my $lineStart = rindex($_, "\n", $-[0]) + 1;
             next if substr($_, $lineStart, $-[0] - $lineStart) =~ m{//};
             print "$ARGV:", (substr($_, 0, $-[0]) =~ tr/\n//) + 1, "\n";
           }' || true)
if [[ -n "$hits" ]]; then
  echo "capturing coroutine lambda called at once (its captures go with the temporary):"
  echo "$hits"
  status=1
fi

# Layers include only themselves and the layers below them (the build links
# them the same way). Each line: a layer, then the include roots it may use.
layer_table='
core      core
domain    core domain
platform  core engine platform
l10n      core l10n
terminal  core domain terminal
theme     core domain theme
data      core domain engine platform l10n terminal theme data
database  core domain engine platform l10n terminal theme database
config    core domain engine platform l10n terminal theme data database config
services  core domain engine platform l10n terminal theme data database services
state     core domain engine platform l10n terminal theme data database config services state
ui        core domain engine platform l10n terminal theme data database config services state ui
'
check_layer_includes() {
  local dir="$1" layer="$2" allowed="$3" hits
  [[ -d "$dir" ]] || return 0
  hits=$(grep -rnE '^[[:space:]]*#include[[:space:]]*"[a-z_0-9]+/' "$dir" --include='*.cpp' --include='*.h' |
           awk -v allowed=" $allowed " '{
             target = $0; sub(/^[^"]*"/, "", target); sub(/\/.*/, "", target)
             if (index(allowed, " " target " ") == 0) print
           }')
  if [[ -n "$hits" ]]; then
    echo "upward or unknown include in layer $layer:"
    echo "$hits"
    status=1
  fi
}
while read -r layer allowed; do
  [[ -z "$layer" ]] && continue
  check_layer_includes "$root/app/$layer" "$layer" "$allowed"
  # A suite may also use the shared test support.
  check_layer_includes "$root/tests/$layer" "$layer" "$allowed support"
done <<<"$layer_table"
unlisted=$(cd "$root/app" && for dir in */; do
  grep -qE "^${dir%/}[[:space:]]" <<<"$layer_table" || echo "app/${dir%/}"
done)
if [[ -n "$unlisted" ]]; then
  echo "folder under app/ missing from the layer table: $unlisted"
  status=1
fi

# Inside a layer, feature folders stand in tiers, bottom tier first: a folder
# includes only folders of its own tier or a lower one, and no chain of
# includes leads from a folder back to itself. Each line: a layer, then the
# folders of one tier (an indented line goes on with the same tier). A layer
# listed here lists every one of its folders.
feature_tiers='
core      base memory
core      text
core      async
core      io providers
domain    kit theme host_output routes ssh transcripts terminal_fonts keyboard vessa_crdt linux_autostart host_install_target
domain    agent_cli worktime devices
domain    chat connection settings chat_links terminal markdown_images auth browser diagnostics host_setup local_host
          navigation sync usage_pace voice_input web_preview
domain    discovery hosts reachable markdown files host_data frame
domain    host_sessions discovery_claude discovery_pi discovery_antigravity markdown_editor device_status file_preview
          agent_extensions frame_bars
domain    projects virtual_display display_window android_screen
domain    discovery_codex discovery_grok
domain    observation session_meta session_search timeline launcher terminal_controls
domain    session_catalog agent_control composer needs_input
domain    session_list
config    agent_control backend_client sign_in host_setup virtual_display
config    voice_input
data      chat keyring preferences worktime virtual_display
data      agent_control voice_input
database  agent_control browser composer devices diagnostics files host_sessions host_setup hosts launcher
          navigation schema session_list settings sql sync terminal virtual_display
database  host_data projects session_catalog
l10n      messages
platform  transport_bridge
platform  vessa_crdt
services  vessa_crdt ssh theme diagnostics devices reachable desktop_presence host_setup ime voice_input
services  connection files chat discovery host_data local_host session_list agent_extensions projects browser
          web_preview routes authenticated_restart
services  host_sessions agent_cli markdown_images session_catalog
services  agent_control launcher virtual_display
state     app_core kit backend_client device_keys settings theme
state     auth diagnostics sync routes device_envelopes hosts semantic_keys navigation starred_sessions
          terminal_fonts keyboard
state     connection host_setup virtual_display android_screen agent_cli discovery observation session_refresh host_sessions
          reachable
state     projects session_catalog agent_sessions terminal session_search hidden_sessions session_list
          agent_control
state     markdown markdown_code markdown_editor markdown_images markdown_math markdown_tables reply_preview
          chat tool_cards work_runs worktime timeline chat_bubbles chat_links files file_preview launcher session_cards
          model_switch terminal_attach
state     agent_chat agent_presence chat_screen composer session_list_pane timeline_model
state     navigation_sync sign_in devices account_sync account_detail agent_extensions app browser launcher_pane
          terminal_links
          desktop_presence display_window needs_input pairing pairing_code_entry rate_limit_sheet
          running_tasks selection voice_input settings_pane terminal_controls host_access_pending_pane
state     frame_bars frame setup_assistant install_handoff host_mission_pane
ui        ui_scale accessibility
ui        kit kit_input
ui        chat_links timeline_scroll terminal terminal_attach terminal_fonts
ui        account_other_devices_hint agent_cli agent_extensions auth browser device_status devices diagnostics
          display_window files host_setup launcher model_switch pairing_code_entry projects rate_limit_sheet
          running_tasks sign_in account_detail virtual_display android_screen voice_input settings file_preview markdown_editor
          markdown_preview_edits reachable
ui        composer selection terminal_controls
ui        markdown_body markdown_code markdown_images markdown_math markdown_tables markdown
          chat
ui        chat_bubbles agent_presence tool_cards work_runs turn_section reply_preview
ui        timeline
ui        chat_screen session_list launcher_pane host_access_pending_pane
ui        frame_bars frame setup_assistant host_mission_pane
ui        app
'
hits=$(perl -e '
  my ($root, $table) = @ARGV;
  my (%tier, %count, @problems);
  my ($layer, $rank);
  for (split /\n/, $table) {
    next unless /\S/;
    my @folders = split " ";
    # An indented line goes on with the tier above it.
    if (/^\S/) { $layer = shift @folders; $rank = ++$count{$layer}; }
    for my $folder (@folders) {
      push @problems, "$layer/$folder listed twice" if exists $tier{$layer}{$folder};
      $tier{$layer}{$folder} = $rank;
    }
  }
  for my $layer (sort keys %tier) {
    my $dir = "$root/app/$layer";
    opendir(my $dh, $dir) or next;
    my @present = sort grep { !/^\./ && -d "$dir/$_" } readdir $dh;
    my %present = map { $_ => 1 } @present;
    push @problems, "app/$layer/$_ has no tier" for grep { !exists $tier{$layer}{$_} } @present;
    push @problems, "tier lists app/$layer/$_, which is not there" for grep { !$present{$_} } sort keys %{$tier{$layer}};
    my (%edge, %where);
    for my $folder (@present) {
      my @files = split /\n/, `find "$dir/$folder" -name "*.h" -o -name "*.cpp"`;
      for my $file (sort @files) {
        open(my $fh, "<", $file) or next;
        while (my $line = <$fh>) {
          next unless $line =~ m{^\s*#include\s*"\Q$layer\E/([a-z_0-9]+)/};
          my $target = $1;
          next if $target eq $folder || !$present{$target};
          (my $shown = $file) =~ s{^\Q$root\E/}{};
          $where{$folder}{$target} //= "$shown:$.";
          $edge{$folder}{$target} = 1;
          if (exists $tier{$layer}{$folder} && exists $tier{$layer}{$target}
              && $tier{$layer}{$target} > $tier{$layer}{$folder}) {
            push @problems, "$shown:$.: $layer/$folder includes $layer/$target from a higher tier";
          }
        }
      }
    }
    # A cycle inside one tier: a depth-first walk that meets a folder still on its path.
    my (%state, @path);
    my $walk;
    $walk = sub {
      my ($v) = @_;
      $state{$v} = 1; push @path, $v;
      for my $w (sort keys %{$edge{$v} // {}}) {
        if (($state{$w} // 0) == 1) {
          my @ring = (@path[(grep { $path[$_] eq $w } 0..$#path)[0] .. $#path], $w);
          push @problems, "include cycle in $layer: " . join(" -> ", @ring) . " (" .
            join(", ", map { $where{$ring[$_]}{$ring[$_ + 1]} } 0 .. $#ring - 1) . ")";
        } elsif (!$state{$w}) {
          $walk->($w);
        }
      }
      pop @path; $state{$v} = 2;
    };
    $walk->($_) for grep { !$state{$_} } @present;
  }
  print "$_\n" for @problems;
' "$root" "$feature_tiers")
if [[ -n "$hits" ]]; then
  echo "feature folders out of their tiers:"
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

# Every C handle has an owner (core/memory/c_handle.h, core/memory/gobject_ptr.h and the
# *_owned headers beside each library's users): a release written out by
# hand is skipped by the next early return or exception. A line that hands
# C a reference for C to release carries the marker.
release_marker='// hands C its reference'
hits=$(find "$root/app" "$root/linux_runner" \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 |
         xargs -0 perl -ne '
           BEGIN { $marker = shift @ARGV }
           if ($ARGV !~ m{/app/core/memory/(?:c_handle|gobject_ptr)\.h$|_owned\.(?:h|cpp)$} && index($_, $marker) < 0) {
             (my $code = $_) =~ s{//.*}{};
             # Destroying a widget or a dialog ends it; it releases no reference of ours.
             $code =~ s{\bgtk_(?:widget|native_dialog)_destroy\s*\(}{}g;
             print "$ARGV:$.:$_" if $code =~ /\b(?:[A-Za-z0-9_]*[A-Za-z0-9]_(?:unref|free|freev|free_full|destroy)|g_strfreev|g_clear_(?:object|error|pointer)|sqlite3_(?:finalize|close|close_v2))\s*\(/;
           }
           close ARGV if eof;' "$release_marker" || true)
if [[ -n "$hits" ]]; then
  echo "C handle released by hand (give it an owner, or mark the line that hands C its reference):"
  echo "$hits"
  status=1
fi

[[ $status -eq 0 ]] && echo "source rules hold"
exit $status
