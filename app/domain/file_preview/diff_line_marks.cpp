#include "domain/file_preview/diff_line_marks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <ostream>
#include <vector>

#include "core/text/text_trim.h"
#include "core/text/utf16.h"

namespace vessa {
namespace {

// Lines longer than this compare by their start: enough to tell an edited
// line from a new one, and it bounds the edit distance's table.
constexpr std::size_t kSimilarityUnits = 200;
// A removed line pairs with an added one from this similarity on.
constexpr double kPairingSimilarity = 0.5;

struct HunkWindow {
  // Where the hunk header says its new side starts (1-based).
  std::int64_t start = 0;
  // The new side's text: context and added lines, in order. Views into the diff.
  std::vector<std::string_view> lines;
  // One per line; none for context.
  std::vector<std::optional<DiffLineMark>> marks;
};

bool isDigit(char ch) { return ch >= '0' && ch <= '9'; }

// The new side's start of a header "@@ -a[,b] +c...", none for any other line.
std::optional<std::int64_t> hunkNewStart(std::string_view line) {
  if (!line.starts_with("@@ -")) return std::nullopt;
  std::size_t at = 4;
  const auto skipDigits = [&] {
    const std::size_t from = at;
    while (at < line.size() && isDigit(line[at])) ++at;
    return at > from;
  };
  if (!skipDigits()) return std::nullopt;
  if (at < line.size() && line[at] == ',') {
    ++at;
    if (!skipDigits()) return std::nullopt;
  }
  if (line.substr(at, 2) != " +") return std::nullopt;
  at += 2;
  const std::size_t from = at;
  if (!skipDigits()) return std::nullopt;
  std::int64_t start = 0;
  const auto [end, error] = std::from_chars(line.data() + from, line.data() + at, start);
  (void)end;
  // A start past any file only pushes the hunk towards the file's end.
  if (error == std::errc::result_out_of_range) start = std::numeric_limits<std::int64_t>::max();
  return start;
}

// A trimmed line as the similarity reads it: its first code units.
std::u16string similarityForm(std::string_view line) {
  std::u16string units = toUtf16(trimWhiteSpace(line));
  if (units.size() > kSimilarityUnits) units.resize(kSimilarityUnits);
  return units;
}

// The Levenshtein distance of a and b (unit costs) when it is at most
// `limit`, else limit + 1. Only the band of cells within `limit` of the
// diagonal can stay under it, so only those are computed.
std::size_t boundedEditDistance(std::u16string_view a, std::u16string_view b, std::size_t limit) {
  if (a.size() < b.size()) std::swap(a, b);
  const std::size_t over = limit + 1;
  if (a.size() - b.size() > limit) return over;
  const std::size_t columns = b.size();
  std::array<std::size_t, kSimilarityUnits + 1> row{};
  for (std::size_t j = 0; j <= columns; ++j) row[j] = std::min(j, over);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    const std::size_t low = i > limit ? i - limit : 1;
    const std::size_t high = std::min(columns, i + limit);
    std::size_t diagonal = row[low - 1];
    // The cell left of the band: the first column's true value, else out of reach.
    row[low - 1] = low == 1 ? std::min(i, over) : over;
    std::size_t rowMinimum = row[low - 1];
    for (std::size_t j = low; j <= high; ++j) {
      const std::size_t up = row[j];
      const std::size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      const std::size_t value = std::min({up + 1, row[j - 1] + 1, substitution, over});
      diagonal = up;
      row[j] = value;
      rowMinimum = std::min(rowMinimum, value);
    }
    // No path through a row whose every cell is over the limit gets back under it.
    if (rowMinimum > limit) return over;
  }
  return std::min(row[columns], over);
}

// The similarity of two lines in their similarity form, exact whenever it
// could matter: when it reaches the pairing threshold and is above `toBeat`.
// Otherwise it may come out as 0.
double similarity(std::u16string_view a, std::u16string_view b, double toBeat) {
  if (a == b) return 1;
  if (a.empty() || b.empty() || toBeat >= 1) return 0;
  const std::size_t longer = std::max(a.size(), b.size());
  const std::size_t shorter = std::min(a.size(), b.size());
  if (static_cast<double>(shorter) / static_cast<double>(longer) < kPairingSimilarity) return 0;
  // A score of at least one half is a distance of at most half the longer length.
  std::size_t limit = longer / 2;
  if (toBeat >= kPairingSimilarity) {
    // One unit of slack keeps a score equal to toBeat, rounding aside, exact.
    const auto needed = static_cast<std::size_t>(static_cast<double>(longer) * (1 - toBeat)) + 1;
    limit = std::min(limit, needed);
  }
  const std::size_t distance = boundedEditDistance(a, b, limit);
  if (distance > limit) return 0;
  return 1 - static_cast<double>(distance) / static_cast<double>(longer);
}

// The unclaimed removed line most like `added` (the earliest on a tie),
// claimed when it is alike enough.
std::optional<std::size_t> claimBestMatch(std::u16string_view added, const std::vector<std::u16string>& removed,
                                          std::vector<bool>& claimed) {
  double best = -1;
  std::optional<std::size_t> bestIndex;
  for (std::size_t i = 0; i < removed.size(); ++i) {
    if (claimed[i]) continue;
    const double score = similarity(added, removed[i], best);
    if (score > best) {
      best = score;
      bestIndex = i;
    }
  }
  if (!bestIndex || best < kPairingSimilarity) return std::nullopt;
  claimed[*bestIndex] = true;
  return bestIndex;
}

// An added line that takes the place of a removed one is a modification;
// each removed line stands in for one added line at most.
std::vector<DiffLineMark> pairRunBySimilarity(const std::vector<std::string_view>& removedRun,
                                              const std::vector<std::string_view>& addedRun) {
  std::vector<std::u16string> removed;
  removed.reserve(removedRun.size());
  for (std::string_view line : removedRun) removed.push_back(similarityForm(line));
  std::vector<bool> claimed(removed.size(), false);
  std::vector<DiffLineMark> marks;
  marks.reserve(addedRun.size());
  for (std::string_view line : addedRun) {
    const bool paired = claimBestMatch(similarityForm(line), removed, claimed).has_value();
    marks.push_back(paired ? DiffLineMark::modified : DiffLineMark::added);
  }
  return marks;
}

std::vector<HunkWindow> parseHunks(std::string_view diff) {
  std::vector<HunkWindow> windows;
  std::vector<std::string_view> removedRun;
  std::vector<std::string_view> addedRun;
  const auto flushRun = [&] {
    if (!windows.empty() && !addedRun.empty()) {
      HunkWindow& window = windows.back();
      const std::vector<DiffLineMark> marks = pairRunBySimilarity(removedRun, addedRun);
      for (std::size_t k = 0; k < addedRun.size(); ++k) {
        window.lines.push_back(addedRun[k]);
        window.marks.emplace_back(marks[k]);
      }
    }
    removedRun.clear();
    addedRun.clear();
  };
  std::size_t from = 0;
  while (from <= diff.size()) {
    const std::size_t end = std::min(diff.find('\n', from), diff.size());
    const std::string_view line = diff.substr(from, end - from);
    from = end + 1;
    if (const auto start = hunkNewStart(line)) {
      flushRun();
      windows.push_back(HunkWindow{*start, {}, {}});
      continue;
    }
    // Before the first header: the file names and whatever a tool printed.
    if (windows.empty()) continue;
    // "\ No newline at end of file" belongs to the line before it.
    if (line.empty() || line.front() == '\\') continue;
    if (line.front() == '+') {
      addedRun.push_back(line.substr(1));
    } else if (line.front() == '-') {
      removedRun.push_back(line.substr(1));
    } else {
      flushRun();
      windows.back().lines.push_back(line.front() == ' ' ? line.substr(1) : line);
      windows.back().marks.emplace_back(std::nullopt);
    }
  }
  flushRun();
  std::erase_if(windows, [](const HunkWindow& window) { return window.lines.empty(); });
  return windows;
}

bool windowMatchesAt(const HunkWindow& window, std::span<const std::string> fileLines, std::size_t position) {
  for (std::size_t k = 0; k < window.lines.size(); ++k) {
    if (fileLines[position + k] != window.lines[k]) return false;
  }
  return true;
}

// The 0-based position where the window's lines stand in the file, nearest
// its stated start (the earlier of two as near). Searching outward from
// there, the first match is the answer.
std::optional<std::size_t> matchWindow(const HunkWindow& window, std::span<const std::string> fileLines) {
  if (window.lines.size() > fileLines.size()) return std::nullopt;
  const auto last = static_cast<std::int64_t>(fileLines.size() - window.lines.size());
  const std::int64_t centre = std::clamp<std::int64_t>(window.start - 1, 0, last);
  for (std::int64_t offset = 0; centre - offset >= 0 || centre + offset <= last; ++offset) {
    const std::int64_t before = centre - offset;
    if (before >= 0 && windowMatchesAt(window, fileLines, static_cast<std::size_t>(before))) {
      return static_cast<std::size_t>(before);
    }
    const std::int64_t after = centre + offset;
    if (offset > 0 && after <= last && windowMatchesAt(window, fileLines, static_cast<std::size_t>(after))) {
      return static_cast<std::size_t>(after);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view enumName(DiffLineMark mark) {
  switch (mark) {
    case DiffLineMark::added:
      return "added";
    case DiffLineMark::modified:
      return "modified";
  }
  return "added";
}

std::ostream& operator<<(std::ostream& out, DiffLineMark mark) { return out << "DiffLineMark." << enumName(mark); }

AnchoredDiffMarks anchorDiffLineMarks(std::string_view diff, std::span<const std::string> fileLines) {
  AnchoredDiffMarks anchored;
  for (const HunkWindow& window : parseHunks(diff)) {
    const auto position = matchWindow(window, fileLines);
    if (!position) continue;
    for (std::size_t k = 0; k < window.lines.size(); ++k) {
      if (!window.marks[k]) continue;
      const auto line = static_cast<std::int64_t>(*position + k + 1);
      anchored.marks.insert_or_assign(line, *window.marks[k]);
      if (!anchored.firstLine) anchored.firstLine = line;
    }
  }
  return anchored;
}

}  // namespace vessa
