#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vessa {

// Text from children, terminals and hosts is UTF-8 by convention only.
// Malformed input never fails: each maximal ill-formed subpart (the longest
// prefix of a sequence that could still have become valid, else one byte)
// becomes one U+FFFD.
std::string decodeUtf8Lenient(std::string_view bytes);

// Unicode lower case. Text that is not valid UTF-8 (paths from hosts) has
// only its ASCII letters lowered.
std::string lowerCaseText(std::string_view text);
// Unicode upper case, with the same fallback.
std::string upperCaseText(std::string_view text);

// Code points of valid UTF-8, as a database counts a text's characters;
// every byte that does not continue a sequence starts one.
std::size_t utf8CodePointCount(std::string_view text);

// The same over chunks: a sequence split between two chunks is held back and
// completed by the next one, so chunking never changes the text.
class Utf8StreamDecoder {
 public:
  std::string decode(std::string_view chunk);
  // Whatever incomplete sequence is still held becomes U+FFFD.
  std::string finish();

 private:
  std::string pending_;
};

}  // namespace vessa
