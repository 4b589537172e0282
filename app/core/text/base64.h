#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessa {

// Bytes travel in std::string. Decoders are strict so that two different
// texts never decode to the same bytes: characters outside the alphabet
// (whitespace too), a bad length, misplaced '=' and set bits in the unused
// low end of the last character are all refused with nullopt.

// Standard alphabet, always padded.
std::string base64Encode(std::string_view bytes);
// Standard alphabet; padding required.
std::optional<std::string> base64Decode(std::string_view text);

// URL-safe alphabet ('-' and '_'), unpadded unless asked.
std::string base64UrlEncode(std::string_view bytes, bool pad = false);
// URL-safe alphabet, padded or not (if padded, correctly).
std::optional<std::string> base64UrlDecode(std::string_view text);
// URL-safe alphabet with no padding at all, as in JWT parts: a signed token
// must have one spelling only, or appending '=' would make a second one.
std::optional<std::string> base64UrlDecodeUnpadded(std::string_view text);

}  // namespace vessa
