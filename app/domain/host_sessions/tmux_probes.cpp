#include "domain/host_sessions/tmux_probes.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/text/ascii_text.h"
#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/host_output/marker_output.h"
#include "domain/host_sessions/tmux_launch.h"
#include "domain/host_sessions/tmux_session_control.h"

namespace vessa {

namespace {

constexpr std::string_view kBackgroundAgentsProgram =
    "import json,sys; rows=json.load(sys.stdin); [print(str(x.get(\"pid\", \"\"))+\" \"+str(x.get(\"sessionId\", "
    "\"\"))) for x in rows if isinstance(x,dict) and x.get(\"kind\")==\"background\" and x.get(\"state\")!=\"done\"]";

std::string machineTailSection() {
  std::string section = printMarkerLine(kBackgroundAgentsMarker) + "; ";
  section += "if command -v claude >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1; then "
             "claude agents --json 2>/dev/null | python3 -c " +
             shellQuote(kBackgroundAgentsProgram) +
             " 2>/dev/null | while IFS=\" \" read -r pid id; do if [ -n \"$id\" ] && kill -0 \"$pid\" 2>/dev/null; "
             "then printf \"%s\\n\" \"$id\"; fi; done; fi; ";
  section += "umask 077; prompt_dir=\"$HOME/.vessalink/prompts\"; mkdir -p \"$prompt_dir\" 2>/dev/null; "
             "touch \"$prompt_dir/.listener\" 2>/dev/null; ";
  section += "if [ -d \"$prompt_dir\" ]; then ( cd \"$prompt_dir\" || exit 0; "
             "files=$(ls -t claude-*.json codex-*.json 2>/dev/null | head -n 32); "
             "if [ -n \"$files\" ]; then " +
             printMarkerLine(kPromptProbeMarker) +
             "; printf '%s\\n' \"$files\" | while IFS= read -r f; do printf '%s\\n' \"" + std::string(kPromptFileMarker) +
             "$f\"; head -c 65536 -- \"$f\" 2>/dev/null; printf '\\n'; done; fi ); fi; ";
  return section;
}

std::optional<long long> integerField(std::string_view field) { return parseWholeInteger(trimAsciiSpace(field)); }

// The part after `marker` of each trimmed line that begins with it.
template <class Visit>
void forEachMarkedLine(std::string_view output, std::string_view marker, Visit visit) {
  for (auto line : splitText(output, "\n")) {
    line = trimAsciiSpace(line);
    if (line.starts_with(marker)) visit(line.substr(marker.size()));
  }
}

// The pieces after each occurrence of `marker` (the text before the first dropped).
std::vector<std::string_view> piecesAfter(std::string_view output, std::string_view marker) {
  auto pieces = splitText(output, marker);
  pieces.erase(pieces.begin());
  return pieces;
}

// A field whose value may hold line feeds or bars (option values, a
// program's name), each made a blank: a line feed would start a probe line
// of its own, a bar would shift the fields after it.
std::string singleField(std::string_view name) { return "#{s/[|\n]/ /:" + std::string(name) + "}"; }

}  // namespace

bool TmuxSessionNames::contains(std::string_view name) const {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string tmuxSessionProbeCommand() {
  std::string format = "#{session_name}";
  for (auto field : {"@vessa_agent", "@vessa_session_id", "@vessa_runtime_id", "@vessa_launch_id",
                     "pane_current_command"}) {
    format += "|" + singleField(field);
  }
  format += "|#{session_attached}|#{session_activity}|" + singleField("@vessa_profile_id");
  return agentPathPrefix() + "tmux list-sessions -F " + shellQuote(format) +
         " 2>/dev/null | while IFS= read -r n; do printf '%s\\n' \"" +
         std::string(kSessionProbeLineMarker) + "$n\"; done; " + printMarkerLine(kSessionProbeDoneMarker) + "; ";
}

std::string machineProbeCommand() { return tmuxSessionProbeCommand() + machineTailSection(); }

std::string hasSessionProbe(std::string_view sessionName) {
  return agentPathPrefix() + "tmux has-session -t " + shellQuote(exactSessionTarget(sessionName)) +
         " 2>/dev/null && " + printMarkerLine(kRunningMarker);
}

bool probeSaysRunning(std::string_view output) { return output.find(kRunningMarker) != std::string_view::npos; }

std::string candidateCaptureCommand(const std::vector<CaptureCandidate>& candidates) {
  if (candidates.empty()) return {};
  // The walk program is defined once: 160 copies of it would pass the
  // kernel's limit on the length of one argument.
  std::string command = agentPathPrefix() + "psout=$(ps -Ao pid=,ppid=,command= 2>/dev/null); walk=" +
                        shellQuote(processWalkAwkProgram()) + "; ";
  const auto count = std::min(candidates.size(), kMaxCaptureCandidates);
  for (std::size_t i = 0; i < count; ++i) {
    const auto& candidate = candidates[i];
    const auto pane = shellQuote(exactSessionPaneTarget(candidate.tmuxName));
    command += "if tmux has-session -t " + shellQuote(exactSessionTarget(candidate.tmuxName)) +
               " 2>/dev/null; then " +
               printMarkerLine(std::string(kCaptureCandidateMarker) + std::to_string(i) + "|" + candidate.outputId) +
               "; pane=$(tmux list-panes -t " + pane +
               " -F '#{pane_pid}' 2>/dev/null | sed -n '1p'); if [ -n \"$pane\" ]; then printf \"%s\\n\" \"$psout\" | "
               "awk -v root=\"$pane\" \"$walk\"; fi; tmux capture-pane -p -t " +
               pane + " 2>/dev/null | sed -e 's/\\\\/\\\\\\\\/g' -e 's/#/\\\\#/g'; echo; fi; ";
  }
  return command;
}

std::map<CaptureCandidate, std::string> parseCandidateCaptureBlocks(std::string_view output,
                                                                    const std::vector<CaptureCandidate>& candidates) {
  std::map<CaptureCandidate, std::string> blocks;
  for (auto piece : piecesAfter(output, kCaptureCandidateMarker)) {
    auto lineEnd = piece.find('\n');
    if (lineEnd == std::string_view::npos) continue;
    auto index = parseWholeInteger(splitText(piece.substr(0, lineEnd), "|").front());
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= candidates.size()) continue;
    blocks[candidates[static_cast<std::size_t>(*index)]] = std::string(piece.substr(lineEnd + 1));
  }
  return blocks;
}

CapturedPane capturedPane(std::string_view block) {
  CapturedPane pane;
  if (block.starts_with(kPaneNonShellProcessMarker)) {
    auto lineEnd = block.find('\n');
    pane.runsProgram = true;
    block = lineEnd == std::string_view::npos ? std::string_view() : block.substr(lineEnd + 1);
  }
  // The capture ends with one empty line of its own.
  if (block.ends_with('\n')) block.remove_suffix(1);
  pane.text.reserve(block.size());
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (block[i] == '\\' && i + 1 < block.size() && (block[i + 1] == '\\' || block[i + 1] == '#')) ++i;
    pane.text += block[i];
  }
  return pane;
}

std::string assembleCandidateCaptureOutput(const std::vector<CaptureCandidate>& candidates,
                                           const std::map<CaptureCandidate, std::string>& blocks) {
  std::string section;
  for (const auto& candidate : candidates) {
    auto block = blocks.find(candidate);
    if (block == blocks.end()) continue;
    section += std::string(kPromptProbeMarker) + candidate.outputId + "\n" + block->second;
  }
  return section;
}

std::string spliceProbeOutput(std::string_view section, std::string_view probeOutput) {
  if (section.empty()) return std::string(probeOutput);
  std::string ended(section);
  if (!ended.ends_with('\n')) ended += '\n';
  auto lines = splitText(probeOutput, "\n");
  auto background = std::find_if(lines.begin(), lines.end(),
                                 [](std::string_view line) { return trimAsciiSpace(line) == kBackgroundAgentsMarker; });
  if (background == lines.end()) return std::string(probeOutput) + ended;
  return joinText({lines.begin(), background}, "\n") + "\n" + ended + joinText({background, lines.end()}, "\n");
}

TmuxSessionNames parseTmuxSessionNames(std::string_view output) {
  TmuxSessionNames result;
  forEachMarkedLine(output, kSessionProbeLineMarker, [&](std::string_view rest) {
    auto name = trimAsciiSpace(splitText(rest, "|").front());
    if (!name.empty() && !result.contains(name)) result.names.emplace_back(name);
  });
  result.complete = output.find(kSessionProbeDoneMarker) != std::string_view::npos;
  return result;
}

std::map<std::string, TmuxSessionState> parseTmuxSessionStates(std::string_view output) {
  std::map<std::string, TmuxSessionState> states;
  forEachMarkedLine(output, kSessionProbeLineMarker, [&](std::string_view rest) {
    auto fields = splitText(rest, "|");
    if (fields.size() < 8) return;
    auto name = trimAsciiSpace(fields[0]);
    auto attached = integerField(fields[6]);
    auto activity = integerField(fields[7]);
    // Seconds that no time can hold are as unreadable as no number.
    constexpr long long kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000;
    if (name.empty() || !attached || !activity || *activity > kLimit || *activity < -kLimit) return;
    states[std::string(name)] = TmuxSessionState{std::string(trimAsciiSpace(fields[5])), *attached, *activity};
  });
  return states;
}

std::vector<TmuxSession> parseTmuxProbeSessions(std::string_view output) {
  const auto names = parseTmuxSessionNames(output);
  const auto states = parseTmuxSessionStates(output);
  const auto bindings = parseTmuxAgentBindings(output);
  std::vector<TmuxSession> sessions;
  sessions.reserve(names.names.size());
  for (const auto& name : names.names) {
    TmuxSession session;
    session.id = name;
    session.name = name;
    if (auto state = states.find(name); state != states.end()) {
      session.attached = state->second.attachedClients > 0;
      session.activity = Instant::fromSecondsSinceEpoch(state->second.activitySeconds);
      if (!state->second.paneCommand.empty()) session.paneCommand = state->second.paneCommand;
    }
    if (auto binding = bindings.find(name); binding != bindings.end()) session.binding = binding->second;
    sessions.push_back(std::move(session));
  }
  return sessions;
}

std::set<std::string> parseBackgroundLiveSessionIds(std::string_view output) {
  std::set<std::string> ids;
  auto lines = splitText(output, "\n");
  auto isMarker = [](std::string_view marker) {
    return [marker](std::string_view line) { return trimAsciiSpace(line) == marker; };
  };
  auto start = std::find_if(lines.begin(), lines.end(), isMarker(kBackgroundAgentsMarker));
  if (start == lines.end()) return ids;
  auto end = std::find_if(start + 1, lines.end(), isMarker(kPromptProbeMarker));
  for (auto line = start + 1; line != end; ++line) {
    auto id = trimAsciiSpace(*line);
    if (!id.empty()) ids.emplace(id);
  }
  return ids;
}

std::set<std::string> parseNonShellProcessCaptureIds(std::string_view output) {
  std::set<std::string> ids;
  for (auto piece : piecesAfter(output, kPromptProbeMarker)) {
    auto lineEnd = piece.find('\n');
    if (lineEnd == std::string_view::npos) continue;
    auto id = trimAsciiSpace(piece.substr(0, lineEnd));
    if (!id.empty() && hasMarkerLine(piece.substr(lineEnd + 1), kPaneNonShellProcessMarker)) ids.emplace(id);
  }
  return ids;
}

PresentTerminalSessionIds presentTerminalSessionIds(const std::map<std::string, TmuxAgentBinding>& bindings,
                                                    const TmuxSessionNames& liveNames,
                                                    const std::map<std::string, TmuxSessionState>& states,
                                                    const std::vector<std::string>& agentSessionIds) {
  auto listed = [&](const std::optional<std::string>& id) {
    return id && std::find(agentSessionIds.begin(), agentSessionIds.end(), *id) != agentSessionIds.end();
  };
  auto runsProgram = [&](const std::string& sessionName) {
    auto state = states.find(sessionName);
    if (state == states.end()) return false;
    auto command = trimAsciiSpace(state->second.paneCommand);
    return !command.empty() && std::find(kPlainShells.begin(), kPlainShells.end(), command) == kPlainShells.end();
  };
  auto addOnce = [](std::vector<std::string>& ids, const std::string& id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };

  std::vector<std::string> byBinding;
  std::set<std::string> claimed;
  for (const auto& [sessionName, binding] : bindings) {
    const auto& id = listed(binding.sessionId) ? binding.sessionId : binding.runtimeId;
    if (!listed(id) || !runsProgram(sessionName)) continue;
    addOnce(byBinding, *id);
    claimed.insert(sessionName);
  }

  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const auto& id : agentSessionIds) {
    auto name = agentSessionName(id);
    auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& entry) { return entry.first == name; });
    if (group == groups.end()) {
      groups.push_back({std::move(name), {id}});
    } else {
      group->second.push_back(id);
    }
  }
  PresentTerminalSessionIds result;
  for (const auto& [name, ids] : groups) {
    if (!liveNames.contains(name) || claimed.contains(name) || !runsProgram(name)) continue;
    if (ids.size() == 1) {
      addOnce(result.present, ids.front());
    } else {
      for (const auto& id : ids) addOnce(result.ambiguous, id);
    }
  }
  for (const auto& id : byBinding) addOnce(result.present, id);
  return result;
}

}  // namespace vessa
