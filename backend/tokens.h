#pragma once

// Access tokens (HS256 JWTs), secrets and one-time codes.

#include <optional>
#include <string>
#include <string_view>

#include "core/text/json.h"
#include "domain/devices/device_envelope_crypto.h"
#include "domain/devices/device_key_proof.h"

namespace vessa::backend {

std::string signJwt(const Json& claims, std::string_view secret);
// The claims when the signature is ours and the header names HS256; the
// expiry is the caller's to check.
std::optional<Json> verifyJwt(std::string_view token, std::string_view secret);

// Hashes of stored secrets and the constant-time comparison come from the
// domain's crypto helpers.
using seal_crypto::sha256Hex;
// `digits` decimal digits from the system's random source.
std::string randomDigits(int digits);
// 32 random bytes, base64url.
std::string randomToken();

}  // namespace vessa::backend
