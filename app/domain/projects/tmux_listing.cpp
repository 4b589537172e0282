/*
 * Builds the shell command that lists a host's tmux sessions and panes, and turns its output into
 * sessions grouped by project. readDiscoveryOutput cuts the output at the pane marker, decodes and
 * parses both halves, and hands the result to attributeSessions. The format strings and the
 * parsers agree on field positions by index only, so a change to one needs the matching change in
 * the other.
 */
#include "domain/projects/tmux_listing.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/text/ascii_text.h"
#include "core/text/base64.h"
#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/host_output/marker_output.h"
#include "domain/projects/session_attribution.h"

namespace vessa {
namespace {

// tmux prints an unset option as empty text, so a blank field becomes none here and not an empty
// id.
std::optional<std::string> presentField(std::string_view field) {
  auto trimmed = trimAsciiSpace(field);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<long long> integerField(std::string_view field) { return parseWholeInteger(trimAsciiSpace(field)); }

// Seconds since the epoch as a local time; none when they are no time at all.
std::optional<Instant> timeField(std::string_view field) {
  // The largest number of seconds that still fits a signed 64-bit integer when multiplied by a
  // million, 9223372036854.
  constexpr long long kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000;
  auto seconds = integerField(field);
  if (!seconds || *seconds > kLimit || *seconds < -kLimit) return std::nullopt;
  return Instant::fromSecondsSinceEpoch(*seconds);
}

std::vector<std::string_view> fieldsFrom(const std::vector<std::string_view>& fields, std::size_t first) {
  return std::vector<std::string_view>(fields.begin() + static_cast<std::ptrdiff_t>(first), fields.end());
}

// A section as the host encoded it; an undecodable one reads as empty.
std::string decodeSection(std::string_view section) {
  std::string compact;
  compact.reserve(section.size());
  for (char c : section) {
    if (!isAsciiSpace(c)) compact += c;
  }
  return base64Decode(compact).value_or(std::string());
}

}  // namespace

// Counted from 0, the profile marker is field 9, the Pi marker 11, the pane command 13 and the
// name 14. parseSessions relies on these positions.
const std::string& tmuxSessionFormat() {
  static const std::string format =
      "#{session_id}|#{session_created}|#{session_attached}|#{session_windows}|#{session_activity}|"
      "#{@vessa_agent}|#{@vessa_session_id}|#{@vessa_runtime_id}|#{@vessa_launch_id}|" +
      std::string(kProfileFieldMarker) + "|#{@vessa_profile_id}|" + std::string(kPiFlavorFieldMarker) +
      "|#{@vessa_pi_flavor}|#{pane_current_command}|#{session_name}";
  return format;
}

const std::string& tmuxPaneFormat() {
  static const std::string format = "#{session_id}|#{window_active}|#{pane_active}|#{pane_current_path}";
  return format;
}

std::string tmuxListingCommand() {
  // The markers are printed outside the base64 pipes and hold `_` or `#`, which standard base64
  // never uses, so encoded text cannot imitate them. With its error text dropped, a tmux without a
  // running server reads as an empty listing.
  return agentPathPrefix() + "command -v tmux >/dev/null 2>&1 || { " + printMarkerLine(kNoTmuxMarker) +
         "; exit 0; }; tmux list-sessions -F " + shellQuote(tmuxSessionFormat()) + " 2>/dev/null | base64; " +
         printMarkerLine(kTmuxPanesMarker) + "; tmux list-panes -a -F " + shellQuote(tmuxPaneFormat()) +
         " 2>/dev/null | base64";
}

std::vector<TmuxSession> parseSessions(std::string_view text) {
  std::vector<TmuxSession> sessions;
  for (auto line : splitText(text, "\n")) {
    if (trimAsciiSpace(line).empty()) continue;
    const auto fields = splitText(line, "|");
    const std::size_t n = fields.size();
    if (n < 6) continue;
    auto created = timeField(fields[1]);
    auto attached = integerField(fields[2]);
    auto windows = integerField(fields[3]);
    auto activity = timeField(fields[4]);
    if (!created || !attached || !windows || !activity) continue;

    // The number of fields alone cannot tell the formats apart, because a `|` in a session name
    // adds fields. The marker at a fixed position settles it.
    const bool hasProfile = n >= 13 && fields[9] == kProfileFieldMarker;
    const bool hasPiFlavor = n >= 15 && fields[11] == kPiFlavorFieldMarker;
    std::optional<std::string> paneCommand;
    if (hasPiFlavor) {
      paneCommand = presentField(fields[13]);
    } else if (hasProfile) {
      paneCommand = presentField(fields[11]);
    } else if (n >= 11) {
      paneCommand = presentField(fields[9]);
    }
    // The name starts after the fixed fields of the line's format and runs to the end, so that
    // bars in it survive. In the full format the name "a|b" gives 16 fields, and joining 14 and 15
    // restores it. The shortest format has five fields before the name, the next adds four
    // options, and the one after that the pane command.
    std::size_t nameStart = 5;
    if (hasProfile && hasPiFlavor) {
      nameStart = 14;
    } else if (hasProfile) {
      nameStart = 12;
    } else if (n >= 11) {
      nameStart = 10;
    } else if (n == 10) {
      nameStart = 9;
    }

    TmuxSession session;
    session.id = std::string(fields[0]);
    session.name = joinText(fieldsFrom(fields, nameStart), "|");
    session.created = *created;
    // tmux reports the number of attached clients here, which may exceed 1.
    session.attached = *attached > 0;
    session.windows = *windows;
    session.activity = *activity;
    session.paneCommand = std::move(paneCommand);
    // Below ten fields, field 5 is part of the name and not an agent. Without an agent the other
    // ids are dropped too.
    if (n >= 10) {
      if (auto agent = presentField(fields[5])) {
        TmuxAgentBinding binding;
        binding.agent = *agent;
        binding.sessionId = presentField(fields[6]);
        binding.runtimeId = presentField(fields[7]);
        binding.launchId = presentField(fields[8]);
        if (hasProfile) binding.profileId = presentField(fields[10]);
        if (hasPiFlavor) binding.piFlavor = presentField(fields[12]);
        session.binding = std::move(binding);
      }
    }
    sessions.push_back(std::move(session));
  }
  return sessions;
}

std::vector<TmuxPane> parsePanes(std::string_view text) {
  std::vector<TmuxPane> panes;
  for (auto line : splitText(text, "\n")) {
    if (trimAsciiSpace(line).empty()) continue;
    const auto fields = splitText(line, "|");
    if (fields.size() < 4) continue;
    auto windowActive = integerField(fields[1]);
    auto paneActive = integerField(fields[2]);
    if (!windowActive || !paneActive) continue;
    // tmux keeps an active pane in every window, so the pane flag alone would match once per
    // window. Asking for the active window as well leaves the pane the session shows. A path with
    // bars is joined again like a session name.
    panes.push_back(
        {std::string(fields[0]), *windowActive == 1 && *paneActive == 1, joinText(fieldsFrom(fields, 3), "|")});
  }
  return panes;
}

DiscoveryResult readDiscoveryOutput(std::string_view output, const std::vector<ProjectConfig>& projects) {
  if (output.find(kNoTmuxMarker) != std::string_view::npos) throw TmuxMissing();
  std::string_view sessionText = output;
  std::string_view paneText;
  // Without the pane marker the whole output counts as sessions and there are no panes, so
  // attributeSessions puts every session under Unsorted.
  if (auto marker = output.find(kTmuxPanesMarker); marker != std::string_view::npos) {
    sessionText = output.substr(0, marker);
    paneText = output.substr(marker + kTmuxPanesMarker.size());
  }
  auto sessions = parseSessions(decodeSection(sessionText));
  auto panes = parsePanes(decodeSection(paneText));

  std::vector<ProjectInstance> instances;
  instances.reserve(projects.size());
  for (const auto& project : projects) instances.push_back(std::make_shared<const ProjectConfig>(project));
  const auto attributed = attributeSessions(panes, instances, sessions);
  // Compares pointers, so it must be given the very instances attributeSessions saw. A project
  // that received nothing gets an entry with no sessions and no last activity.
  auto entryOf = [&attributed](const ProjectInstance& project) {
    ProjectEntry entry{*project, {}, std::nullopt};
    auto found = std::find_if(attributed.begin(), attributed.end(),
                              [&](const auto& a) { return a.project == project; });
    if (found == attributed.end()) return entry;
    entry.sessions = found->sessions;
    for (const auto& session : entry.sessions) {
      if (!entry.lastActivity || session.activity > *entry.lastActivity) entry.lastActivity = session.activity;
    }
    return entry;
  };
  DiscoveryResult result;
  for (const auto& project : instances) result.projects.push_back(entryOf(project));
  // This finds the Unsorted entry only if unsortedProjectInstance() returns the same instance here
  // as it did inside attributeSessions.
  auto unsorted = entryOf(unsortedProjectInstance());
  if (!unsorted.sessions.empty()) result.projects.push_back(std::move(unsorted));
  return result;
}

}  // namespace vessa
