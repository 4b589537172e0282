/*
 * Pins how web addresses are recognised in chat text, both at a given position and as a whole
 * string. A match carries the text as written and the target to open, which differ when the scheme
 * is missing. The tests go from the full matcher to the checks it can be broken into: where a URL
 * may start, how much of its tail is kept and which characters it may hold. Positions and lengths
 * count UTF-16 units, although the strings are UTF-8.
 */
#include "domain/chat_links/web_link.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

namespace vessa {
namespace {

WebUrlMatch schemed(std::string text) { return WebUrlMatch{text, text}; }
WebUrlMatch bare(std::string text) { return WebUrlMatch{text, "https://" + text}; }

struct AtCase {
  const char* name;
  std::string text;
  std::size_t position;
  std::optional<WebUrlMatch> match;
};

TEST(WebLinkTest, url_at_a_position_is_found_with_its_tail_trimmed) {
  const AtCase cases[] = {
      {"full stop after a URL", "see https://example.com/a.", 4, schemed("https://example.com/a")},
      {"parenthesised path part kept", "https://en.wikipedia.org/wiki/Foo_(bar)", 0,
       schemed("https://en.wikipedia.org/wiki/Foo_(bar)")},
      {"unbalanced closing parenthesis dropped", "(https://en.wikipedia.org/wiki/Foo_(bar))", 1,
       schemed("https://en.wikipedia.org/wiki/Foo_(bar)")},
      {"URL in parentheses", "(https://example.com)", 1, schemed("https://example.com")},
      {"question mark and quote dropped", "'https://example.com/?'", 1, schemed("https://example.com/")},
      {"scheme in capitals", "HTTPS://EXAMPLE.COM", 0, schemed("HTTPS://EXAMPLE.COM")},
      {"one-character host is too short", "http://a", 0, std::nullopt},
      {"two-character host is long enough", "http://ab", 0, schemed("http://ab")},
      {"too short after trimming, bare domain not tried", "http://a.", 0, std::nullopt},
      {"bare domain with path", "visit example.com/docs, then", 6, bare("example.com/docs")},
      {"bare domain with port", "api.example.io:8443/v1?q=1", 0, bare("api.example.io:8443/v1?q=1")},
      {"top-level domain in capitals", "Example.COM", 0, bare("Example.COM")},
      {"file name is not a domain", "main.dart", 0, std::nullopt},
      {"text file is not a domain", "notes.txt", 0, std::nullopt},
      {"unknown last label", "sub.example.dart", 0, std::nullopt},
      {"two dots in a row", "example..com", 0, std::nullopt},
      {"no dot", "localhost:8080", 0, std::nullopt},
      {"numeric address", "1.2.3.4", 0, std::nullopt},
      {"Kelvin sign is no letter k", "ex\u212Ample.com", 0, std::nullopt},
      {"after the at sign of an address", "user@example.com", 5, std::nullopt},
      {"start of an address", "user@example.com", 0, std::nullopt},
      {"glued to a letter", "xexample.com", 1, std::nullopt},
      {"glued to a slash", "a/example.com", 2, std::nullopt},
      {"not at the start of the URL", "see https://example.com", 5, std::nullopt},
      {"past the end", "example.com", 11, std::nullopt},
      {"after a two-byte character", "Ärger: example.com", 7, bare("example.com")},
      {"after a surrogate pair", "😀 https://example.com", 3, schemed("https://example.com")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchWebUrlAt(c.text, c.position), c.match) << c.name;
  }
}

TEST(WebLinkTest, url_may_start_at_an_ascii_alphanumeric_not_glued_to_what_precedes) {
  // A non-ASCII letter or an emoji before the start does not block it, but an ASCII hyphen,
  // underscore, tilde, plus, colon or at sign does. In "😀a" position 2 is the letter, while
  // position 1 falls inside the surrogate pair and gives false. A position at the end of the text
  // gives false as well.
  const struct {
    std::string text;
    std::size_t position;
    bool start;
  } cases[] = {
      {"a", 0, true},   {" a", 1, true},   {"(a", 1, true},  {"\"a", 1, true}, {"éa", 1, true},
      {"😀a", 2, true}, {"a", 1, false},   {" a", 0, false}, {"-a", 1, false}, {"_a", 1, false},
      {"~a", 1, false}, {"+a", 1, false},  {":a", 1, false}, {"@a", 1, false}, {"😀a", 1, false},
      {"é", 0, false},  {"", 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(couldStartWebUrl(c.text, c.position), c.start) << '"' << c.text << "\" at " << c.position;
  }
}

TEST(WebLinkTest, autolink_tail_drops_closing_punctuation_and_unbalanced_parentheses) {
  // The number is the length kept. Trimming goes on until nothing more can go: "a)." first loses
  // its full stop and then the unmatched parenthesis, leaving 1. "a(b)c)" has one opening and two
  // closing parentheses, so the last is dropped and 5 remain. "é/x." keeps 3 because é is one
  // unit, though two bytes.
  const std::pair<std::string, std::size_t> cases[] = {
      {"abc", 3},    {"abc.", 3},   {"abc?!.,:*_~;'", 3}, {"a(b)", 4}, {"a(b))", 4}, {"a)", 1},
      {")", 0},      {"...", 0},    {"", 0},              {"a).", 1},  {"a_(b)_", 5}, {"a(b)c)", 5},
      {"é/x.", 3},   {"😀.", 2},
  };
  for (const auto& [matched, kept] : cases) EXPECT_EQ(trimAutolinkTail(matched), kept) << matched;
}

TEST(WebLinkTest, whole_text_is_one_url_without_tail_trimming) {
  const std::pair<std::string, std::optional<WebUrlMatch>> cases[] = {
      {"  https://example.com/a.  ", schemed("https://example.com/a.")},
      {"https://example.com/(x", schemed("https://example.com/(x")},
      {"http://a", std::nullopt},
      {"example.com", bare("example.com")},
      {"example.com/a?b=c", bare("example.com/a?b=c")},
      {"example.com extra", std::nullopt},
      {"notes.txt", std::nullopt},
      {"https://exa mple.com", std::nullopt},
      {"see example.com", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, match] : cases) EXPECT_EQ(matchWholeWebUrl(text), match) << '"' << text << '"';
}

TEST(WebLinkTest, url_body_is_the_ascii_uri_characters) {
  for (const char32_t codePoint : {U'a', U'Z', U'7', U'-', U'.', U'_', U'~', U':', U'/', U'?', U'#', U'[', U']', U'@',
                                   U'!', U'$', U'&', U'\'', U'(', U')', U'*', U'+', U',', U';', U'=', U'%'}) {
    EXPECT_TRUE(isWebUrlBodyCodePoint(codePoint)) << static_cast<std::uint32_t>(codePoint);
  }
  // The double quote and angle brackets are refused, so a URL ends where they enclose it; the
  // single quote and parentheses are body characters, and the tail trimming has to deal with them.
  for (const char32_t codePoint : {U' ', U'"', U'<', U'>', U'`', U'^', U'{', U'}', U'|', U'\\', U'\0', U'\u00e9',
                                   U'\u0130', U'\U0001F600'}) {
    EXPECT_FALSE(isWebUrlBodyCodePoint(codePoint)) << static_cast<std::uint32_t>(codePoint);
  }
}

TEST(WebLinkTest, match_prints_its_text_and_target) {
  std::ostringstream out;
  // GoogleTest prints values through this operator, so a failed comparison in the tests above
  // shows both text and target.
  out << bare("example.com");
  EXPECT_EQ(out.str(), "WebUrlMatch(example.com -> https://example.com)");
}

}  // namespace
}  // namespace vessa
