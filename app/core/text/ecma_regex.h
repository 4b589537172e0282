#pragma once

// Regular expressions written for the web's engines (ECMAScript syntax, not
// in Unicode mode), run over UTF-16 text so that every offset is a code
// unit, as the editor's texts count them. Each code unit is one character,
// as those engines see it without the Unicode flag: a surrogate pair is two.
// `\s` is their whitespace set (Unicode spaces included), `\d` and `\w`
// stay ASCII, `.` stops at any line terminator, and in multi-line mode `^`
// and `$` meet at line feeds, carriage returns and the two Unicode line
// separators. A pattern is compiled (with the JIT) once and may be shared
// by threads; keep one per pattern, e.g. as a function-local static.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vessa {

struct EcmaRegexOptions {
  // `^` and `$` match at every line start and end, not only the text's.
  bool multiLine = false;
  bool caseInsensitive = false;
  // Most backtracking steps one search may take before it throws
  // InvalidDataError; 0 keeps PCRE2's own (ten million).
  std::uint32_t matchLimit = 0;
};

namespace detail {
struct CompiledEcmaRegex;
}

// One match. Offsets are code units into the subject, which must outlive
// the match for `group`.
class EcmaMatch {
 public:
  std::size_t start() const { return spans_[0].first; }
  std::size_t end() const { return spans_[0].second; }
  std::size_t length() const { return end() - start(); }
  std::size_t groupCount() const { return spans_.size() - 1; }
  // Whether group `index` took part in the match (an empty match counts).
  bool took(std::size_t index) const;
  // [start, end) of a group that took part; none otherwise or past the
  // last group. Group 0 is the whole match.
  std::optional<std::pair<std::size_t, std::size_t>> span(std::size_t index) const;
  std::optional<std::u16string_view> group(std::size_t index) const;
  // ArgumentError when the pattern has no group of that name.
  std::optional<std::pair<std::size_t, std::size_t>> namedSpan(std::string_view name) const;
  std::optional<std::u16string_view> named(std::string_view name) const;

 private:
  friend class EcmaRegex;
  EcmaMatch(std::shared_ptr<const detail::CompiledEcmaRegex> regex, std::u16string_view subject,
            std::vector<std::pair<std::size_t, std::size_t>> spans)
      : regex_(std::move(regex)), subject_(subject), spans_(std::move(spans)) {}

  std::shared_ptr<const detail::CompiledEcmaRegex> regex_;
  std::u16string_view subject_;
  // A group that took no part has both ends at npos.
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

class EcmaRegex {
 public:
  // The pattern as UTF-8 (it is read as its UTF-16 code units). Throws
  // FormatError with PCRE2's message for a pattern it cannot compile.
  explicit EcmaRegex(std::string_view pattern, EcmaRegexOptions options = {});

  const std::string& pattern() const;
  std::size_t groupCount() const;

  // The first match starting at or after `from` (a global search from that
  // last index). `^` still means the text's start, not `from`.
  std::optional<EcmaMatch> search(std::u16string_view subject, std::size_t from = 0) const;
  // A match starting exactly at `at` (a sticky search), or none.
  std::optional<EcmaMatch> matchAt(std::u16string_view subject, std::size_t at) const;
  bool test(std::u16string_view subject) const { return search(subject).has_value(); }
  // Every match from left to right, none overlapping; after an empty match
  // the search goes on one code unit later.
  std::vector<EcmaMatch> findAll(std::u16string_view subject) const;

 private:
  std::optional<EcmaMatch> run(std::u16string_view subject, std::size_t from, bool anchored) const;

  std::shared_ptr<const detail::CompiledEcmaRegex> compiled_;
};

// The pattern as PCRE2 reads it with the meanings above; exposed for tests.
std::u16string translateEcmaPattern(std::u16string_view pattern, bool multiLine);

}  // namespace vessa
