#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vessa {

// The narration tag inside the signature of a thinking item: base64
// (standard or URL-safe, padding optional) of a protocol-buffer message,
// field 2 -> field 1 -> field 8, strict UTF-8. None on any decoding failure.
std::optional<std::string> claudeSignatureTag(std::string_view signature);

// The bytes of the first length-delimited `field` in a protocol-buffer
// message; with allowTruncatedValue a value cut short by the end of the data
// yields what remains.
std::optional<std::span<const unsigned char>> lengthDelimitedField(std::span<const unsigned char> bytes, int field,
                                                                    bool allowTruncatedValue = false);

}  // namespace vessa
