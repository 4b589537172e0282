/*
 * Turns an access token into the facts a channel needs: user, session, expiry and installation.
 * The token is checked first, then the session's row and its device's row. A refusal can come with
 * other fields filled in, so callers test it first.
 */
#include "backend/realtime_access.h"

#include "backend/backend.h"

namespace vessa::backend {

namespace {

std::string refusalText(CallerRefusal refusal) {
  switch (refusal) {
    case CallerRefusal::expiredToken:
      return "token expired";
    case CallerRefusal::revokedSession:
      return "session_revoked";
    case CallerRefusal::anonymous:
    case CallerRefusal::invalidToken:
      break;
  }
  return "invalid token";
}

}  // namespace

RealtimeAccess realtimeAccess(Backend& backend, std::string_view token) {
  RealtimeAccess access;
  Caller caller;
  try {
    caller = backend.callerOfToken(token);
  } catch (const CallerRefusedError& refused) {
    access.refusal = refusalText(refused.refusal());
    return access;
  }
  access.userId = caller.userId;
  access.sessionId = caller.sessionId;
  // The claim is in seconds: 1700000000 becomes 1700000000000000 microseconds.
  access.expiresAtMicros = static_cast<std::int64_t>(caller.claims["exp"].get<double>() * 1000000);
  // The LEFT JOIN keeps a session without a matching device; its device times are then null and
  // refuse nothing.
  const auto session = backend.store().selectOne(
      "SELECT s.created_at, s.installation_id, d.revoked_at, d.retired_at FROM sessions s "
      "LEFT JOIN devices d ON d.user_id = s.user_id AND d.installation_id = s.installation_id WHERE s.id = ?",
      {caller.sessionId});
  if (!session) {
    access.refusal = "session_revoked";
    return access;
  }
  access.installationId = textOf(*session, "installation_id");
  // A device revoked or removed after this session began has signed it out,
  // whatever the session row says until the sign-out arrives.
  const auto revokedAt = integerOf(*session, "revoked_at");
  // For a session created at 100, a revocation at 100 or later refuses it and one at 90 does not;
  // retirement refuses at any time.
  if (integerOf(*session, "retired_at") ||
      (revokedAt && *revokedAt >= integerOf(*session, "created_at").value_or(0))) {
    access.refusal = "session_revoked";
  }
  return access;
}

}  // namespace vessa::backend
