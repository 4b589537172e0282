/*
 * Builds the shell commands that print each CLI's help and extracts from that text the values a
 * flag accepts. parseCliAgentOptions runs parseFlagChoices once per flag, which cuts out the
 * flag's own block of help and tries three list layouts on it in turn. The parsing works on text
 * alone, and a flag or list that is not found gives an empty result rather than an error.
 */
#include "domain/chat/model_probe/cli_options_probe.h"

#include <algorithm>

#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "domain/agent_cli/agent_path_prefix.h"

namespace vessa {
namespace {

void addOnce(std::vector<std::string>& values, std::string value) {
  if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(std::move(value));
}

std::vector<std::string> withoutRepeats(std::vector<std::string> values) {
  std::vector<std::string> kept;
  for (auto& value : values) addOnce(kept, std::move(value));
  return kept;
}

// Cuts the help from the flag to the next line that begins with an option, so values of a later
// flag are not taken for this one's. flagAt must be a position inside help.
std::string_view flagBlock(std::string_view help, std::size_t flagAt) {
  static const Regex optionLine(R"(^[ \t]*(?:-[A-Za-z0-9],?[ \t]+)?--[A-Za-z0-9])", RegexOptions{.multiLine = true});
  const std::size_t lineEnd = help.find('\n', flagAt);
  if (lineEnd == std::string_view::npos) return help.substr(flagAt);
  // The search starts below the flag's own line, which would otherwise match and end the block at
  // once.
  const auto next = optionLine.match(help, lineEnd + 1);
  return help.substr(flagAt, (next ? next->start() : help.size()) - flagAt);
}

std::vector<std::string> quotedAfter(std::string_view text) {
  static const Regex quoted(R"re("([^"]*)")re");
  std::vector<std::string> values;
  for (const auto& match : quoted.findAll(text)) values.emplace_back(*match.group(1));
  return values;
}

}  // namespace

std::string claudeOptionsCommand() { return agentPathPrefix() + "claude --help 2>&1"; }

// The semicolon runs the second help even when the first command fails.
std::string codexOptionsCommand() { return agentPathPrefix() + "codex --help 2>&1; codex exec --help 2>&1"; }

std::string grokOptionsCommand() { return agentPathPrefix() + "grok --help 2>&1"; }

CliAgentOptions parseCliAgentOptions(std::string_view claudeHelp, std::string_view codexHelp,
                                     std::string_view grokHelp) {
  // Filled by position: the four lists share one type, so a changed order would still compile but
  // put values under the wrong flag.
  return CliAgentOptions{
      withoutRepeats(parseFlagChoices(claudeHelp, "--permission-mode")),
      withoutRepeats(parseFlagChoices(codexHelp, "--sandbox")),
      withoutRepeats(parseFlagChoices(codexHelp, "--ask-for-approval")),
      withoutRepeats(parseFlagChoices(grokHelp, "--permission-mode")),
  };
}

std::vector<std::string> parseFlagChoices(std::string_view help, std::string_view flag) {
  const std::size_t flagAt = help.find(flag);
  // An empty flag needs its own test, because find reports it at position 0.
  if (flag.empty() || flagAt == std::string_view::npos) return {};
  const std::string_view block = flagBlock(help, flagAt);

  if (const std::size_t choices = block.find("choices:"); choices != std::string_view::npos) {
    // The 8 skips "choices:" itself; each quoted string in the rest of the block is then taken.
    return quotedAfter(block.substr(choices + 8));
  }
  static const Regex bracketed(R"(\[possible values:\s*([^\]]+)\])", RegexOptions{.caseInsensitive = true});
  if (const auto match = bracketed.match(block)) {
    std::vector<std::string> values;
    std::string_view items = *match->group(1);
    while (!items.empty()) {
      const std::size_t comma = std::min(items.find(','), items.size());
      const std::string_view item = trimAsciiSpace(items.substr(0, comma));
      if (!item.empty()) values.emplace_back(item);
      // The last item has no comma, so the cut is capped at what is left; comma + 1 would run past
      // the end.
      items.remove_prefix(std::min(comma + 1, items.size()));
    }
    return values;
  }
  if (const std::size_t heading = block.find("Possible values:"); heading != std::string_view::npos) {
    // A value must be followed by a colon or the line's end: "- read-only: No writes" gives
    // "read-only", while "- see the manual" gives nothing.
    static const Regex valueLine(R"(^\s*-\s+([A-Za-z0-9._-]+)(?=\s*:|\s*$))", RegexOptions{.multiLine = true});
    std::vector<std::string> values;
    const std::size_t linesFrom = block.find('\n', heading);
    if (linesFrom == std::string_view::npos) return values;
    for (const auto& match : valueLine.findAll(block.substr(linesFrom + 1))) values.emplace_back(*match.group(1));
    return values;
  }
  return {};
}

std::string humanizeOptionValue(std::string_view value) {
  static const Regex camelHump("([a-z0-9])([A-Z])");
  std::string spaced = camelHump.replaceAll(value, "$1 $2");
  std::replace(spaced.begin(), spaced.end(), '-', ' ');
  std::string result;
  for (std::string_view word : splitAsciiSpace(spaced)) {
    if (!result.empty()) result += ' ';
    // Lowercasing the whole word first flattens acronyms: "useAPI" is split into "use API" and
    // ends as "Use Api".
    std::string lowered = lowerCaseAscii(word);
    if (lowered[0] >= 'a' && lowered[0] <= 'z') lowered[0] = static_cast<char>(lowered[0] - 'a' + 'A');
    result += lowered;
  }
  return result;
}

}  // namespace vessa
