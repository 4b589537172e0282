#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vessa {

struct RegexOptions {
  bool caseInsensitive = false;
  // ^ and $ match at every line break.
  bool multiLine = false;
  // . matches line breaks too.
  bool dotAll = false;
  // Whitespace and # comments in the pattern are ignored.
  bool extended = false;
  // \w, \d, \b and POSIX classes follow Unicode properties, not just ASCII.
  bool unicodeProperties = true;
  // Most backtracking steps one search may take before it throws
  // InvalidDataError; 0 keeps PCRE2's own (ten million). Patterns run over
  // text from outside set a tighter one, so one line cannot stall a frame.
  std::uint32_t matchLimit = 0;
};

namespace detail {
struct CompiledRegex;
}

// One match. Offsets are bytes into the subject, and the text views point
// into it: the subject must outlive the match.
class RegexMatch {
 public:
  std::size_t start() const { return spans_[0].first; }
  std::size_t end() const { return spans_[0].second; }
  std::string_view text() const { return subject_.substr(start(), end() - start()); }

  // Number of capture groups in the pattern, not counting the whole match.
  std::size_t groupCount() const { return spans_.size() - 1; }
  // Group 0 is the whole match. nullopt when the group took no part in the
  // match (as opposed to matching empty text); index past groupCount() too.
  std::optional<std::string_view> group(std::size_t index) const;
  // Byte range [start, end) of a group that took part.
  std::optional<std::pair<std::size_t, std::size_t>> groupSpan(std::size_t index) const;
  // nullopt when the group did not take part; ArgumentError when the
  // pattern has no group of that name.
  std::optional<std::string_view> namedGroup(std::string_view name) const;

 private:
  friend class Regex;
  RegexMatch(std::shared_ptr<const detail::CompiledRegex> regex, std::string_view subject,
             std::vector<std::pair<std::size_t, std::size_t>> spans)
      : regex_(std::move(regex)), subject_(subject), spans_(std::move(spans)) {}

  std::shared_ptr<const detail::CompiledRegex> regex_;
  std::string_view subject_;
  // An unset group has both ends at npos.
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

// A compiled PCRE2 pattern in UTF mode. Immutable: one Regex may be used
// from several threads at once, and copies share the compiled code.
// Subjects that are not valid UTF-8 never match. A match that exceeds
// PCRE2's backtracking limits throws InvalidDataError.
class Regex {
 public:
  // Throws FormatError with PCRE2's message and the offset of the problem.
  explicit Regex(std::string_view pattern, RegexOptions options = {});

  const std::string& pattern() const;
  std::size_t groupCount() const;

  // First match at or after startByte. ArgumentError when startByte is past
  // the end or inside a UTF-8 sequence.
  std::optional<RegexMatch> match(std::string_view subject, std::size_t startByte = 0) const;
  bool test(std::string_view subject) const;
  // Every non-overlapping match from left to right. After an empty match
  // the search goes on one whole character later.
  std::vector<RegexMatch> findAll(std::string_view subject) const;
  // Replaces every match. In the replacement "$1", "${1}" and "${name}"
  // insert a group (unset groups insert nothing) and "$$" is a dollar;
  // nothing else is special. FormatError for a reference to a group that
  // does not exist.
  std::string replaceAll(std::string_view subject, std::string_view replacement) const;

 private:
  std::shared_ptr<const detail::CompiledRegex> compiled_;
};

}  // namespace vessa
