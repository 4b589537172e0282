/*
 * Judges captured pane text: what stands in the agent's composer, whether a resume failed, and
 * whether an agent's interface is showing. The composer tests go through activeComposerText, which
 * strips the composer of whitespace, so the text compared with it must be compacted as well;
 * pasteEchoNeedle yields its needle in that form. The interface tests look for marks on the screen
 * and leave the status line to parseAgentStatusLine. Nothing is kept between calls except the
 * compiled patterns.
 */
#include "domain/agent_control/agent_pane_tests.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/observation/agent_status_line.h"

namespace vessa {
namespace {

constexpr std::size_t kNeedleLength = 16;
constexpr std::size_t kResumeFailureTailLines = 5;

// The lines are views into the text and must not outlive it. A final newline gives one more, empty
// line, and an empty text gives one empty line.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool statusLineIs(std::string_view pane, AgentKind agent) {
  auto status = parseAgentStatusLine(pane);
  return status && status->agent == agent;
}

// The text in the composer at the bottom of the agent's interface, without
// whitespace, prompt glyph or box bars: from the last prompt line to the
// box's bottom edge or a rule (footers follow it), else to the end.
std::optional<std::string> activeComposerText(std::string_view pane) {
  static const Regex promptLine("^\\s*(?:[│┃]\\s*)?[❯›»]");
  static const Regex boxEdge("^[\\s─━╰╯└┘╭╮┌┐]*$");
  // A bar on each line of a boxed composer would split a wrapped text.
  static const Regex boxBar("^\\s*[│┃]|[│┃]\\s*$");
  auto lines = splitLines(pane);
  // Searching upward finds the composer before any prompt line of the conversation above it.
  for (std::size_t i = lines.size(); i-- > 0;) {
    auto glyph = promptLine.match(lines[i]);
    if (!glyph) continue;
    std::string composer = boxBar.replaceAll(lines[i].substr(glyph->end()), "");
    // A boxed text on two lines, "│ ❯ fix the │" and "│ bug │", becomes fixthebug. The edge
    // pattern matches a blank line too, so reading stops there.
    for (std::size_t j = i + 1; j < lines.size() && !boxEdge.test(lines[j]); ++j) {
      composer += boxBar.replaceAll(lines[j], "");
    }
    return compactWhitespace(composer);
  }
  return std::nullopt;
}

}  // namespace

std::string compactWhitespace(std::string_view text) {
  static const Regex whitespace("\\s+");
  return whitespace.replaceAll(text, "");
}

std::string pasteEchoNeedle(std::string_view text) {
  auto units = toUtf16(compactWhitespace(text));
  // Counted in UTF-16 units: "please run all the tests" compacts to 20 and leaves
  // serunallthetests.
  if (units.size() <= kNeedleLength) return fromUtf16(units);
  return fromUtf16(std::u16string_view(units).substr(units.size() - kNeedleLength));
}

bool activeComposerContains(std::string_view pane, std::string_view needle) {
  // An empty needle would be found in every composer.
  if (needle.empty()) return false;
  auto composer = activeComposerText(pane);
  return composer && contains(*composer, needle);
}

bool activeComposerHoldsText(std::string_view pane, std::string_view text) {
  const auto expected = compactWhitespace(text);
  return !expected.empty() && activeComposerText(pane) == expected;
}

bool activeComposerHoldsAnyOf(std::string_view pane, const std::vector<std::string>& texts) {
  if (texts.empty()) return false;
  const auto composer = activeComposerText(pane);
  // Without this, a blank entry in texts would match an empty composer.
  if (!composer || composer->empty()) return false;
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return compactWhitespace(text) == *composer; });
}

bool paneShowsResumeFailure(std::string_view pane) {
  std::vector<std::string_view> nonEmpty;
  for (auto line : splitLines(pane)) {
    auto trimmed = trimWhiteSpace(line);
    if (!trimmed.empty()) nonEmpty.push_back(trimmed);
  }
  // With 8 non-empty lines the tail starts at index 3, so an error further up is not counted.
  auto first = nonEmpty.size() > kResumeFailureTailLines ? nonEmpty.size() - kResumeFailureTailLines : 0;
  std::string tail;
  for (auto i = first; i < nonEmpty.size(); ++i) {
    if (nonEmpty[i].starts_with("Error:")) return true;
    if (i > first) tail += '\n';
    tail += nonEmpty[i];
  }
  if (contains(tail, "No saved session") || contains(tail, "command not found") ||
      contains(tail, "running as a background agent")) {
    return true;
  }
  // A narrow pane may break a message across lines; without whitespace, "Failed to resume" and
  // "session" on two lines still match.
  auto compact = compactWhitespace(tail);
  return contains(compact, "Failedtoresumesession") || contains(compact, "alreadyhasanactivewriter");
}

bool looksLikeGrokTui(std::string_view pane) {
  if (contains(pane, "Grok Build")) {
    for (std::string_view hint : {"Type a message...", "/help for commands", "Permission mode:", "Help improve Grok"}) {
      if (contains(pane, hint)) return true;
    }
  }
  if (contains(pane, "Ctrl+x:shortcuts")) return true;
  static const Regex grokModel("Grok \\S+ \\((low|medium|high|xhigh)\\)");
  if (contains(pane, "❯") && grokModel.test(pane)) return true;
  if (contains(pane, "minimal · /help") && contains(pane, "❯")) return true;
  return statusLineIs(pane, AgentKind::grok);
}

bool looksLikeAgentTui(std::string_view pane, AgentKind agent) {
  // Grok is judged by its own marks first, as a single box or prompt glyph is enough for the other
  // agents.
  if (agent == AgentKind::grok) return looksLikeGrokTui(pane);
  for (std::string_view glyph : {"│", "╭", "╰", "▌", "❯"}) {
    if (contains(pane, glyph)) return true;
  }
  if (contains(pane, "Claude Code") && contains(pane, "›")) return true;
  if (contains(pane, "›") || contains(pane, "»")) {
    if (statusLineIs(pane, AgentKind::codex)) return true;
    // Matches a footer such as "gpt-5 · ~/src"; multiLine lets a bare ~ count at the end of each
    // line.
    static const Regex codexFooter(" · (~(/|\\s|$)|/)", RegexOptions{.multiLine = true});
    return contains(pane, "gpt-") && codexFooter.test(pane);
  }
  return false;
}

}  // namespace vessa
