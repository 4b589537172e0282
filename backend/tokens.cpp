/*
 * Signs and checks HS256 tokens, and draws random codes and tokens from the system's random
 * source. Signing and checking meet in one HMAC helper: both hash the encoded header and payload
 * joined by a dot, so a token verifies only with the secret that signed it. Checking reports each
 * rejection it makes as an empty optional, without saying which test failed.
 */
#include "backend/tokens.h"

#include <sodium.h>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "domain/devices/device_envelope_crypto.h"
#include "domain/devices/device_key_proof.h"

namespace vessa::backend {

namespace {

// Uses libsodium's multi-part calls because they take a key of any length, while the one-shot call
// expects exactly 32 bytes. The result is 32 raw bytes, not hex.
std::string hmacSha256(std::string_view key, std::string_view data) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  std::string digest(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(digest.data()));
  return digest;
}

const char* const kJwtHeader = R"({"alg":"HS256","typ":"JWT"})";

}  // namespace

std::string signJwt(const Json& claims, std::string_view secret) {
  const std::string signingInput = base64UrlEncode(kJwtHeader) + "." + base64UrlEncode(toJsonText(claims));
  return signingInput + "." + base64UrlEncode(hmacSha256(secret, signingInput));
}

std::optional<Json> verifyJwt(std::string_view token, std::string_view secret) {
  const std::size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = token.find('.', first + 1);
  // Exactly two dots are accepted: "a.b" and "a.b.c.d" are both turned away.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  const auto signature = base64UrlDecodeUnpadded(token.substr(second + 1));
  // The signature is compared before any JSON is parsed. For "aa.bb.cc" second is 5, so the hash
  // covers "aa.bb".
  if (!signature || !sameBytes(*signature, hmacSha256(secret, token.substr(0, second)))) return std::nullopt;
  const auto header = base64UrlDecodeUnpadded(token.substr(0, first));
  const auto payload = base64UrlDecodeUnpadded(token.substr(first + 1, second - first - 1));
  if (!header || !payload) return std::nullopt;
  try {
    const Json headerJson = parseJson(*header);
    if (!headerJson.is_object() || headerJson.value("alg", "") != "HS256") return std::nullopt;
    Json claims = parseJson(*payload);
    if (!claims.is_object()) return std::nullopt;
    return claims;
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

std::string randomDigits(int digits) {
  std::string code;
  while (static_cast<int>(code.size()) < digits) {
    // Bytes from 250 up are dropped so every digit is equally likely.
    const unsigned char byte = static_cast<unsigned char>(seal_crypto::randomBytes(1)[0]);
    // 237 gives '7', while 253 is drawn again; keeping it would make 0 to 5 slightly more frequent
    // than 6 to 9.
    if (byte < 250) code.push_back(static_cast<char>('0' + byte % 10));
  }
  return code;
}

std::string randomToken() { return base64UrlEncode(seal_crypto::randomBytes(32)); }

}  // namespace vessa::backend
