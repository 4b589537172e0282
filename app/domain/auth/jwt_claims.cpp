#include "domain/auth/jwt_claims.h"

#include <cmath>
#include <cstdint>

#include "core/text/base64.h"

namespace vessa {

namespace {

// Seconds past this many would overflow the microsecond form of a time.
constexpr double kLargestSeconds = 9.0e12;

}  // namespace

std::optional<Json> decodeJwtClaims(std::string_view token) {
  const std::size_t first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  std::string payload(token.substr(first + 1, second - first - 1));
  if (payload.size() % 4 == 1) return std::nullopt;
  while (payload.size() % 4 != 0) payload.push_back('=');
  const auto bytes = base64UrlDecode(payload);
  if (!bytes) return std::nullopt;
  try {
    Json claims = parseJson(*bytes);
    if (!claims.is_object()) return std::nullopt;
    return claims;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<Instant> jwtOtpVerifiedAt(std::string_view token) {
  const auto claims = decodeJwtClaims(token);
  if (!claims) return std::nullopt;
  const auto amr = claims->find("amr");
  if (amr == claims->end() || !amr->is_array()) return std::nullopt;
  std::optional<double> latest;
  for (const Json& entry : *amr) {
    if (!entry.is_object()) continue;
    const auto method = entry.find("method");
    const auto timestamp = entry.find("timestamp");
    if (method == entry.end() || !method->is_string() || method->get<std::string>() != "otp") continue;
    if (timestamp == entry.end() || !timestamp->is_number()) continue;
    const double seconds = timestamp->get<double>();
    if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestSeconds) continue;
    if (!latest || seconds > *latest) latest = seconds;
  }
  if (!latest) return std::nullopt;
  return Instant::fromMillisecondsSinceEpoch(static_cast<std::int64_t>(std::llround(*latest * 1000)), true);
}

namespace {

std::optional<std::string> textClaim(std::string_view token, const char* name) {
  const auto claims = decodeJwtClaims(token);
  if (!claims) return std::nullopt;
  const auto found = claims->find(name);
  if (found == claims->end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::optional<std::string> jwtSessionId(std::string_view token) { return textClaim(token, "session_id"); }

std::optional<std::string> jwtEmail(std::string_view token) { return textClaim(token, "email"); }

}  // namespace vessa
