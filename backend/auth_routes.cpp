// The auth routes: health, e-mail codes, sessions and the user.
#include "backend/auth_core.h"
#include "backend/mail_outbox.h"

namespace vessa::backend {

namespace {

constexpr std::int64_t kSendWindowMicros = 10LL * 60 * 1000000;
constexpr int kSendsPerWindow = 5;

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
  const bool mayCreate = createUser == body.end() || !createUser->is_boolean() || createUser->get<bool>();
  if (!mayCreate && !userIdForEmail(backend, email)) {
    throw AuthError(422, "otp_disabled", "Signups not allowed for otp");
  }
  const auto recent = backend.store().selectOne(
      "SELECT COUNT(*) AS sent FROM mail_outbox WHERE to_address = ? AND kind = 'signin' AND created_at > ?",
      {email, backend.clock().nowMicros() - kSendWindowMicros});
  if (recent && integerOf(*recent, "sent").value_or(0) >= kSendsPerWindow) {
    throw AuthError(429, "over_email_send_rate_limit", "Email rate limit exceeded");
  }
  const std::string userId = ensureUser(backend, email);
  const std::string code = issueCode(backend, userId, "signin", 6);
  sendMail(backend, email, "signin", "Your Vessa Link sign-in code: " + code,
           "Enter this code in Vessa Link to sign in: " + code + "\nIt expires in 10 minutes.");
  return ApiResponse::json(200, Json::object());
}

ApiResponse verify(Backend& backend, const ApiRequest& request) {
  backend.requireApiKey(request);
  const Json body = request.jsonBody();
  const std::string type = textField(body, "type");
  const AuthError invalid(403, "otp_expired", "Token has expired or is invalid");
  if (type == "magiclink" || (type == "email" && !textField(body, "token_hash").empty())) {
    const auto userId = consumeTokenHash(backend, textField(body, "token_hash"));
    if (!userId) throw invalid;
    return ApiResponse::json(200, createSession(backend, *userId, "otp"));
  }
  if (type != "email" && type != "signup") throw AuthError(400, "validation_failed", "Verify requires a verification type");
  const auto userId = userIdForEmail(backend, textField(body, "email"));
  if (!userId) throw invalid;
  // Wrong guesses must count even though the request fails: commit them on
  // their own before answering.
  const CodeCheck check = consumeCode(backend, *userId, "signin", textField(body, "token"));
  if (check != CodeCheck::accepted) {
    backend.commitSoFar();
    throw invalid;
  }
  return ApiResponse::json(200, createSession(backend, *userId, "otp"));
}

}  // namespace

void registerAuthRoutes(Backend& backend) {
  // Any answer tells a starting client the backend is reachable.
  backend.addRoute("GET", "/auth/v1/health", [](Backend&, const ApiRequest&) {
    return ApiResponse::json(200, Json{{"name", "auth"}, {"description", "Vessa Link local backend"}});
  });
  backend.addRoute("POST", "/auth/v1/otp", sendSignInCode);
  backend.addRoute("POST", "/auth/v1/verify", verify);
  backend.addRoute("GET", "/auth/v1/user", [](Backend& backend, const ApiRequest& request) {
    const Caller caller = backend.requireCaller(request);
    return ApiResponse::json(200, userJson(backend, caller.userId));
  });
}

}  // namespace vessa::backend
