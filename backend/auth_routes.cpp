// The auth routes: health, e-mail codes, passwords, sessions and the user.
#include "backend/auth_core.h"
#include "backend/auth_password.h"
#include "backend/mail_outbox.h"

namespace vessa::backend {

namespace {

// Both limits are compared against rows already stored, so they hold without any counter in
// memory.
constexpr std::int64_t kSendWindowMicros = 10LL * 60 * 1000000;
constexpr int kSendsPerWindow = 5;
constexpr std::int64_t kReauthIntervalMicros = 60LL * 1000000;
// Each code takes kCodeAttemptLimit guesses, but a guesser can ask for new
// codes: an address takes four codes' worth of wrong guesses in the window,
// far beyond its owner's typing slips, and its lock holds that address only,
// so nobody's slips or guesses keep another account out. A client address
// spreading guesses over many accounts is bounded too, but not loopback:
// every client of this computer shares it.
constexpr std::string_view kSignInGuesses = "signin:";
constexpr int kSignInGuessLimit = 20;
constexpr std::string_view kSignInPeerGuesses = "signin-peer:";
constexpr int kSignInPeerGuessLimit = 100;

// An empty peer counts as loopback, and `::ffff:127.` is an IPv4 loopback address written as IPv6.
// True means that verify keeps no per-peer count for the request.
bool isLoopback(std::string_view peer) {
  return peer.empty() || peer.starts_with("127.") || peer == "::1" || peer.starts_with("::ffff:127.");
}

// A missing field and one of another type both read as empty, so callers handle the two cases in
// one place.
std::string textField(const Json& body, const char* key) {
  const auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

ApiResponse sendSignInCode(Backend& backend, const ApiRequest& request) {
  backend.requireApiKey(request);
  const Json body = request.jsonBody();
  const std::string email = normalizedEmail(textField(body, "email"));
  if (!plausibleEmail(email)) throw AuthError(400, "validation_failed", "Unable to validate email address: invalid format");
  const auto createUser = body.find("create_user");
  // Only an explicit boolean false forbids a new account; a missing field, null or the string
  // "false" still allows one.
  const bool mayCreate = createUser == body.end() || !createUser->is_boolean() || createUser->get<bool>();
  if (!mayCreate && !userIdForEmail(backend, email)) {
    throw AuthError(422, "otp_disabled", "Signups not allowed for otp");
  }
  // Counts mails queued for the address, so the sixth request within ten minutes gets 429. This
  // stands before ensureUser and issueCode because a refused request must neither create an
  // account nor retire the code the user already holds.
  const auto recent = backend.store().selectOne(
      "SELECT COUNT(*) AS sent FROM mail_outbox WHERE to_address = ? AND kind = 'signin' AND created_at > ?",
      {email, backend.clock().nowMicros() - kSendWindowMicros});
  if (recent && integerOf(*recent, "sent").value_or(0) >= kSendsPerWindow) {
    throw AuthError(429, "over_email_send_rate_limit", "Email rate limit exceeded");
  }
  const std::string userId = ensureUser(backend, email);
  const std::string code = issueCode(backend, userId, "signin", 6);
  sendMail(backend, email, "signin", "Your Vessa Link sign-in code",
           "Enter this code in Vessa Link to sign in: " + code + "\nIt expires in 10 minutes.", code);
  return ApiResponse::json(200, Json::object());
}

// Signs in by one of two proofs: a token hash that names its user itself, or an address with a
// code. Only the second goes through the guess counters.
ApiResponse verify(Backend& backend, const ApiRequest& request) {
  backend.requireApiKey(request);
  const Json body = request.jsonBody();
  const std::string type = textField(body, "type");
  // Unknown address, locked subject, wrong code and expired code all get this same answer, so the
  // reply doesn't tell them apart.
  const AuthError invalid(403, "otp_expired", "Token has expired or is invalid");
  // Type "email" serves both proofs: with a token_hash it is a magic link, without one it falls
  // through to the code check below.
  if (type == "magiclink" || (type == "email" && !textField(body, "token_hash").empty())) {
    const auto userId = consumeTokenHash(backend, textField(body, "token_hash"));
    if (!userId) throw invalid;
    return ApiResponse::json(200, createSession(backend, *userId, "otp"));
  }
  if (type != "email" && type != "signup") throw AuthError(400, "validation_failed", "Verify requires a verification type");
  const std::string email = normalizedEmail(textField(body, "email"));
  const auto userId = userIdForEmail(backend, email);
  const std::string addressSubject = std::string(kSignInGuesses) + email;
  const std::optional<std::string> peerSubject =
      isLoopback(request.peerAddress) ? std::nullopt
                                      : std::optional(std::string(kSignInPeerGuesses) + request.peerAddress);
  // The locks are read before consumeCode, so a right code sent during a lock is refused without
  // being consumed. An unknown address stops here as well and adds to no counter.
  if (!userId || guessesLocked(backend, addressSubject, kSignInGuessLimit) ||
      (peerSubject && guessesLocked(backend, *peerSubject, kSignInPeerGuessLimit))) {
    throw invalid;
  }
  // Wrong guesses must count even though the request fails: commit them on
  // their own before answering.
  const CodeCheck check = consumeCode(backend, *userId, "signin", textField(body, "token"));
  if (check != CodeCheck::accepted) {
    // Only a guess against a live code raises the counters; an expired, exhausted or absent code
    // does not. The commit below runs for all of them, since the 403 would otherwise roll back
    // whatever consumeCode wrote.
    if (check == CodeCheck::wrong) {
      countWrongGuess(backend, addressSubject);
      if (peerSubject) countWrongGuess(backend, *peerSubject);
    }
    backend.commitSoFar();
    throw invalid;
  }
  return ApiResponse::json(200, createSession(backend, *userId, "otp"));
}

// The caller, with token failures in the auth error form the clients' auth
// library reads; a bad API key keeps the gateway's form.
Caller authCaller(Backend& backend, const ApiRequest& request) {
  backend.requireApiKey(request);
  try {
    return backend.requireCaller(request);
  } catch (const CallerRefusedError& refused) {
    // revokedSession also stands for a session row that is gone or belongs to another user.
    // invalidToken leaves the switch for the throw below it, which also catches a value added to
    // the enum later.
    switch (refused.refusal()) {
      case CallerRefusal::revokedSession:
        throw AuthError(401, "session_not_found", "session_revoked");
      case CallerRefusal::anonymous:
        throw AuthError(401, "no_authorization", "This endpoint requires a Bearer token");
      case CallerRefusal::expiredToken:
        throw AuthError(401, "bad_jwt", "invalid JWT: token is expired");
      case CallerRefusal::invalidToken:
        break;
    }
    throw AuthError(401, "bad_jwt", "invalid JWT: unable to parse or verify signature");
  }
}

ApiResponse token(Backend& backend, const ApiRequest& request) {
  backend.requireApiKey(request);
  // The grant type is a request parameter, while the credentials come from the JSON body.
  const std::string grantType = request.param("grant_type").value_or("");
  const Json body = request.jsonBody();
  if (grantType == "password") {
    // The first pass may leave checkPassword through offStore, and the handler then runs again
    // from its top. Nothing above this line writes, so the repeat has no effect of its own.
    const PasswordCheck check = checkPassword(backend, textField(body, "email"), textField(body, "password"));
    if (check.outcome == PasswordCheck::Outcome::locked) {
      throw AuthError(429, "over_request_rate_limit", "Too many sign-in attempts. Try again in 10 minutes.");
    }
    if (check.outcome == PasswordCheck::Outcome::wrong) {
      throw AuthError(400, "invalid_credentials", "Invalid login credentials");
    }
    return ApiResponse::json(200, createSession(backend, check.userId, "password"));
  }
  if (grantType == "refresh_token") return ApiResponse::json(200, refreshSession(backend, textField(body, "refresh_token")));
  throw AuthError(400, "unsupported_grant_type", "unsupported_grant_type");
}

ApiResponse reauthenticate(Backend& backend, const ApiRequest& request) {
  const Caller caller = authCaller(backend, request);
  auto& store = backend.store();
  // Any reauth code row younger than a minute blocks, whether or not the code was used. After one
  // issued at 12:00:00, a request at 12:00:59 is refused and one at 12:01:00 passes, because the
  // comparison is strict.
  const auto recent = store.selectOne(
      "SELECT id FROM auth_codes WHERE user_id = ? AND purpose = 'reauth' AND created_at > ? LIMIT 1",
      {caller.userId, backend.clock().nowMicros() - kReauthIntervalMicros});
  if (recent) {
    throw AuthError(429, "over_request_rate_limit", "For security purposes, you can only request this after 60 seconds.");
  }
  // The account's address, not the token's copy of it.
  const auto user = store.selectOne("SELECT email FROM users WHERE id = ?", {caller.userId});
  if (!user) throw AuthError(401, "session_not_found", "session_revoked");
  const std::string email = *textOf(*user, "email");
  const std::string code = issueCode(backend, caller.userId, "reauth", 6);
  sendMail(backend, email, "reauth", "Your Vessa Link confirmation code",
           "Enter this code in Vessa Link to confirm the change you asked for: " + code +
               "\nIt expires in 10 minutes. If you did not ask for it, ignore this mail.",
           code);
  return ApiResponse::json(200, Json::object());
}

ApiResponse logout(Backend& backend, const ApiRequest& request) {
  const Caller caller = authCaller(backend, request);
  const std::string scope = request.param("scope").value_or("local");
  // Revoking bites at the next request, not when the access token runs out: callerOfToken reads
  // the session row each time. The "others" scope leaves the caller's own session live.
  if (scope == "local") {
    revokeSession(backend, caller.sessionId, "logout");
  } else if (scope == "global") {
    revokeUserSessions(backend, caller.userId, "logout_global");
  } else if (scope == "others") {
    revokeOtherSessions(backend, caller.userId, caller.sessionId, "logout_others");
  } else {
    throw AuthError(400, "validation_failed", "Unsupported logout scope; use local, global or others");
  }
  return ApiResponse::noContent();
}

}  // namespace

// Runs inside the Backend constructor, so a handler may rely only on the Backend passed to it at
// call time.
void registerAuthRoutes(Backend& backend) {
  // Any answer tells a starting client the backend is reachable.
  backend.addRoute("GET", "/auth/v1/health", [](Backend&, const ApiRequest&) {
    return ApiResponse::json(200, Json{{"name", "auth"}, {"description", "Vessa Link local backend"}});
  });
  backend.addRoute("POST", "/auth/v1/otp", sendSignInCode);
  backend.addRoute("POST", "/auth/v1/verify", verify);
  backend.addRoute("POST", "/auth/v1/token", token);
  backend.addRoute("GET", "/auth/v1/reauthenticate", reauthenticate);
  backend.addRoute("POST", "/auth/v1/logout", logout);
  backend.addRoute("GET", "/auth/v1/user", [](Backend& backend, const ApiRequest& request) {
    const Caller caller = authCaller(backend, request);
    return ApiResponse::json(200, userJson(backend, caller.userId));
  });
  // Seeding writes and opens its own transaction. That works here because construction comes
  // before any handleBatch, and a reader must leave it to the writer.
  if (!backend.isReader()) seedPasswordAccounts(backend);
}

}  // namespace vessa::backend
