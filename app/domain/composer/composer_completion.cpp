/*
 * Supports completion in a text field: finds the token before the caret, ranks file paths against
 * its query and writes the chosen text back. activeToken yields a range in UTF-16 units, which
 * applyCompletion later replaces, converting to byte offsets because the text is UTF-8.
 * filterFiles lowers query and paths, then scores them with completionMatchScore, where lower is
 * better and -1 means no match.
 */
#include "domain/composer/composer_completion.h"

#include <algorithm>
#include <optional>

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"

namespace vessa {
namespace {

constexpr std::size_t kFileLimit = 30;

bool endsWord(char c) { return c == ' ' || c == '\n' || c == '\t'; }

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A prefix scores 0, and so does an empty query. Otherwise the query must occur in order, each
// unit taken at its earliest place, and the score is 1 plus the number of breaks. "cmp" in
// "composer" takes positions 0, 2 and 3, which is one break and a score of 2.
template <class Text>
int scoreUnits(const Text& candidate, const Text& query) {
  if (candidate.size() >= query.size() && std::equal(query.begin(), query.end(), candidate.begin())) return 0;
  std::size_t taken = 0;
  int gaps = 0;
  std::optional<std::size_t> lastTaken;
  for (std::size_t i = 0; i < candidate.size() && taken < query.size(); ++i) {
    if (candidate[i] != query[taken]) continue;
    if (lastTaken && *lastTaken + 1 != i) ++gaps;
    lastTaken = i;
    ++taken;
  }
  return taken < query.size() ? -1 : 1 + gaps;
}

// Lowers into `out` without allocating for the ASCII paths a listing holds.
void lowerInto(std::string_view text, bool ascii, std::string& out) {
  if (!ascii) {
    out = lowerCaseText(text);
    return;
  }
  out.assign(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace

// For "see @src/ma" with the caret at 11 the token runs from 4 to 11 with the query "src/ma". The
// range includes the '@' but the query does not, and text after the caret stays outside both.
ActiveToken activeToken(std::string_view text, std::ptrdiff_t caret) {
  if (caret < 0 || static_cast<std::size_t>(caret) > utf16Length(text)) return {};
  const std::size_t end = utf16OffsetToByteOffset(text, static_cast<std::size_t>(caret));
  std::size_t begin = end;
  while (begin > 0 && !endsWord(text[begin - 1])) --begin;
  const std::string_view word = text.substr(begin, end - begin);
  if (word.empty()) return {};
  ActiveToken token;
  token.query = std::string(word.substr(1));
  token.start = byteOffsetToUtf16Offset(text, begin);
  token.end = static_cast<std::size_t>(caret);
  if (word.front() == '@') {
    token.kind = CompletionKind::file;
    return token;
  }
  if (word.front() != '/') return {};
  // The check for 0 keeps begin - 1 from wrapping round, which would make rfind search the whole
  // text.
  const std::size_t lineBreak = begin == 0 ? std::string_view::npos : text.rfind('\n', begin - 1);
  const std::size_t lineStart = lineBreak == std::string_view::npos ? 0 : lineBreak + 1;
  // A slash token counts only as the first thing on its line, so "a /b" offers nothing.
  if (!isBlank(text.substr(lineStart, begin - lineStart))) return {};
  token.kind = CompletionKind::slash;
  return token;
}

// Compares case as given; filterFiles lowers both sides beforehand. ASCII text has one byte per
// UTF-16 unit, so both branches score on the same scale.
int completionMatchScore(std::string_view candidate, std::string_view query) {
  if (isAscii(candidate) && isAscii(query)) return scoreUnits(candidate, query);
  return scoreUnits(toUtf16(candidate), toUtf16(query));
}

std::vector<std::string> filterFiles(const std::vector<std::string>& paths, std::string_view query) {
  if (query.empty()) {
    return {paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(std::min(paths.size(), kFileLimit))};
  }
  const std::string lowered = lowerCaseText(query);
  struct Ranked {
    int score;
    std::size_t index;
  };
  std::vector<Ranked> ranked;
  // Declared outside the loop so that its buffer is reused from path to path.
  std::string path;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool ascii = isAscii(paths[i]);
    lowerInto(paths[i], ascii, path);
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(path)
                                                             : std::string_view(path).substr(slash + 1);
    int score = completionMatchScore(name, lowered);
    // The whole path is tried only when the name fails, which lets a query such as "src/ma" match
    // across folders.
    if (score < 0) score = completionMatchScore(path, lowered);
    if (score < 0) continue;
    const std::size_t length = ascii ? paths[i].size() : utf16Length(paths[i]);
    // Longer paths rank lower by one point per 20 units: a name prefix in a path of 45 units
    // scores 0 + 2.
    ranked.push_back({score + static_cast<int>(length / 20), i});
  }
  // Equal ranks keep the listing's order.
  const auto better = [](const Ranked& a, const Ranked& b) {
    // partial_sort is not stable, so the index has to decide between equal scores.
    return a.score != b.score ? a.score < b.score : a.index < b.index;
  };
  const std::size_t kept = std::min(ranked.size(), kFileLimit);
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end(), better);
  std::vector<std::string> best;
  best.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) best.push_back(paths[ranked[i].index]);
  return best;
}

std::optional<CompletionEdit> applyCompletion(std::string_view text, const ActiveToken& token,
                                              std::string_view insert) {
  const std::size_t length = utf16Length(text);
  // The token may stem from an earlier state of the text; if the text is now too short for it, no
  // edit is made.
  if (length < token.start || length < token.end) return std::nullopt;
  const std::size_t start = utf16OffsetToByteOffset(text, token.start);
  const std::size_t end = std::max(start, utf16OffsetToByteOffset(text, token.end));
  CompletionEdit edit;
  edit.text.reserve(text.size() + insert.size() + 1);
  // The replaced range includes the trigger character, so insert must bring its own. Putting
  // "@src/a.cpp" over 4 to 7 in "see @sr" leaves the caret at 4 + 10 + 1 = 15, after the added
  // space.
  edit.text.append(text.substr(0, start)).append(insert).append(" ").append(text.substr(end));
  edit.caret = token.start + utf16Length(insert) + 1;
  return edit;
}

}  // namespace vessa
