// Memory citations of Codex replies: the block a reply's text may end with,
// and the structured citation an event carries.

#include <string>
#include <string_view>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/text/regex.h"
#include "core/text/text_search.h"
#include "core/text/text_trim.h"
#include "domain/chat/codex/codex_rollout_parser_state.h"

namespace vessa::codex_parser {
namespace {

namespace tj = transcript_json;

// The text between the first opening tag and a closing tag after it.
std::optional<std::string_view> taggedSection(std::string_view text, std::string_view open, std::string_view close) {
  const auto start = findText(text, open);
  if (start == std::string_view::npos) return std::nullopt;
  const auto bodyStart = start + open.size();
  const auto end = findText(text, close, bodyStart);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(bodyStart, end - bodyStart);
}

const Regex& citationEntryRe() {
  static const Regex re(R"(^\s*(.+?):([0-9]+)(?:-([0-9]+))?\s*(?:\|\s*note\s*=\s*\[(.*)\]\s*)?$)");
  return re;
}

// One bad number spoils the whole entry: a start or end that parseDecimalInt64 refuses yields
// nullopt, as does a path that is empty once trimmed. A blank note is merely left unset.
std::optional<MemoryCitationEntry> citationEntry(std::string_view line) {
  if (isBlank(line)) return std::nullopt;
  const auto match = citationEntryRe().match(line);
  if (!match) return std::nullopt;
  MemoryCitationEntry entry;
  entry.file = std::string(trimWhiteSpace(*match->group(1)));
  const auto lineStart = parseDecimalInt64(*match->group(2));
  if (entry.file.empty() || !lineStart) return std::nullopt;
  entry.lineStart = lineStart;
  if (const auto end = match->group(3)) {
    entry.lineEnd = parseDecimalInt64(*end);
    if (!entry.lineEnd) return std::nullopt;
  }
  if (const auto note = match->group(4)) {
    const std::string_view trimmed = trimWhiteSpace(*note);
    if (!trimmed.empty()) entry.note = std::string(trimmed);
  }
  return entry;
}

}  // namespace

// Returns a citation only if it holds at least one entry or one rollout id; an entry needs a
// non-empty path, while its lines and note may be missing. Elements of the wrong shape are skipped
// one by one, but a rolloutIds value that is not a list throws.
std::optional<MemoryCitation> eventMemoryCitation(const std::optional<Element>& value) {
  const auto citation = value ? tj::asObject(*value) : std::nullopt;
  if (!citation) return std::nullopt;
  MemoryCitation result;
  if (const auto entries = tj::arrayMember(*citation, "entries")) {
    for (const Element element : *entries) {
      const auto item = tj::asObject(element);
      if (!item) continue;
      auto path = tj::payloadString(*item, "path");
      if (!path || path->empty()) continue;
      MemoryCitationEntry entry;
      entry.file = std::move(*path);
      if (const auto start = tj::member(*item, "lineStart")) entry.lineStart = tj::asIntegerPart(*start);
      if (const auto end = tj::member(*item, "lineEnd")) entry.lineEnd = tj::asIntegerPart(*end);
      entry.note = tj::payloadString(*item, "note");
      result.entries.push_back(std::move(entry));
    }
  }
  if (tj::hasValue(*citation, "rolloutIds")) {
    const auto ids = tj::arrayMember(*citation, "rolloutIds");
    if (!ids) throw InvalidDataError("memory citation rolloutIds is not a list");
    for (const Element element : *ids) {
      if (auto id = tj::payloadString(element)) result.rolloutIds.push_back(std::move(*id));
    }
  }
  if (result.entries.empty() && result.rolloutIds.empty()) return std::nullopt;
  return result;
}

}  // namespace vessa::codex_parser

namespace vessa {

// Splits a reply into its citation and the text to show. The shown text is what stands before the
// opening tag, with trailing white space trimmed; anything after the closing tag is dropped.
// Without an opening tag the text comes back unchanged, not even trimmed.
std::pair<std::optional<MemoryCitation>, std::string> extractMemoryCitation(std::string_view text) {
  static constexpr std::string_view kOpen = "<oai-mem-citation>";
  const auto open = findText(text, kOpen);
  if (open == std::string_view::npos) return {std::nullopt, std::string(text)};
  std::string_view inner = text.substr(open + kOpen.size());
  // With no closing tag findText gives npos, and substr then keeps all that follows, so a block
  // cut off at the end is still read.
  inner = inner.substr(0, findText(inner, "</oai-mem-citation>"));
  std::string visible(trimTrailingWhiteSpace(text.substr(0, open)));

  MemoryCitation citation;
  if (const auto entries = codex_parser::taggedSection(inner, "<citation_entries>", "</citation_entries>")) {
    transcript_json::forEachLine(*entries, [&](std::string_view line) {
      if (auto entry = codex_parser::citationEntry(line)) citation.entries.push_back(std::move(*entry));
    });
  }
  // Rollout ids alone make no citation here, unlike in eventMemoryCitation. The tagged block stays
  // out of the shown text even when none of its entries could be read.
  if (citation.entries.empty()) return {std::nullopt, std::move(visible)};
  if (const auto ids = codex_parser::taggedSection(inner, "<rollout_ids>", "</rollout_ids>")) {
    transcript_json::forEachLine(*ids, [&](std::string_view line) {
      const std::string_view id = trimWhiteSpace(line);
      if (!id.empty()) citation.rolloutIds.emplace_back(id);
    });
  }
  return {std::move(citation), std::move(visible)};
}

}  // namespace vessa
