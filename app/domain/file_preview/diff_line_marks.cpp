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

// A line as the similarity reads it: trimmed, its first code units.
std::u16string similarityForm(std::string_view line) {
  std::u16string units = toUtf16(trimWhiteSpace(line));
  if (units.size() > kSimilarityUnits) units.resize(kSimilarityUnits);
  return units;
}

std::u16string sortedUnits(std::u16string_view units) {
  std::u16string sorted(units);
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// How many units two lines have in common, counted with repeats.
std::size_t commonUnitCount(std::u16string_view sortedA, std::u16string_view sortedB) {
  std::size_t common = 0;
  auto a = sortedA.begin();
  auto b = sortedB.begin();
  while (a != sortedA.end() && b != sortedB.end()) {
    if (*a < *b) {
      ++a;
    } else if (*b < *a) {
      ++b;
    } else {
      ++common;
      ++a;
      ++b;
    }
  }
  return common;
}

// An added line in its similarity form.
struct SimilarityText {
  explicit SimilarityText(std::string_view line) : units(similarityForm(line)), sorted(sortedUnits(units)) {}
  std::u16string units;
  std::u16string sorted;
};

// A removed line in its similarity form with what the bit-parallel edit
// distance needs of it: for each unit, the positions where it stands, 64 to
// a word. Built once, compared with every added line of its run.
class SimilarityPattern {
 public:
  explicit SimilarityPattern(std::string_view line) : units_(similarityForm(line)), sorted_(sortedUnits(units_)) {
    for (std::size_t i = 0; i < units_.size(); ++i) {
      const char16_t unit = units_[i];
      Masks* masks = nullptr;
      if (unit < kDirectUnits) {
        masks = &direct_[unit];
      } else {
        auto at = std::lower_bound(others_.begin(), others_.end(), unit,
                                   [](const auto& other, char16_t wanted) { return other.first < wanted; });
        if (at == others_.end() || at->first != unit) at = others_.insert(at, {unit, Masks{}});
        masks = &at->second;
      }
      (*masks)[i / 64] |= std::uint64_t{1} << (i % 64);
    }
  }

  std::u16string_view units() const { return units_; }
  std::u16string_view sorted() const { return sorted_; }

  // The Levenshtein distance (unit costs) from the pattern to `text`, one
  // column of the table at a time as bit vectors of its vertical steps.
  std::size_t distanceTo(std::u16string_view text) const {
    const std::size_t rows = units_.size();
    if (rows == 0) return text.size();
    const std::size_t words = (rows + 63) / 64;
    const std::uint64_t lastRowBit = std::uint64_t{1} << ((rows - 1) % 64);
    Masks plusSteps;
    plusSteps.fill(~std::uint64_t{0});
    Masks minusSteps{};
    std::size_t distance = rows;
    for (const char16_t unit : text) {
      const Masks& equal = masksOf(unit);
      // The first row's step along the text is +1: the table's top row counts up.
      int carry = 1;
      for (std::size_t word = 0; word < words; ++word) {
        const std::uint64_t high = word + 1 == words ? lastRowBit : std::uint64_t{1} << 63;
        carry = advanceWord(plusSteps[word], minusSteps[word], equal[word], carry, high);
      }
      distance = static_cast<std::size_t>(static_cast<std::int64_t>(distance) + carry);
    }
    return distance;
  }

 private:
  using Masks = std::array<std::uint64_t, (kSimilarityUnits + 63) / 64>;
  static constexpr char16_t kDirectUnits = 128;

  const Masks& masksOf(char16_t unit) const {
    if (unit < kDirectUnits) return direct_[unit];
    const auto at = std::lower_bound(others_.begin(), others_.end(), unit,
                                     [](const auto& other, char16_t wanted) { return other.first < wanted; });
    return at != others_.end() && at->first == unit ? at->second : none_;
  }

  // One word of a column: updates its vertical steps from the horizontal
  // step coming in at its top and returns the one leaving at `high`.
  static int advanceWord(std::uint64_t& plus, std::uint64_t& minus, std::uint64_t equal, int carryIn,
                         std::uint64_t high) {
    const std::uint64_t crossVertical = equal | minus;
    if (carryIn < 0) equal |= 1;
    const std::uint64_t crossHorizontal = (((equal & plus) + plus) ^ plus) | equal;
    std::uint64_t plusHorizontal = minus | ~(crossHorizontal | plus);
    std::uint64_t minusHorizontal = plus & crossHorizontal;
    const int carryOut = (plusHorizontal & high) ? 1 : (minusHorizontal & high) ? -1 : 0;
    plusHorizontal <<= 1;
    minusHorizontal <<= 1;
    if (carryIn < 0) {
      minusHorizontal |= 1;
    } else if (carryIn > 0) {
      plusHorizontal |= 1;
    }
    plus = minusHorizontal | ~(crossVertical | plusHorizontal);
    minus = plusHorizontal & crossVertical;
    return carryOut;
  }

  std::u16string units_;
  std::u16string sorted_;
  // ASCII looked up directly; other units (sorted) by search.
  std::array<Masks, kDirectUnits> direct_{};
  std::vector<std::pair<char16_t, Masks>> others_;
  Masks none_{};
};

// The similarity of two lines, exact from the pairing threshold up; below
// it the answer may be 0 instead, which pairs them no differently.
double similarity(const SimilarityText& added, const SimilarityPattern& removed) {
  const std::u16string_view other = removed.units();
  if (added.units == other) return 1;
  if (added.units.empty() || other.empty()) return 0;
  const std::size_t longer = std::max(added.units.size(), other.size());
  const std::size_t shorter = std::min(added.units.size(), other.size());
  if (static_cast<double>(shorter) / static_cast<double>(longer) < kPairingSimilarity) return 0;
  // Each unit of the longer line that the other lacks takes an edit of its
  // own: past half the length the pair cannot reach the threshold.
  if (longer - commonUnitCount(added.sorted, removed.sorted()) > longer / 2) return 0;
  return 1 - static_cast<double>(removed.distanceTo(added.units)) / static_cast<double>(longer);
}

// The unclaimed removed line most like `added` (the earliest on a tie),
// claimed when it is alike enough.
std::optional<std::size_t> claimBestMatch(const SimilarityText& added, const std::vector<SimilarityPattern>& removed,
                                          std::vector<bool>& claimed) {
  double best = -1;
  std::optional<std::size_t> bestIndex;
  for (std::size_t i = 0; i < removed.size() && best < 1; ++i) {
    if (claimed[i]) continue;
    const double score = similarity(added, removed[i]);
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
  std::vector<SimilarityPattern> removed;
  removed.reserve(removedRun.size());
  for (std::string_view line : removedRun) removed.emplace_back(line);
  std::vector<bool> claimed(removed.size(), false);
  std::vector<DiffLineMark> marks;
  marks.reserve(addedRun.size());
  for (std::string_view line : addedRun) {
    const bool paired = claimBestMatch(SimilarityText(line), removed, claimed).has_value();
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
