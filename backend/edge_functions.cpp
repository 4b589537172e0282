// Edge functions: pairing codes, account deletion and the install-link mail.
#include "backend/auth_core.h"
#include "backend/auth_password.h"
#include "backend/mail_outbox.h"
#include "backend/sync_edge.h"
#include "backend/tokens.h"
#include "core/text/text_trim.h"

namespace vessa::backend {

namespace {

constexpr std::int64_t kMinuteMicros = 60LL * 1000000;
constexpr std::int64_t kMagicLinkLifetimeMicros = 5 * kMinuteMicros;
constexpr int kGuessesPerInstallation = 5;
// Every local client reaches the server from 127.0.0.1, so the peer address
// tells nobody apart. The installation id is the caller's own pick, though,
// so a guesser could take a fresh one every few guesses: this bound across
// all installations stops that, and is set well above the slips of people
// pairing devices on one machine so they are not locked out together.
constexpr int kGuessesOfAllInstallations = 20;
constexpr std::string_view kAllInstallations = "pairing";

std::optional<std::string> textField(const Json& body, const char* key) {
  const auto found = body.find(key);
  if (found == body.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool allDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

struct Carrier {
  std::string_view name;
  int digits;
  std::int64_t lifetimeMicros;
};

// Codes read off a screen are short and brief; mailed or pasted ones are
// typed later, so they are longer and last a day.
constexpr Carrier kCarriers[] = {
    {"screen", 6, 10 * kMinuteMicros},
    {"qr", 6, 10 * kMinuteMicros},
    {"email", 9, 24 * 60 * kMinuteMicros},
    {"agent", 9, 24 * 60 * kMinuteMicros},
};

ApiResponse issuePairingCode(Backend& backend, const ApiRequest& request, const Json& body) {
  const Caller caller = backend.requireCaller(request);
  const auto name = textField(body, "carrier");
  const Carrier* carrier = nullptr;
  for (const Carrier& candidate : kCarriers) {
    if (name == candidate.name) carrier = &candidate;
  }
  if (carrier == nullptr) throw EdgeError(400, "Unknown pairing carrier.");
  auto& store = backend.store();
  const std::int64_t now = backend.clock().nowMicros();
  const std::int64_t expiresAt = now + carrier->lifetimeMicros;
  // A code must name one user: draw again while it matches a live one.
  for (int attempt = 0; attempt < 32; ++attempt) {
    const std::string code = randomDigits(carrier->digits);
    const std::string hash = sha256Hex(code);
    store.execute("DELETE FROM pairing_codes WHERE code_hash = ? AND (consumed_at IS NOT NULL OR expires_at <= ?)",
                  {hash, now});
    const auto inserted = store.execute(
        "INSERT OR IGNORE INTO pairing_codes (code_hash, user_id, carrier, created_at, expires_at) VALUES (?, ?, ?, ?, ?)",
        {hash, caller.userId, std::string(carrier->name), now, expiresAt});
    if (inserted.changes == 1) {
      return ApiResponse::json(
          200, Json{{"code", code}, {"expires_at", formatTimestamp(expiresAt)}, {"carrier", carrier->name}});
    }
  }
  throw EdgeError(503, "No pairing code is free right now. Try again.");
}

ApiResponse consumePairingCode(Backend& backend, const ApiRequest& request, const Json& body) {
  // Whoever consumes is not signed in yet: the publishable key is all they
  // have, so the limits below are what stands between a guesser and a
  // session.
  backend.requireApiKey(request);
  if (request.header("authorization") != "Bearer " + backend.config().publishableKey) {
    throw EdgeError(401, "Pairing needs the publishable key.");
  }
  const auto installationId = textField(body, "installation_id");
  const auto code = textField(body, "code");
  if (!installationId || installationId->empty() || installationId->size() > 256) {
    throw EdgeError(400, "The installation id is missing.");
  }
  if (!code || !allDigits(*code) || (code->size() != 6 && code->size() != 9)) {
    throw EdgeError(400, "A pairing code has 6 or 9 digits.");
  }
  const std::int64_t now = backend.clock().nowMicros();
  const std::string installation = "pairing:installation:" + *installationId;
  if (guessesLocked(backend, installation, kGuessesPerInstallation) ||
      guessesLocked(backend, kAllInstallations, kGuessesOfAllInstallations)) {
    throw EdgeError(429, "Too many wrong pairing codes. Wait 10 minutes.");
  }
  const auto fail = [&](int status, const std::string& message) {
    countWrongGuess(backend, installation);
    countWrongGuess(backend, kAllInstallations);
    // The failed answer rolls the request back; the count must stay.
    backend.commitSoFar();
    return EdgeError(status, message);
  };
  const std::string hash = sha256Hex(*code);
  const auto row = backend.store().selectOne("SELECT * FROM pairing_codes WHERE code_hash = ?", {hash});
  if (!row || integerOf(*row, "consumed_at")) throw fail(404, "That pairing code is not valid.");
  if (*integerOf(*row, "expires_at") <= now) throw fail(410, "That pairing code has expired.");
  backend.store().execute("UPDATE pairing_codes SET consumed_at = ? WHERE code_hash = ?", {now, hash});
  const std::string token = randomToken();
  storeCode(backend, *textOf(*row, "user_id"), "magiclink", token, kMagicLinkLifetimeMicros);
  return ApiResponse::json(200, Json{{"token_hash", token}});
}

ApiResponse pairing(Backend& backend, const ApiRequest& request) {
  const Json body = edgeBody(request);
  const auto action = textField(body, "action");
  if (action == "issue") return issuePairingCode(backend, request, body);
  if (action == "consume") return consumePairingCode(backend, request, body);
  throw EdgeError(400, "Unknown pairing action.");
}

ApiResponse deleteAccount(Backend& backend, const ApiRequest& request) {
  const Caller caller = backend.requireCaller(request);
  const Json body = edgeBody(request);
  const auto code = textField(body, "code");
  const auto password = textField(body, "password");
  if (body.size() != 1 || (!code && !password)) throw EdgeError(400, "Send either a code or a password.");
  if (code) {
    if (consumeCode(backend, caller.userId, "reauth", trimWhiteSpace(*code)) != CodeCheck::accepted) {
      // A wrong guess counts against the code although the answer fails.
      backend.commitSoFar();
      throw EdgeError(400, "That code is invalid or expired.");
    }
  } else {
    // The same guess limit as password sign-in: a stolen session must not
    // become a way around it.
    const auto user = backend.store().selectOne("SELECT email FROM users WHERE id = ?", {caller.userId});
    if (!user) throw EdgeError(404, "The account no longer exists.");
    const PasswordCheck check = checkPassword(backend, *textOf(*user, "email"), *password);
    if (check.outcome == PasswordCheck::Outcome::locked) {
      throw EdgeError(429, "Too many wrong passwords. Try again in 10 minutes.");
    }
    if (check.outcome != PasswordCheck::Outcome::accepted || check.userId != caller.userId) {
      throw EdgeError(400, "Incorrect password.");
    }
  }
  // Every table of the account refers to its user with ON DELETE CASCADE,
  // sessions included, so no token of the account outlives this.
  revokeUserSessions(backend, caller.userId, "account_deleted");
  backend.store().execute("DELETE FROM users WHERE id = ?", {caller.userId});
  return ApiResponse::json(200, Json{{"deleted", true}});
}

ApiResponse mail(Backend& backend, const ApiRequest& request) {
  const Caller caller = backend.requireCaller(request);
  const Json body = edgeBody(request);
  if (textField(body, "action") != "install_link") throw EdgeError(400, "Unknown mail action.");
  const auto code = textField(body, "code");
  if (body.contains("code") && !body["code"].is_null() && (!code || !allDigits(*code) || code->size() > 9)) {
    throw EdgeError(400, "The pairing code must be digits.");
  }
  if (!backend.config().installMail) return ApiResponse::json(200, Json{{"status", "mail_unconfigured"}});
  const auto user = backend.store().selectOne("SELECT email FROM users WHERE id = ?", {caller.userId});
  if (!user) throw EdgeError(404, "The account no longer exists.");
  std::string text = "Download Vessa Link for your computer: " + backend.config().installPageUrl + "\n";
  if (code) text += "Then sign in on it with this pairing code: " + *code + "\n";
  sendMail(backend, *textOf(*user, "email"), "install_link", "Install Vessa Link", text);
  return ApiResponse::json(200, Json{{"status", "sent"}});
}

}  // namespace

void registerEdgeFunctions(Backend& backend) {
  backend.addRoute("POST", "/functions/v1/vessa_link-pairing", edgeRoute(pairing));
  backend.addRoute("POST", "/functions/v1/vessa_link-account-deletion", edgeRoute(deleteAccount));
  backend.addRoute("POST", "/functions/v1/vessa_link-mail", edgeRoute(mail));
}

}  // namespace vessa::backend
