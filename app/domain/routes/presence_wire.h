#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

// The pieces every signed presence message is laid out from: a purpose text
// ended by one NUL, SSH strings (u32 big-endian byte count, then the bytes)
// and big-endian integers, with nothing between the fields.
void appendPurpose(std::string& message, std::string_view purpose);
void appendSshString(std::string& message, std::string_view text);
void appendU16(std::string& message, std::uint16_t value);
void appendU64(std::string& message, std::uint64_t value);

// The largest integer every peer's JSON number holds exactly (2^53 - 1).
inline constexpr std::int64_t kMaxWireMilliseconds = (std::int64_t{1} << 53) - 1;

// Wire times are UTC milliseconds, rounded towards the past.
std::int64_t wireMilliseconds(Instant at);

// A 64-byte signature as padded standard base64 (88 characters).
std::string presenceSignatureText(std::string_view signature);
// The 64 bytes of a signature text, only for the one canonical spelling:
// another alphabet, missing padding or another length gives none.
std::optional<std::string> parsePresenceSignatureText(std::string_view text);

// Non-empty "^[A-Za-z0-9_-]+$" that decodes to at least one byte and
// re-encodes without padding to the same text; listener epochs have it.
bool isCanonicalBase64Url(std::string_view text);
// Non-empty and at most `limitBytes` bytes of UTF-8.
bool isValidOpaque(std::string_view text, std::size_t limitBytes);

// An integer JSON number that fits in 64 signed bits; none for floats,
// other types and larger unsigned values.
std::optional<std::int64_t> wireInteger(const Json& value);
// An object with exactly these keys, no more and no fewer.
bool hasExactKeys(const Json& value, std::initializer_list<std::string_view> keys);

// A descriptor lives 600 s from its first receipt and 600 s from its
// signing, and its signer's clock may run at most 120 s ahead of ours.
bool presenceDescriptorIsExpired(Instant now, std::int64_t observedAtMs, Instant receivedAt);

}  // namespace vessa
