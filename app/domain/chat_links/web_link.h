#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace vessa {

// Finds web addresses in plain text: "http://" and "https://" URLs and bare
// domains under a known top-level domain. Input is UTF-8; positions and
// lengths count UTF-16 code units. Text that is not valid UTF-8 holds none.

struct WebUrlMatch {
  // The characters matched in the source.
  std::string text;
  // The text itself for a schemed URL, "https://" and the text for a bare domain.
  std::string href;
  bool operator==(const WebUrlMatch&) const = default;
};

// "WebUrlMatch(<text> -> <href>)".
std::ostream& operator<<(std::ostream& out, const WebUrlMatch& match);

// A URL starting exactly at the position, its tail punctuation trimmed.
std::optional<WebUrlMatch> matchWebUrlAt(std::string_view text, std::size_t position);

// The whole trimmed text as one URL, tail kept as it is.
std::optional<WebUrlMatch> matchWholeWebUrl(std::string_view text);

// Whether a URL may start at the position: an ASCII letter or digit that is
// not glued to a word, path or address before it.
bool couldStartWebUrl(std::string_view text, std::size_t position);

// How many leading characters of a matched URL to keep: closing punctuation
// and unbalanced closing parentheses at its end belong to the sentence.
std::size_t trimAutolinkTail(std::string_view matched);

// Whether the code point may occur inside a URL.
bool isWebUrlBodyCodePoint(char32_t codePoint);

}  // namespace vessa
