/*
 * Cuts markdown source into byte ranges to be parsed one by one, and recognises a range that is a
 * single fenced code block. splitMarkdownParseUnits first walks the lines, tracking whether it is
 * inside a fence, a raw HTML block or display math, and collects possible cuts in ascending order.
 * A second loop drops cuts that would leave a unit too small, except around large fences. The
 * resulting ranges touch and cover the whole source. One line that isDefinition accepts makes the
 * source a single unit.
 */
#include "domain/markdown/parse_units.h"

#include <string>

#include "domain/markdown/table_segmentation.h"

namespace vessa {
namespace {

std::size_t indentOf(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && (line[n] == ' ' || line[n] == '\t')) ++n;
  return n;
}

bool isSpacesAndTabs(std::string_view line) { return indentOf(line) == line.size(); }

bool onlyWhitespace(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// substr clamps the length, so a text shorter than the prefix compares unequal and needs no check
// of its own.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Only `text` is folded, and only in ASCII, so the prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool isListItemStart(std::string_view line) {
  if (line.empty()) return false;
  // The space, tab or line end after the bullet matters: "- a" and a lone "-" are items,
  // "**bold**" and "---" are not.
  if (line[0] == '-' || line[0] == '*' || line[0] == '+') return line.size() == 1 || line[1] == ' ' || line[1] == '\t';
  // Counts up to ten digits so that a run of nine, the most CommonMark allows, can be told from a
  // longer one.
  std::size_t digits = 0;
  while (digits < line.size() && digits < 10 && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits == 0 || digits > 9 || digits >= line.size()) return false;
  if (line[digits] != '.' && line[digits] != ')') return false;
  return digits + 1 == line.size() || line[digits + 1] == ' ' || line[digits + 1] == '\t';
}

// "[label]:" or "[^note]:" opening a line: a definition the whole text sees.
bool isDefinition(std::string_view line) {
  // Four or more columns of spaces would make the line indented code.
  if (indentOf(line) > 3) return false;
  line.remove_prefix(indentOf(line));
  if (!startsWith(line, "[")) return false;
  const auto close = line.find("]:");
  // The label must not be empty or contain a bracket close: "[a]: u" passes, "[]: u" does not, nor
  // does "[a](b) [c]: d", where the first "]:" belongs to the later bracket.
  return close != std::string_view::npos && close > 1 && line.substr(1, close - 1).find(']') == std::string_view::npos;
}

// The end marker of a raw HTML block that may hold blank lines.
std::string_view htmlBlockEnd(std::string_view trimmed) {
  // These blocks end at a marker and not at a blank line, so blanks inside them must not produce
  // cuts. The markers are lower case because containsNoCase needs that; an empty result means no
  // such block opens here.
  if (startsWith(trimmed, "<!--")) return "-->";
  if (startsWith(trimmed, "<![CDATA[")) return "]]>";
  if (startsWith(trimmed, "<?")) return "?>";
  if (startsWithNoCase(trimmed, "<script")) return "</script>";
  if (startsWithNoCase(trimmed, "<pre")) return "</pre>";
  if (startsWithNoCase(trimmed, "<style")) return "</style>";
  if (startsWithNoCase(trimmed, "<textarea")) return "</textarea>";
  if (startsWith(trimmed, "<!") && trimmed.size() > 2 && ((trimmed[2] >= 'A' && trimmed[2] <= 'Z') || (trimmed[2] >= 'a' && trimmed[2] <= 'z')))
    return ">";
  return {};
}

bool containsNoCase(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  // Adding on the left avoids the wrap-around that an unsigned subtraction would give for a text
  // shorter than the needle.
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
    if (startsWithNoCase(text.substr(i), needle)) return true;
  }
  return false;
}

}  // namespace

std::vector<MarkdownParseUnit> splitMarkdownParseUnits(std::string_view source, std::size_t minBytes) {
  std::vector<MarkdownParseUnit> units;
  if (source.empty()) return units;
  struct Cut {
    std::size_t at = 0;
    // Made whatever the unit's size: around a large fenced block.
    bool forced = false;
  };
  std::vector<Cut> cuts;
  // Holds the opening marker while a fence is open, since the closing one is compared with it;
  // empty means outside.
  std::string fence;
  // Where the open fence began, when a cut may fall there.
  constexpr std::size_t noCut = std::string_view::npos;
  std::size_t fenceCut = noCut;
  std::string_view htmlEnd;
  bool inMath = false;
  bool afterBlank = false;
  std::size_t pos = 0;
  while (pos < source.size()) {
    std::size_t lineEnd = source.find('\n', pos);
    if (lineEnd == std::string_view::npos) lineEnd = source.size();
    std::string_view line = source.substr(pos, lineEnd - pos);
    // Inside a fence only a closing marker or a definition matters, and a
    // line opening with any other character is neither.
    if (!fence.empty() && !line.empty() && line[0] != ' ' && line[0] != '\t' && line[0] != '`' && line[0] != '~' &&
        line[0] != '[') {
      pos = lineEnd + 1;
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t indent = indentOf(line);
    const std::string_view trimmed = line.substr(indent);
    // Links in other units could not see the definition if the text were split. The test comes
    // before the fence state, so a matching line inside code also keeps the text whole.
    if (isDefinition(line)) return {{0, source.size()}};
    if (!fence.empty()) {
      const auto marker = indent <= 3 ? markdownFenceMarker(trimmed) : std::string_view{};
      // The closer needs the same character, at least the same length and nothing after it: three
      // backticks do not close a fence opened with four.
      if (marker.size() >= fence.size() && marker[0] == fence[0] && isSpacesAndTabs(trimmed.substr(marker.size()))) {
        fence.clear();
        // No cut is added while a fence is open, so the last one is still the cut at this fence's
        // start.
        if (fenceCut != noCut && lineEnd - fenceCut >= markdownLargeFenceBytes) {
          cuts.back().forced = true;
          if (lineEnd + 1 < source.size()) cuts.push_back({lineEnd + 1, true});
        }
        fenceCut = noCut;
      }
    } else if (!htmlEnd.empty()) {
      if (containsNoCase(line, htmlEnd)) htmlEnd = {};
    } else if (inMath) {
      if (trimmed.find("$$") != std::string_view::npos || trimmed.find("\\]") != std::string_view::npos) inMath = false;
    } else if (isSpacesAndTabs(line)) {
      afterBlank = true;
    } else {
      // An indented line or a list item after a blank may continue a list above it, so neither
      // starts a unit.
      const bool cutHere = (afterBlank || pos == 0) && indent == 0 && !isListItemStart(line);
      if (cutHere && pos > 0) cuts.push_back({pos, false});
      afterBlank = false;
      const auto marker = indent <= 3 ? markdownFenceMarker(trimmed) : std::string_view{};
      // A backtick fence may not have another backtick in its info string; such a line is inline
      // code in a paragraph.
      if (!marker.empty() && !(marker[0] == '`' && trimmed.substr(marker.size()).find('`') != std::string_view::npos)) {
        fence = std::string(marker);
        if (cutHere) {
          fenceCut = pos;
          // The block's own first cut; the text's start needs none.
          if (pos == 0) cuts.push_back({0, false});
        }
      } else if (indent <= 3 && !(htmlEnd = htmlBlockEnd(trimmed)).empty()) {
        // A block that opens and closes on its first line holds no blank.
        if (containsNoCase(trimmed.substr(1), htmlEnd)) htmlEnd = {};
      } else if (indent <= 3 && (startsWith(trimmed, "$$") || startsWith(trimmed, "\\["))) {
        // "$$x$$" closes on its own line and leaves inMath false; a bare "$$" sets it until a
        // later line closes it.
        const std::string_view rest = trimmed.substr(2);
        inMath = rest.find(startsWith(trimmed, "$$") ? "$$" : "\\]") == std::string_view::npos;
      }
    }
    pos = lineEnd + 1;
  }
  // A large block never closed runs to the end, a unit of its own too.
  if (!fence.empty() && fenceCut != noCut && source.size() - fenceCut >= markdownLargeFenceBytes) cuts.back().forced = true;
  std::size_t start = 0;
  for (const auto& cut : cuts) {
    // With minBytes 100 and plain cuts at 40, 130 and 150 in 300 bytes, 40 and 150 are dropped and
    // the units are 0 to 130 and 130 to 300.
    if (cut.at <= start || (cut.at - start < minBytes && !cut.forced)) continue;
    units.push_back({start, cut.at});
    start = cut.at;
  }
  // Each cut lies before the end of the source, so this last unit is not empty, though it may be
  // shorter than minBytes.
  units.push_back({start, source.size()});
  return units;
}

std::optional<WholeFencedCode> wholeFencedCode(std::string_view unit) {
  std::size_t lineEnd = unit.find('\n');
  if (lineEnd == std::string_view::npos) return std::nullopt;
  std::string_view first = unit.substr(0, lineEnd);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
  const auto marker = markdownFenceMarker(first);
  if (marker.empty()) return std::nullopt;
  std::string_view info = first.substr(marker.size());
  if (marker[0] == '`' && info.find('`') != std::string_view::npos) return std::nullopt;
  while (!info.empty() && (info.front() == ' ' || info.front() == '\t')) info.remove_prefix(1);
  while (!info.empty() && (info.back() == ' ' || info.back() == '\t')) info.remove_suffix(1);
  const std::size_t codeStart = lineEnd + 1;
  // Only a line holding the fence's character can close it: the others are
  // passed over without being cut into lines.
  for (std::size_t hit = unit.find(marker[0], codeStart); hit != std::string_view::npos;) {
    // The search starts after the first line break, so rfind finds a break and `pos` is never
    // before codeStart.
    const std::size_t pos = unit.rfind('\n', hit) + 1;
    std::size_t end = unit.find('\n', hit);
    if (end == std::string_view::npos) end = unit.size();
    std::string_view line = unit.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t indent = indentOf(line);
    const auto closing = indent <= 3 ? markdownFenceMarker(line.substr(indent)) : std::string_view{};
    if (closing.size() >= marker.size() && closing[0] == marker[0] && isSpacesAndTabs(line.substr(indent + closing.size()))) {
      // Only blank lines may follow the closing line.
      if (!onlyWhitespace(unit.substr(std::min(end + 1, unit.size())))) return std::nullopt;
      // The code keeps its final line break: a block holding the single line "a" yields "a\n".
      return WholeFencedCode{info, unit.substr(codeStart, pos - codeStart)};
    }
    // Continues on the next line, so a line with several marker characters is examined once.
    hit = end + 1 < unit.size() ? unit.find(marker[0], end + 1) : std::string_view::npos;
  }
  // A fence that is never closed takes everything after its opening line as code.
  return WholeFencedCode{info, unit.substr(std::min(codeStart, unit.size()))};
}

}  // namespace vessa
