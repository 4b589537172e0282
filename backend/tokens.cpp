#include "backend/tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "core/base64.h"
#include "core/errors.h"

namespace vessa::backend {

namespace {

std::string hmacSha256(std::string_view key, std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
           data.size(), digest, &length) == nullptr) {
    throw std::runtime_error("HMAC failed");
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return bytes;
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
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  const auto signature = base64UrlDecode(token.substr(second + 1));
  if (!signature || !constantTimeEquals(*signature, hmacSha256(secret, token.substr(0, second)))) return std::nullopt;
  const auto header = base64UrlDecode(token.substr(0, first));
  const auto payload = base64UrlDecode(token.substr(first + 1, second - first - 1));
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

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* const kHex = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * SHA256_DIGEST_LENGTH);
  for (unsigned char byte : digest) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0x0f]);
  }
  return hex;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string randomDigits(int digits) {
  std::string code;
  while (static_cast<int>(code.size()) < digits) {
    // Bytes from 250 up are dropped so every digit is equally likely.
    const unsigned char byte = static_cast<unsigned char>(randomBytes(1)[0]);
    if (byte < 250) code.push_back(static_cast<char>('0' + byte % 10));
  }
  return code;
}

std::string randomToken() { return base64UrlEncode(randomBytes(32)); }

}  // namespace vessa::backend
