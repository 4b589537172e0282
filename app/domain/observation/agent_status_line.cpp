/*
 * Reduces captured pane text to its last lines with text on them and tries one reader per footer
 * style until one answers. The readers share one set of patterns and the same list of views into
 * the pane text, and they copy what they find into the result, so a status outlives the text it
 * came from. An empty result from a reader passes the lines on to the next. Their order matters,
 * because some hints occur in more than one style and the loosest reader has to come last.
 */
#include "domain/observation/agent_status_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "domain/host_output/marker_output.h"

namespace vessa {
namespace {

struct FooterPatterns {
  const Regex grokTail{"ctrl\\+o transcript|\\d+K\\s*/\\s*\\d+K\\s*\\(\\d+%\\)", {.caseInsensitive = true}};
  const Regex grokHead{"^(.*?)\\s*\\(([A-Za-z]+)\\)\\s*·"};
  const Regex grokContext{"(\\d+(?:\\.\\d+)?)\\s*([KM])\\s*/\\s*(\\d+(?:\\.\\d+)?)\\s*([KM])\\s*\\(\\d+%\\)",
                          {.caseInsensitive = true}};
  const Regex claudeMode{"⏵+\\s*(bypass permissions|accept edits|plan mode|auto mode)\\s+on", {.caseInsensitive = true}};
  const Regex claudeComposer{"(-- INSERT --|\\? for shortcuts|⏵⏵)", {.caseInsensitive = true}};
  const Regex claudeHud{"^\\[(.+?) ◔ (minimal|low|medium|high|xhigh|max|ultra)\\](?:\\s|$)", {.caseInsensitive = true}};
  // Captures model, effort and directory, with room for one extra word after the effort: "m1 high
  // fast · ~/src" gives "m1", "high" and "~/src".
  const Regex codexFooter{"^\\s*(\\S+)\\s+(minimal|low|medium|high|xhigh|max|ultra)(?:\\s+\\S+)?\\s+·\\s+(\\S.*)$"};
  // Unlike its neighbours this one is case sensitive, and antigravity() relies on getting the
  // effort in lower case.
  const Regex antigravityFooter{"^(?:(accept-edits|plan)\\s*·\\s*)?([^·]+?)\\s*·\\s*(low|medium|high)$"};
  const Regex antigravityLead{"^.*?(?:\\? for shortcuts|esc to cancel)\\s*"};
};

// The patterns are compiled on the first call and shared from then on; initialisation of a local
// static is thread safe.
const FooterPatterns& patterns() {
  static const FooterPatterns compiled;
  return compiled;
}

using Lines = std::vector<std::string_view>;

// Turns "12.5" and "K" into 12500, or "1.2" and "M" into 1200000. A number that does not parse to
// its last character, or is zero, gives nothing, so a count that is present is based on a positive
// number.
std::optional<std::int64_t> scaled(std::string_view number, std::string_view unit) {
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (error != std::errc() || end != number.data() + number.size() || !(value > 0)) return std::nullopt;
  const double factor = lowerCaseAscii(unit) == "m" ? 1'000'000.0 : 1'000.0;
  return static_cast<std::int64_t>(std::llround(value * factor));
}

std::optional<AgentStatusLine> grok(const Lines& lines) {
  // Searching from the bottom picks the newest footer when older ones are still on screen.
  const auto line = std::find_if(lines.rbegin(), lines.rend(), [](auto l) { return patterns().grokTail.test(l); });
  if (line == lines.rend()) return std::nullopt;
  std::optional<std::string> mode;
  // The first segment that names a mode decides; later segments are not looked at.
  for (const std::string_view part : splitText(*line, "·")) {
    const std::string key = lowerCaseAscii(trimWhiteSpace(part));
    if (key == "always-approve") mode = "bypassPermissions";
    if (key == "plan" || key == "auto") mode = key;
    if (mode) break;
  }
  AgentStatusLine status;
  status.agent = AgentKind::grok;
  const std::string_view trimmed = trimWhiteSpace(*line);
  // "Foo 4 (High) · plan" gives model "Foo 4" and effort "high". Without the bracketed word, the
  // text before the first dot becomes the model and the effort stays empty.
  if (const auto head = patterns().grokHead.match(trimmed)) {
    status.model = std::string(trimWhiteSpace(*head->group(1)));
    status.effort = lowerCaseAscii(trimWhiteSpace(*head->group(2)));
  } else if (const std::size_t dot = trimmed.find("·"); dot != std::string_view::npos && dot > 0) {
    status.model = std::string(trimWhiteSpace(trimmed.substr(0, dot)));
  }
  if (status.model && status.model->empty()) status.model.reset();
  // The two units are read separately, so "12.5K / 1M (1%)" gives 12500 and 1000000.
  if (const auto context = patterns().grokContext.match(*line)) {
    status.contextUsedTokens = scaled(*context->group(1), *context->group(2));
    status.contextWindowTokens = scaled(*context->group(3), *context->group(4));
  }
  // A footer that names no mode counts as "default", which asks for approval like every mode
  // except the bypass one.
  status.permissionMode = mode.value_or("default");
  status.asksApproval = status.permissionMode != "bypassPermissions";
  return status;
}

std::optional<AgentStatusLine> claude(const Lines& lines) {
  std::optional<std::string> mode;
  for (auto line = lines.rbegin(); line != lines.rend() && !mode; ++line) {
    if (const auto found = patterns().claudeMode.match(*line)) {
      const std::string words = lowerCaseAscii(*found->group(1));
      mode = words == "bypass permissions" ? "bypassPermissions"
             : words == "accept edits"    ? "acceptEdits"
             : words == "plan mode"       ? "plan"
                                          : "auto";
    }
  }
  std::optional<RegexMatch> hud;
  // The bracketed model line is accepted only while a composer hint is on screen, since other pane
  // output could have the same shape.
  if (std::any_of(lines.begin(), lines.end(), [](auto l) { return patterns().claudeComposer.test(l); })) {
    for (auto line = lines.rbegin(); line != lines.rend() && !hud; ++line) {
      hud = patterns().claudeHud.match(trimWhiteSpace(*line));
    }
  }
  const bool anyArrow = std::any_of(lines.begin(), lines.end(), [](auto l) { return l.find("⏵") != l.npos; });
  // An arrow without recognised mode words means some mode is on, so the mode is then left empty
  // instead of being reported as "default".
  if (hud && !mode && !anyArrow) mode = "default";
  if (!mode && !hud) return std::nullopt;
  AgentStatusLine status;
  if (hud) {
    status.effort = lowerCaseAscii(*hud->group(2));
    status.model = std::string(trimWhiteSpace(*hud->group(1)));
  }
  status.permissionMode = mode;
  return status;
}

std::optional<AgentStatusLine> codex(const Lines& lines) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const auto found = patterns().codexFooter.match(*line);
    if (!found) continue;
    const std::string_view cwd = trimWhiteSpace(*found->group(3));
    // The third group has to look like a path. Otherwise the line is ordinary text that happens to
    // fit the pattern, and the search goes on upwards.
    if (!cwd.starts_with("~") && !cwd.starts_with("/")) continue;
    AgentStatusLine status;
    status.agent = AgentKind::codex;
    status.model = std::string(trimWhiteSpace(*found->group(1)));
    status.effort = lowerCaseAscii(*found->group(2));
    status.cwd = std::string(cwd);
    return status;
  }
  return std::nullopt;
}

std::optional<AgentStatusLine> antigravity(const Lines& lines) {
  const bool hinted = std::any_of(lines.begin(), lines.end(), [](auto l) {
    return l.find("? for shortcuts") != l.npos || l.find("esc to cancel") != l.npos;
  });
  if (!hinted) return std::nullopt;
  // Only the bottom line is parsed, though the hint may stand on any line. back() needs a
  // non-empty list, which parseAgentStatusLine ensures.
  std::string last(lines.back());
  // Drops everything up to the first hint and the blanks after it: "? for shortcuts  Foo 3 · high"
  // becomes "Foo 3 · high", which yields the model "Foo 3 (High)". The effort goes into the model
  // name and status.effort stays empty.
  if (const auto lead = patterns().antigravityLead.match(last)) last.erase(0, lead->end());
  const auto found = patterns().antigravityFooter.match(trimWhiteSpace(last));
  if (!found) return std::nullopt;
  std::string effort(*found->group(3));
  // The pattern admits just low, medium and high in lower case, so this arithmetic stays within
  // the ASCII letters.
  effort[0] = static_cast<char>(effort[0] - 'a' + 'A');
  AgentStatusLine status;
  status.agent = AgentKind::antigravity;
  status.model = std::string(trimWhiteSpace(*found->group(2))) + " (" + effort + ")";
  if (const auto mode = found->group(1)) status.permissionMode = std::string(*mode);
  return status;
}

// Accepts a composer hint with no arrow on screen. "? for shortcuts" is also an antigravity hint,
// so running this earlier would claim that agent's panes.
std::optional<AgentStatusLine> claudeDefaultFallback(const Lines& lines) {
  const bool anyArrow = std::any_of(lines.begin(), lines.end(), [](auto l) { return l.find("⏵") != l.npos; });
  if (anyArrow || !std::any_of(lines.begin(), lines.end(), [](auto l) { return patterns().claudeComposer.test(l); })) {
    return std::nullopt;
  }
  AgentStatusLine status;
  status.permissionMode = "default";
  return status;
}

}  // namespace

std::optional<AgentStatusLine> parseAgentStatusLine(std::string_view paneText) {
  Lines lines;
  for (const std::string_view line : splitText(paneText, "\n")) {
    const std::string_view trimmed = trimTrailingWhiteSpace(line);
    // Indentation is kept; readers that need a line without it trim it themselves.
    if (!trimmed.empty()) lines.push_back(trimmed);
  }
  if (lines.empty()) return std::nullopt;
  if (lines.size() > 12) lines.erase(lines.begin(), lines.end() - 12);
  for (const auto reader : {grok, claude, codex, antigravity, claudeDefaultFallback}) {
    if (auto status = reader(lines)) return status;
  }
  return std::nullopt;
}

}  // namespace vessa
