#pragma once

// What the application reads out of the backend's access tokens. The
// signature is the backend's to check; these only read the payload, and
// never throw: a malformed token gives none.

#include <optional>
#include <string>
#include <string_view>

#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

// The payload object of a three-part token.
std::optional<Json> decodeJwtClaims(std::string_view token);
// When the one-time code of the session was verified: the latest "otp"
// entry of the "amr" list, in UTC, to the millisecond.
std::optional<Instant> jwtOtpVerifiedAt(std::string_view token);
std::optional<std::string> jwtSessionId(std::string_view token);
// The signed-in user's address, as the token was issued.
std::optional<std::string> jwtEmail(std::string_view token);

}  // namespace vessa
