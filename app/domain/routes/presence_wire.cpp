/*
 * Holds the byte layouts, text forms and checks that presence descriptors are written and read
 * with. The append functions add to the end of the caller's string, so the order of the calls is
 * the layout of the signed message. The reading functions report refusal by an empty optional or
 * false, and accept a signature or epoch in one spelling only.
 */
#include "domain/routes/presence_wire.h"

#include <algorithm>

#include "core/text/base64.h"

namespace vessa {
namespace {

constexpr std::size_t kSignatureBytes = 64;
constexpr std::int64_t kLifetimeMs = 600000;
constexpr std::int64_t kSignerAheadMs = 120000;
// Time since receipt is measured in microseconds and time since signing in milliseconds, so the
// same 600 s is needed in both units.
constexpr std::int64_t kLifetimeMicros = kLifetimeMs * 1000;

void appendBigEndian(std::string& message, std::uint64_t value, int bytes) {
  // The highest byte goes first: value 258 in 2 bytes uses shifts 8 and 0 and appends 0x01, then
  // 0x02.
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) message += static_cast<char>((value >> shift) & 0xff);
}

bool isBase64UrlCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// a - b, or none when it does not fit: such a distance is past every limit.
std::optional<std::int64_t> difference(std::int64_t a, std::int64_t b) {
  std::int64_t result = 0;
  if (__builtin_sub_overflow(a, b, &result)) return std::nullopt;
  return result;
}

}  // namespace

void appendPurpose(std::string& message, std::string_view purpose) {
  message += purpose;
  // Appended as a single character, because a "\0" literal would be read as an empty C string and
  // add nothing.
  message += '\0';
}

void appendSshString(std::string& message, std::string_view text) {
  appendBigEndian(message, text.size(), 4);
  message += text;
}

void appendU16(std::string& message, std::uint16_t value) { appendBigEndian(message, value, 2); }

void appendU64(std::string& message, std::uint64_t value) { appendBigEndian(message, value, 8); }

std::int64_t wireMilliseconds(Instant at) { return at.millisecondsSinceEpoch(); }

std::string presenceSignatureText(std::string_view signature) { return base64Encode(signature); }

std::optional<std::string> parsePresenceSignatureText(std::string_view text) {
  auto bytes = base64Decode(text);
  // Encoding again catches a second spelling of the same bytes. 64 bytes leave one byte for the
  // last group, whose second character has four unused bits that must be zero.
  if (!bytes || bytes->size() != kSignatureBytes || base64Encode(*bytes) != text) return std::nullopt;
  return bytes;
}

bool isCanonicalBase64Url(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), isBase64UrlCharacter)) return false;
  const auto bytes = base64UrlDecode(text);
  // "AB" stands for the byte 0x00 with a stray bit left over; that byte encodes as "AA", so "AB"
  // is refused.
  return bytes && !bytes->empty() && base64UrlEncode(*bytes) == text;
}

bool isValidOpaque(std::string_view text, std::size_t limitBytes) {
  return !text.empty() && text.size() <= limitBytes;
}

std::optional<std::int64_t> wireInteger(const Json& value) {
  // The unsigned case must be handled first: is_number_integer is also true for unsigned values,
  // and reading one above INT64_MAX as signed would change it.
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    if (unsignedValue > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(unsignedValue);
  }
  if (!value.is_number_integer()) return std::nullopt;
  return value.get<std::int64_t>();
}

bool hasExactKeys(const Json& value, std::initializer_list<std::string_view> keys) {
  // Equal sizes plus the presence of every listed key rule out extra keys, provided `keys` names
  // none twice.
  if (!value.is_object() || value.size() != keys.size()) return false;
  return std::all_of(keys.begin(), keys.end(), [&](std::string_view key) { return value.contains(key); });
}

bool presenceDescriptorIsExpired(Instant now, std::int64_t observedAtMs, Instant receivedAt) {
  const auto sinceReceipt = difference(now.microsecondsSinceEpoch(), receivedAt.microsecondsSinceEpoch());
  const std::int64_t nowMs = wireMilliseconds(now);
  const auto age = difference(nowMs, observedAtMs);
  const auto ahead = difference(observedAtMs, nowMs);
  // The limits differ at the edge: exactly 600 s after receipt is expired, while exactly 600 s
  // after signing is still fresh. A signer 120000 ms ahead passes and one 120001 ms ahead does
  // not. A difference that overflowed is empty and counts as expired.
  const bool fresh = sinceReceipt && *sinceReceipt < kLifetimeMicros && age && *age <= kLifetimeMs && ahead &&
                     *ahead <= kSignerAheadMs;
  return !fresh;
}

}  // namespace vessa
