#include "domain/observation/agent_turn_phase.h"

#include <charconv>
#include <vector>

#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "domain/host_output/marker_output.h"
#include "domain/observation/agent_status_line.h"

namespace vessa {
namespace {

struct TurnPatterns {
  const Regex done{"^\\s*[✢✳✶✻✽·*]\\s+[A-Z][a-z]+ for (\\d+[hms].*?) · done (.+?)(?: ·.*)?$"};
  const Regex spinner{"^\\s*[✢✳✶✻✽·*]\\s+(\\S.*?)…\\s*\\(([^)]*)\\)"};
  const Regex waiting{"^\\s*[✢✳✶✻✽·*]\\s+Waiting for \\d+ background agents? to finish"};
  const Regex codexWorking{"^\\s*(?:•\\s+)?Working \\(([^)]*\\besc to interrupt[^)]*)\\)"};
  const Regex codexDone{"^\\s*─+\\s*Worked for (.+?)\\s*─+\\s*$"};
  const Regex composer{"-- INSERT --|\\? for shortcuts|⏵⏵"};
  const Regex durationToken{"(\\d+)([hms])\\b"};
  const Regex durationOnly{"^(?:\\d+[hms]\\s*)+$"};
  const Regex durationEnd{"[·•]"};
  const Regex promptLine{"^\\s*›(?: |$)"};
  const Regex codexComposer{"^\\s*› Ask Codex\\b"};
};

const TurnPatterns& patterns() {
  static const TurnPatterns compiled;
  return compiled;
}

AgentTurnState state(AgentTurnPhase phase, AgentKind agent) {
  AgentTurnState result;
  result.phase = phase;
  result.agent = agent;
  return result;
}

}  // namespace

std::optional<ChatDuration> parseTurnDuration(std::string_view text) {
  const auto end = patterns().durationEnd.match(text);
  const std::string_view head = trimWhiteSpace(end ? text.substr(0, end->start()) : text);
  if (!patterns().durationOnly.test(head)) return std::nullopt;
  std::int64_t seconds = 0;
  for (const RegexMatch& token : patterns().durationToken.findAll(head)) {
    const std::string_view digits = *token.group(1);
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || stop != digits.data() + digits.size()) return std::nullopt;
    const char unit = (*token.group(2))[0];
    seconds += value * (unit == 'h' ? 3600 : unit == 'm' ? 60 : 1);
  }
  return std::chrono::seconds(seconds);
}

std::optional<AgentTurnState> parseAgentTurnPhase(std::string_view paneText) {
  const std::string_view text = trimTrailingWhiteSpace(paneText);
  std::vector<std::string_view> lines = splitText(text, "\n");
  if (lines.size() > 40) lines.erase(lines.begin(), lines.end() - 40);

  if (const auto status = parseAgentStatusLine(paneText);
      status && status->agent != AgentKind::claude && status->agent != AgentKind::codex) {
    return std::nullopt;
  }
  const TurnPatterns& p = patterns();
  bool promptSeen = false;
  bool codexComposerSeen = false;
  bool composerSeen = false;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    promptSeen = promptSeen || p.promptLine.test(*line);
    codexComposerSeen = codexComposerSeen || p.codexComposer.test(*line);
    composerSeen = composerSeen || p.composer.test(*line);
    if (const auto found = p.done.match(*line)) {
      AgentTurnState result = state(AgentTurnPhase::idle, AgentKind::claude);
      result.elapsed = parseTurnDuration(*found->group(1));
      result.doneText = std::string(*found->group(2));
      return result;
    }
    if (const auto found = p.spinner.match(*line); found && p.durationToken.test(*found->group(2))) {
      AgentTurnState result = state(AgentTurnPhase::working, AgentKind::claude);
      result.elapsed = parseTurnDuration(*found->group(2));
      result.activity = std::string(*found->group(1));
      return result;
    }
    if (p.waiting.test(*line)) {
      AgentTurnState result = state(AgentTurnPhase::working, AgentKind::claude);
      result.activity = "Waiting for background agents";
      return result;
    }
    if (const auto found = p.codexWorking.match(*line)) {
      AgentTurnState result = state(AgentTurnPhase::working, AgentKind::codex);
      result.elapsed = parseTurnDuration(*found->group(1));
      result.activity = "Working";
      return result;
    }
    if (const auto found = p.codexDone.match(*line); found && promptSeen) {
      AgentTurnState result = state(AgentTurnPhase::idle, AgentKind::codex);
      result.elapsed = parseTurnDuration(*found->group(1));
      return result;
    }
  }
  if (codexComposerSeen) return state(AgentTurnPhase::idle, AgentKind::codex);
  if (composerSeen) return state(AgentTurnPhase::idle, AgentKind::claude);
  return std::nullopt;
}

}  // namespace vessa
