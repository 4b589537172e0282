/*
 * Compiles PCRE2 patterns and runs them over UTF-8 text, with offsets in bytes. The constructor
 * fills a CompiledRegex once, and the matches made from it share it. match, test and findAll
 * create match data per call and go through runMatch, which sorts PCRE2's result codes into match,
 * no match or exception; where offsets are wanted, spansOf copies them out. replaceAll calls
 * pcre2_substitute instead and repeats the call when the buffer or the JIT stack was too small.
 */
#include "core/text/regex.h"

#include <algorithm>

// Selects the 8-bit library, and has to be defined before pcre2.h is included.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "core/memory/c_handle.h"
#include "core/base/errors.h"

namespace vessa {
namespace detail {

struct CompiledRegex {
  std::string pattern;
  std::unique_ptr<pcre2_code, ReleaseWith<pcre2_code_free>> code;
  // Null when the pattern keeps PCRE2's default limits.
  std::unique_ptr<pcre2_match_context, ReleaseWith<pcre2_match_context_free>> context;
  std::size_t groupCount = 0;
  // Several entries may share a name when the pattern allows duplicates.
  std::vector<std::pair<std::string, std::size_t>> names;
};

}  // namespace detail

namespace {

using detail::CompiledRegex;

using MatchData = std::unique_ptr<pcre2_match_data, ReleaseWith<pcre2_match_data_free>>;

std::string errorText(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return "PCRE2 error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

// PCRE2 refuses a null subject pointer even when the length is zero.
PCRE2_SPTR subjectPointer(std::string_view text) {
  return reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : "");
}

bool isUtfError(int code) {
  // The codes are negative and count downward, so ERR1 is the upper end of the range and ERR21 the
  // lower.
  return code <= PCRE2_ERROR_UTF8_ERR1 && code >= PCRE2_ERROR_UTF8_ERR21;
}

// Tells failures of the search itself from faults in the replacement text, so that replaceAll can
// choose between InvalidDataError and FormatError.
bool isResourceError(int code) {
  return code == PCRE2_ERROR_MATCHLIMIT || code == PCRE2_ERROR_DEPTHLIMIT ||
         code == PCRE2_ERROR_HEAPLIMIT || code == PCRE2_ERROR_JIT_STACKLIMIT ||
         code == PCRE2_ERROR_NOMEMORY;
}

MatchData newMatchData(const CompiledRegex& compiled) {
  MatchData data(pcre2_match_data_create_from_pattern(compiled.code.get(), nullptr));
  if (!data) throw std::bad_alloc();
  return data;
}

// True on a match; false when there is none or the subject is not UTF-8.
bool runMatch(const CompiledRegex& compiled, std::string_view subject, std::size_t start,
              std::uint32_t options, pcre2_match_data* data) {
  int rc = pcre2_match(compiled.code.get(), subjectPointer(subject), subject.size(), start, options,
                       data, compiled.context.get());
  // The JIT's small default stack can run out where the interpreter copes.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(compiled.code.get(), subjectPointer(subject), subject.size(), start,
                     options | PCRE2_NO_JIT, data, compiled.context.get());
  }
  if (rc >= 0) return true;
  if (rc == PCRE2_ERROR_NOMATCH || isUtfError(rc)) return false;
  // In UTF mode a start inside a character is refused: offset 1 in "é" lies between its two bytes.
  if (rc == PCRE2_ERROR_BADUTFOFFSET || rc == PCRE2_ERROR_BADOFFSET) {
    throw ArgumentError("regex start offset " + std::to_string(start) +
                        " is not at a character boundary");
  }
  throw InvalidDataError("regex /" + compiled.pattern + "/ failed: " + errorText(rc));
}

std::vector<std::pair<std::size_t, std::size_t>> spansOf(const CompiledRegex& compiled,
                                                         pcre2_match_data* data) {
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  // The offsets are copied because findAll reuses the match data, and its next search overwrites
  // them.
  std::vector<std::pair<std::size_t, std::size_t>> spans(compiled.groupCount + 1);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // PCRE2_UNSET is the same all-ones value as npos.
    spans[i] = {ovector[2 * i], ovector[2 * i + 1]};
  }
  return spans;
}

// Expects the first byte of a character in valid UTF-8 and reads the length from its high bits:
// 0x61 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4.
std::size_t utf8SequenceLength(unsigned char lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

}  // namespace

std::optional<std::string_view> RegexMatch::group(std::size_t index) const {
  const auto span = groupSpan(index);
  if (!span) return std::nullopt;
  return subject_.substr(span->first, span->second - span->first);
}

std::optional<std::pair<std::size_t, std::size_t>> RegexMatch::groupSpan(std::size_t index) const {
  if (index >= spans_.size() || spans_[index].first == std::string_view::npos) return std::nullopt;
  // \K can leave a start after the end; report that as an empty group.
  const auto [start, end] = spans_[index];
  return std::pair{start, std::max(start, end)};
}

// When several groups share the name, the first entry that took part is returned. An unknown name
// throws, while a known one whose groups all stayed out gives none.
std::optional<std::string_view> RegexMatch::namedGroup(std::string_view name) const {
  bool known = false;
  for (const auto& [groupName, index] : regex_->names) {
    if (groupName != name) continue;
    known = true;
    if (auto text = group(index)) return text;
  }
  if (!known) throw ArgumentError("regex has no group named \"" + std::string(name) + "\"");
  return std::nullopt;
}

Regex::Regex(std::string_view pattern, RegexOptions options) {
  auto compiled = std::make_shared<CompiledRegex>();
  compiled->pattern = std::string(pattern);
  // \C could end a match inside a character and break every offset we hand out.
  std::uint32_t flags = PCRE2_UTF | PCRE2_NEVER_BACKSLASH_C;
  if (options.unicodeProperties) flags |= PCRE2_UCP;
  if (options.caseInsensitive) flags |= PCRE2_CASELESS;
  if (options.multiLine) flags |= PCRE2_MULTILINE;
  if (options.dotAll) flags |= PCRE2_DOTALL;
  if (options.extended) flags |= PCRE2_EXTENDED;

  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  // With PCRE2_UTF the pattern itself must be valid UTF-8; otherwise it does not compile and ends
  // in the FormatError below.
  compiled->code.reset(pcre2_compile(subjectPointer(pattern), pattern.size(), flags, &errorCode,
                                    &errorOffset, nullptr));
  if (!compiled->code) {
    throw FormatError("invalid regular expression /" + compiled->pattern + "/ at offset " +
                      std::to_string(errorOffset) + ": " + errorText(errorCode));
  }
  // Without JIT (unsupported CPU, no executable memory) the interpreter still works.
  pcre2_jit_compile(compiled->code.get(), PCRE2_JIT_COMPLETE);
  if (options.matchLimit > 0) {
    compiled->context.reset(pcre2_match_context_create(nullptr));
    if (!compiled->context) throw std::bad_alloc();
    pcre2_set_match_limit(compiled->context.get(), options.matchLimit);
  }

  std::uint32_t captureCount = 0;
  pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_CAPTURECOUNT, &captureCount);
  compiled->groupCount = captureCount;

  std::uint32_t nameCount = 0;
  std::uint32_t entrySize = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_NAMECOUNT, &nameCount);
  pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
  pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_NAMETABLE, &table);
  for (std::uint32_t i = 0; i < nameCount; ++i) {
    // Each entry: the group number in two big-endian bytes, then the name.
    const PCRE2_SPTR entry = table + static_cast<std::size_t>(i) * entrySize;
    // The bytes 1 and 44, for example, give 1 * 256 + 44, which is group 300.
    const std::size_t number = static_cast<std::size_t>(entry[0]) << 8 | entry[1];
    compiled->names.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
  }
  compiled_ = std::move(compiled);
}

const std::string& Regex::pattern() const { return compiled_->pattern; }

std::size_t Regex::groupCount() const { return compiled_->groupCount; }

std::optional<RegexMatch> Regex::match(std::string_view subject, std::size_t startByte) const {
  // A start equal to the size is allowed, since an empty match can sit at the very end.
  if (startByte > subject.size()) {
    throw ArgumentError("regex start offset " + std::to_string(startByte) + " is past the end");
  }
  MatchData data = newMatchData(*compiled_);
  if (!runMatch(*compiled_, subject, startByte, 0, data.get())) return std::nullopt;
  return RegexMatch(compiled_, subject, spansOf(*compiled_, data.get()));
}

bool Regex::test(std::string_view subject) const {
  MatchData data = newMatchData(*compiled_);
  return runMatch(*compiled_, subject, 0, 0, data.get());
}

std::vector<RegexMatch> Regex::findAll(std::string_view subject) const {
  std::vector<RegexMatch> matches;
  MatchData data = newMatchData(*compiled_);
  std::size_t start = 0;
  // The first search checks the whole subject is UTF-8; later ones need not.
  std::uint32_t options = 0;
  while (start <= subject.size() && runMatch(*compiled_, subject, start, options, data.get())) {
    // This relies on the first search having checked the text and on start staying at character
    // boundaries; without both, PCRE2's behaviour is undefined.
    options = PCRE2_NO_UTF_CHECK;
    auto spans = spansOf(*compiled_, data.get());
    // These are copies, taken before spans is moved into the match.
    const auto [matchStart, matchEnd] = spans[0];
    matches.push_back(RegexMatch(compiled_, subject, std::move(spans)));
    // Each round must move start forward, or the loop would not end. With "x*" on "aéx" (4 bytes),
    // the empty matches at 0 and 1 move start to 1 and then 3, "x" is found from 3 to 4, and a
    // last empty match at 4 ends the loop.
    if (matchEnd > matchStart && matchEnd > start) {
      start = matchEnd;
    } else {
      // An empty match: go on after the next whole character.
      const std::size_t from = std::max(start, matchEnd);
      if (from >= subject.size()) break;
      start = from + utf8SequenceLength(static_cast<unsigned char>(subject[from]));
    }
  }
  return matches;
}

// The replacement is in PCRE2's own syntax, so "$1" inserts group 1. UNSET_EMPTY makes a group
// that took no part insert nothing, where PCRE2 would otherwise report an error.
std::string Regex::replaceAll(std::string_view subject, std::string_view replacement) const {
  const std::uint32_t options =
      PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY;
  // Only a first guess. Replacing each "a" of "aaa" with 100 bytes starts with 3 + 100 + 64 = 167
  // bytes but needs 301 with the terminating zero, so a second attempt runs with that size.
  std::string output(subject.size() + replacement.size() + 64, '\0');
  std::uint32_t jit = 0;
  // At most: one retry with a bigger buffer, one without the JIT.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Set again on each attempt, because PCRE2 overwrites it with the length used or needed.
    PCRE2_SIZE outputLength = output.size();
    const int rc = pcre2_substitute(
        compiled_->code.get(), subjectPointer(subject), subject.size(), 0, options | jit, nullptr,
        compiled_->context.get(), subjectPointer(replacement), replacement.size(),
        reinterpret_cast<PCRE2_UCHAR*>(output.data()), &outputLength);
    if (rc >= 0) {
      // On success the length leaves out the terminating zero, so this cuts the buffer down to the
      // text itself.
      output.resize(outputLength);
      return output;
    }
    if (rc == PCRE2_ERROR_NOMEMORY) {
      // outputLength now holds the size needed, terminating zero included.
      output.assign(outputLength, '\0');
      continue;
    }
    // Has to come before the isResourceError test, which covers this code too. With the JIT
    // already off, the same code counts as a failure.
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT && jit == 0) {
      jit = PCRE2_NO_JIT;
      continue;
    }
    // A subject that is not UTF-8 comes back unchanged, in line with runMatch, which reports no
    // match for it.
    if (isUtfError(rc)) return std::string(subject);
    if (isResourceError(rc)) {
      throw InvalidDataError("regex /" + compiled_->pattern + "/ failed: " + errorText(rc));
    }
    throw FormatError("invalid regex replacement \"" + std::string(replacement) +
                      "\": " + errorText(rc));
  }
  throw InvalidDataError("regex /" + compiled_->pattern + "/ replacement did not settle");
}

}  // namespace vessa
