/*
 * Recognises web addresses at a given position or as a whole string, either with a scheme or as a
 * bare domain. matchWebUrlAt turns the UTF-16 position into a byte offset, checks the character
 * before it, then tries the schemed pattern and after it the bare one. Both patterns match
 * greedily, so trimmedTailBytes cuts sentence punctuation off afterwards. Bare domains must also
 * pass the top-level domain list, while matchWholeWebUrl leaves the tail untrimmed.
 */
#include "domain/chat_links/web_link.h"

#include <algorithm>
#include <iterator>

#include "core/text/ascii_text.h"
#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "core/text/utf16.h"

namespace vessa {
namespace {

// The patterns are case-insensitive, written out as [Hh] and [A-Za-z]: in
// UTF-8 mode PCRE2's caseless flag would also let the Kelvin sign match "k"
// and the long s match "s".
constexpr RegexOptions kAsciiClasses{.unicodeProperties = false};

// \G: a match must start exactly at the position asked for.
const Regex& schemedUrlRegExp() {
  static const Regex regex(R"(\G[Hh][Tt][Tt][Pp][Ss]?://[A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=%]+)",
                           kAsciiClasses);
  return regex;
}

// Each label starts and ends with a letter or digit, and the last one before the port or path is
// letters only. A query is taken only after a slash: from "example.com?x" just the domain matches.
const Regex& bareDomainRegExp() {
  static const Regex regex(
      R"(\G(?:[A-Za-z0-9](?:[-A-Za-z0-9]*[A-Za-z0-9])?\.)+[A-Za-z]{2,24}(?::\d{1,5})?(?:/[A-Za-z0-9\-._~:/?#\[\]@!$&'()*+,;=%]*)?)",
      kAsciiClasses);
  return regex;
}

// The list keeps file names from becoming links: "notes.md" fits the pattern, but "md" is not
// listed.
constexpr std::string_view kKnownTopLevelDomains[] = {
    "com", "org",     "net",     "edu",    "gov",     "mil",    "int",       "info",     "biz",
    "io",  "co",      "me",      "dev",    "page",    "link",   "xyz",       "online",   "site",
    "tech", "store",  "shop",    "blog",   "wiki",    "cloud",  "space",     "website",  "news",
    "live", "studio", "design",  "agency", "digital", "solutions", "services", "group", "world",
    "today", "network", "company", "center", "cn",    "uk",     "de",        "jp",       "fr",
    "us",  "ca",      "au",      "ru",     "br",      "in",     "it",        "es",       "nl",
    "se",  "no",      "dk",      "fi",     "pl",      "kr",     "tw",        "hk",       "sg",
    "eu",  "ch",      "at",      "be",     "cz",      "pt",     "gr",        "il",       "nz",
    "za",  "mx",      "ar",      "cl",     "ie",      "ua",     "tr",        "th",       "vn",
    "id",  "my",      "ph"};

bool isAsciiLetterOrDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bytes of non-ASCII characters do not block, so an address may directly follow text in a script
// written without spaces.
bool isBlockedPrecedingChar(unsigned char c) {
  return isAsciiLetterOrDigit(c) || std::string_view("+-./:@_~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isDroppedTailChar(char c) { return std::string_view("?!.,:*_~;'").find(c) != std::string_view::npos; }

// Bytes of the kept prefix; only ASCII is ever dropped.
std::size_t trimmedTailBytes(std::string_view matched) {
  std::size_t kept = matched.size();
  while (kept > 0) {
    const char last = matched[kept - 1];
    if (last == ')') {
      const std::string_view prefix = matched.substr(0, kept);
      // Counted afresh over the kept prefix in each round. For "a_(b))." the dot goes first, then
      // one ')' because two close and one opens. The next ')' balances and ends the loop, leaving
      // "a_(b)".
      const auto balance = std::count(prefix.begin(), prefix.end(), '(') - std::count(prefix.begin(), prefix.end(), ')');
      if (balance >= 0) break;
      --kept;
    } else if (isDroppedTailChar(last)) {
      --kept;
    } else {
      break;
    }
  }
  return kept;
}

bool acceptBareDomain(std::string_view text) {
  // Path and port are cut off so that only host labels are checked: "example.com:8080/x" is judged
  // by "com".
  std::string_view host = text.substr(0, text.find('/'));
  host = host.substr(0, host.find(':'));
  std::size_t labels = 0;
  std::string_view last;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    last = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (last.empty()) return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (labels < 2) return false;
  return std::any_of(std::begin(kKnownTopLevelDomains), std::end(kKnownTopLevelDomains),
                     [last](std::string_view domain) { return equalsIgnoringAsciiCase(domain, last); });
}

WebUrlMatch bareDomainMatch(std::string_view text) {
  return WebUrlMatch{std::string(text), "https://" + std::string(text)};
}

// The byte offset of a UTF-16 position, or none when it is past the end or
// falls on the second half of a surrogate pair (never an ASCII character).
std::optional<std::size_t> byteOffsetOf(std::string_view text, std::size_t position) {
  const std::size_t byte = utf16OffsetToByteOffset(text, position);
  if (byte >= text.size()) return std::nullopt;
  // Converting back exposes a position inside a surrogate pair. In a text that opens with an
  // emoji, position 1 lies between its two units, and no character boundary converts back to 1.
  if (byteOffsetToUtf16Offset(text, byte) != position) return std::nullopt;
  return byte;
}

// The byte must lie within the text, which byteOffsetOf ensures. A position inside a word or after
// '@' is refused, so the domain of a mail address does not become a link.
bool couldStartAtByte(std::string_view text, std::size_t byte) {
  if (!isAsciiLetterOrDigit(static_cast<unsigned char>(text[byte]))) return false;
  return byte == 0 || !isBlockedPrecedingChar(static_cast<unsigned char>(text[byte - 1]));
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const WebUrlMatch& match) {
  return out << "WebUrlMatch(" << match.text << " -> " << match.href << ")";
}

bool couldStartWebUrl(std::string_view text, std::size_t position) {
  const std::optional<std::size_t> byte = byteOffsetOf(text, position);
  return byte && couldStartAtByte(text, *byte);
}

std::optional<WebUrlMatch> matchWebUrlAt(std::string_view text, std::size_t position) {
  const std::optional<std::size_t> byte = byteOffsetOf(text, position);
  if (!byte || !couldStartAtByte(text, *byte)) return std::nullopt;

  if (const std::optional<RegexMatch> schemed = schemedUrlRegExp().match(text, *byte)) {
    const std::string_view kept = schemed->text().substr(0, trimmedTailBytes(schemed->text()));
    // "http://" and one character is no address.
    if (kept.size() <= 8) return std::nullopt;
    return WebUrlMatch{std::string(kept), std::string(kept)};
  }
  if (const std::optional<RegexMatch> bare = bareDomainRegExp().match(text, *byte)) {
    const std::string_view kept = bare->text().substr(0, trimmedTailBytes(bare->text()));
    if (kept.empty() || !acceptBareDomain(kept)) return std::nullopt;
    return bareDomainMatch(kept);
  }
  return std::nullopt;
}

std::optional<WebUrlMatch> matchWholeWebUrl(std::string_view text) {
  const std::string_view trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) return std::nullopt;
  if (const std::optional<RegexMatch> schemed = schemedUrlRegExp().match(trimmed)) {
    // The pattern is fixed only at the start, so the end is compared here to refuse text with
    // anything after the URL.
    if (schemed->end() == trimmed.size()) {
      if (trimmed.size() <= 8) return std::nullopt;
      return WebUrlMatch{std::string(trimmed), std::string(trimmed)};
    }
  }
  const std::optional<RegexMatch> bare = bareDomainRegExp().match(trimmed);
  if (!bare || bare->end() != trimmed.size() || !acceptBareDomain(trimmed)) return std::nullopt;
  return bareDomainMatch(trimmed);
}

// The trimming works in bytes while callers count UTF-16 units. The two differ when the kept text
// holds non-ASCII characters: a kept "é" is two bytes but one unit.
std::size_t trimAutolinkTail(std::string_view matched) {
  return utf16Length(matched.substr(0, trimmedTailBytes(matched)));
}

bool isWebUrlBodyCodePoint(char32_t codePoint) {
  // Must come before the narrowing casts, which would otherwise turn U+0161 into 0x61, the letter
  // 'a'. The characters below are those of the schemed pattern.
  if (codePoint > 127) return false;
  if (isAsciiLetterOrDigit(static_cast<unsigned char>(codePoint))) return true;
  return std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(static_cast<char>(codePoint)) != std::string_view::npos;
}

}  // namespace vessa
