/*
 * Rewrites ECMAScript regular expressions into PCRE2 syntax and runs them over UTF-16 text. The
 * constructor converts the UTF-8 pattern, passes it through translateEcmaPattern, compiles it and
 * stores the group count and names in one CompiledEcmaRegex, which the regex and its matches then
 * share as const. search, matchAt and findAll end up in run, which does the matching and copies
 * the offsets into an EcmaMatch, so later group and name lookups need no further call into PCRE2.
 */
#include "core/text/ecma_regex.h"

// Must be defined before pcre2.h is included: it makes the plain pcre2_ names mean the 16-bit
// library, whose code units have the size of char16_t.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include "core/base/errors.h"
#include "core/memory/c_handle.h"
#include "core/text/utf16.h"

namespace vessa {
namespace detail {

// A match holds a shared pointer to this, so its group names stay usable after the EcmaRegex
// itself is gone.
struct CompiledEcmaRegex {
  std::string pattern;
  std::unique_ptr<pcre2_code, ReleaseWith<pcre2_code_free>> code;
  std::unique_ptr<pcre2_match_context, ReleaseWith<pcre2_match_context_free>> context;
  std::size_t groupCount = 0;
  std::vector<std::pair<std::string, std::size_t>> names;
};

}  // namespace detail

namespace {

using detail::CompiledEcmaRegex;
using MatchData = std::unique_ptr<pcre2_match_data, ReleaseWith<pcre2_match_data_free>>;

// The members of ECMAScript's \s, as they stand inside a class.
constexpr std::u16string_view kSpaceMembers =
    u"\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";
constexpr std::u16string_view kTerminators = u"\\n\\r\\x{2028}\\x{2029}";

bool isHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// "\uHHHH" at `i` (the backslash) as PCRE2's "\x{HHHH}"; false when not
// four hex digits follow, which ECMAScript reads as a plain "u".
bool translateUnicodeEscape(std::u16string_view pattern, std::size_t& i, std::u16string& out) {
  if (i + 6 > pattern.size()) return false;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    if (!isHex(pattern[k])) return false;
  }
  out += u"\\x{";
  out += pattern.substr(i + 2, 4);
  out += u'}';
  i += 5;
  return true;
}

std::string errorText(int code) {
  PCRE2_UCHAR buffer[256];
  // The size is given in code units, not bytes; plain sizeof would claim twice the room there is.
  // A negative result means there is no usable text, so the bare number is reported.
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
  if (length < 0) return "PCRE2 error " + std::to_string(code);
  return fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(length)));
}

PCRE2_SPTR subjectPointer(std::u16string_view text) {
  static const char16_t empty = 0;
  return reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : &empty);
}

}  // namespace

// Walks the pattern once, copying what both dialects read alike and rewriting the rest. inClass
// picks the rules, since "." and "$" are plain characters inside brackets: "a.[.]" has its first
// dot rewritten and its second kept.
std::u16string translateEcmaPattern(std::u16string_view pattern, bool multiLine) {
  std::u16string out;
  out.reserve(pattern.size() + 16);
  bool inClass = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    // A backslash is taken together with the unit after it, so an escaped bracket never opens or
    // closes a class. A lone backslash at the very end is copied as it is, and PCRE2 then rejects
    // the pattern.
    if (c == u'\\' && i + 1 < pattern.size()) {
      const char16_t next = pattern[i + 1];
      if (next == u's' || next == u'S') {
        if (inClass) {
          // A negated set cannot be written inside a class; the ASCII one
          // stands in, which PCRE2 knows.
          if (next == u's') {
            out += kSpaceMembers;
          } else {
            out += u"\\S";
          }
        } else {
          // The brackets make the set a single item, so a quantifier after it, as in "\s+", covers
          // all of it.
          out += next == u's' ? u"[" : u"[^";
          out += kSpaceMembers;
          out += u']';
        }
        ++i;
        continue;
      }
      if (next == u'u') {
        // Without four hex digits ECMAScript reads a plain "u".
        if (!translateUnicodeEscape(pattern, i, out)) {
          out += u'u';
          ++i;
        }
        continue;
      }
      out += c;
      out += next;
      ++i;
      continue;
    }
    if (inClass) {
      if (c == u']') inClass = false;
      // A bracket inside a class is a plain one for ECMAScript; PCRE2 would
      // read "[:" as the start of a POSIX class.
      if (c == u'[') {
        out += u"\\[";
        continue;
      }
      out += c;
      continue;
    }
    switch (c) {
      case u'[': {
        // "[]" matches nothing and "[^]" anything; PCRE2 reads a leading
        // "]" as a member.
        if (pattern.substr(i, 2) == u"[]") {
          out += u"(?!)";
          ++i;
          continue;
        }
        if (pattern.substr(i, 3) == u"[^]") {
          out += u"[\\x{0}-\\x{FFFF}]";
          i += 2;
          continue;
        }
        inClass = true;
        out += c;
        if (i + 1 < pattern.size() && pattern[i + 1] == u'^') {
          out += u'^';
          ++i;
        }
        break;
      }
      case u'.':
        out += u"[^";
        out += kTerminators;
        out += u']';
        break;
      case u'^':
        if (multiLine) {
          // Holds where the unit before is a terminator or where there is none, which is how the
          // start of the text is covered. In "a\r\nb" that means offsets 0, 2 and 3.
          out += u"(?<![^";
          out += kTerminators;
          out += u"])";
        } else {
          out += c;
        }
        break;
      case u'$':
        if (multiLine) {
          // The same test looking ahead: in "a\r\nb" it holds at offsets 1, 2 and 4, the last
          // being the end of the text.
          out += u"(?![^";
          out += kTerminators;
          out += u"])";
        } else {
          out += c;
        }
        break;
      default:
        out += c;
    }
  }
  return out;
}

EcmaRegex::EcmaRegex(std::string_view pattern, EcmaRegexOptions options) {
  auto compiled = std::make_shared<CompiledEcmaRegex>();
  compiled->pattern = std::string(pattern);
  const std::u16string translated = translateEcmaPattern(toUtf16(pattern), options.multiLine);
  // Without PCRE2_UTF each 16-bit unit is one character, as in an engine
  // without the Unicode flag; a lone `$` is the very end, not before a last
  // line feed.
  std::uint32_t flags = PCRE2_DOLLAR_ENDONLY;
  if (options.caseInsensitive) flags |= PCRE2_CASELESS;
  int error = 0;
  PCRE2_SIZE offset = 0;
  compiled->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()), translated.size(), flags,
                                     &error, &offset, nullptr));
  // The offset in the message counts units of the translated pattern, which can be longer than the
  // one the caller wrote.
  if (!compiled->code) {
    throw FormatError("regex /" + compiled->pattern + "/ does not compile: " + errorText(error) + " at " +
                      std::to_string(offset));
  }
  pcre2_jit_compile(compiled->code.get(), PCRE2_JIT_COMPLETE);
  std::uint32_t captures = 0;
  pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_CAPTURECOUNT, &captures);
  compiled->groupCount = captures;
  std::uint32_t nameCount = 0, entrySize = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_NAMECOUNT, &nameCount);
  pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
  pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_NAMETABLE, &table);
  for (std::uint32_t n = 0; n < nameCount; ++n) {
    // In the 16-bit library an entry is one unit holding the group number, then the
    // zero-terminated name, and entrySize counts units, not bytes.
    const auto* entry = reinterpret_cast<const char16_t*>(table + static_cast<std::size_t>(n) * entrySize);
    std::u16string_view name(entry + 1);
    compiled->names.emplace_back(fromUtf16(name), static_cast<std::size_t>(entry[0]));
  }
  if (options.matchLimit != 0) {
    compiled->context.reset(pcre2_match_context_create(nullptr));
    if (!compiled->context) throw std::bad_alloc();
    pcre2_set_match_limit(compiled->context.get(), options.matchLimit);
  }
  compiled_ = std::move(compiled);
}

const std::string& EcmaRegex::pattern() const { return compiled_->pattern; }
std::size_t EcmaRegex::groupCount() const { return compiled_->groupCount; }

std::optional<EcmaMatch> EcmaRegex::run(std::u16string_view subject, std::size_t from, bool anchored) const {
  // A start past the end is no match rather than an error. A start equal to the size goes on, as
  // an empty match may sit there.
  if (from > subject.size()) return std::nullopt;
  const CompiledEcmaRegex& compiled = *compiled_;
  MatchData data(pcre2_match_data_create_from_pattern(compiled.code.get(), nullptr));
  if (!data) throw std::bad_alloc();
  const std::uint32_t flags = anchored ? PCRE2_ANCHORED : 0;
  // The whole subject is passed with an offset, not a cut-off tail, so that lookbehinds, the
  // rewritten "^" among them, can see the units before the start.
  int rc = pcre2_match(compiled.code.get(), subjectPointer(subject), subject.size(), from, flags, data.get(),
                       compiled.context.get());
  // The JIT's small default stack can run out where the interpreter copes.
  if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
    rc = pcre2_match(compiled.code.get(), subjectPointer(subject), subject.size(), from, flags | PCRE2_NO_JIT,
                     data.get(), compiled.context.get());
  }
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) throw InvalidDataError("regex /" + compiled.pattern + "/ failed: " + errorText(rc));
  const PCRE2_SIZE* vector = pcre2_get_ovector_pointer(data.get());
  // Every span begins as npos, the mark that took() checks, so groups PCRE2 does not report need
  // no further work.
  std::vector<std::pair<std::size_t, std::size_t>> spans(compiled.groupCount + 1, {std::u16string_view::npos,
                                                                                   std::u16string_view::npos});
  // A positive rc is the highest group set plus one. For "(a)|(b)" on "a" it is 2, so spans 0 and
  // 1 are read and group 2 stays at npos.
  const std::size_t set = std::min<std::size_t>(static_cast<std::size_t>(rc == 0 ? 1 : rc), spans.size());
  for (std::size_t g = 0; g < set; ++g) {
    if (vector[2 * g] == PCRE2_UNSET) continue;
    spans[g] = {vector[2 * g], vector[2 * g + 1]};
  }
  return EcmaMatch(compiled_, subject, std::move(spans));
}

std::optional<EcmaMatch> EcmaRegex::search(std::u16string_view subject, std::size_t from) const {
  return run(subject, from, false);
}

std::optional<EcmaMatch> EcmaRegex::matchAt(std::u16string_view subject, std::size_t at) const {
  return run(subject, at, true);
}

std::vector<EcmaMatch> EcmaRegex::findAll(std::u16string_view subject) const {
  std::vector<EcmaMatch> found;
  std::size_t from = 0;
  while (from <= subject.size()) {
    auto next = search(subject, from);
    if (!next) break;
    // Worked out before the match is moved into the list, because the move empties its spans. An
    // empty match at offset 3 sends the search on to 4; without that step it would be found again
    // forever.
    from = next->end() > next->start() ? next->end() : next->end() + 1;
    found.push_back(std::move(*next));
  }
  return found;
}

bool EcmaMatch::took(std::size_t index) const {
  return index < spans_.size() && spans_[index].first != std::u16string_view::npos;
}

std::optional<std::pair<std::size_t, std::size_t>> EcmaMatch::span(std::size_t index) const {
  if (!took(index)) return std::nullopt;
  return spans_[index];
}

std::optional<std::u16string_view> EcmaMatch::group(std::size_t index) const {
  auto range = span(index);
  if (!range) return std::nullopt;
  return subject_.substr(range->first, range->second - range->first);
}

std::optional<std::pair<std::size_t, std::size_t>> EcmaMatch::namedSpan(std::string_view name) const {
  bool known = false;
  // When groups share a name, the first entry that took part wins. A known name whose groups all
  // stayed out gives none instead of the error.
  for (const auto& [entry, index] : regex_->names) {
    if (entry != name) continue;
    known = true;
    if (took(index)) return spans_[index];
  }
  if (!known) throw ArgumentError("regex /" + regex_->pattern + "/ has no group named " + std::string(name));
  return std::nullopt;
}

std::optional<std::u16string_view> EcmaMatch::named(std::string_view name) const {
  auto range = namedSpan(name);
  if (!range) return std::nullopt;
  return subject_.substr(range->first, range->second - range->first);
}

}  // namespace vessa
