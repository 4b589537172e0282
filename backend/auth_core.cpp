/*
 * Keeps accounts, sessions, refresh tokens and one-time codes in the store and builds the JSON
 * that describes them. createSession opens a session, issues its first refresh token and answers
 * through sessionJson; refreshSession later trades that token for a new one. Tokens and codes are
 * stored only as SHA-256 hashes, so the plain text cannot be read back from the store. Session
 * times are kept in microseconds and go into the signed token as seconds. Revoking marks session
 * rows and does not delete them.
 */
#include "backend/auth_core.h"

#include <vector>

#include "backend/realtime_notices.h"
#include "backend/stored_values.h"
#include "backend/tokens.h"
#include "core/text/ascii_text.h"
#include "core/text/text_trim.h"
#include "core/text/uuid.h"

namespace vessa::backend {

std::string normalizedEmail(std::string_view email) {
  return lowerCaseAscii(trimWhiteSpace(email));
}

// Expects an already trimmed address, as a blank anywhere fails. "a@b" passes; "@b", "a@" and
// "a@b@c" do not.
bool plausibleEmail(std::string_view email) {
  const auto at = email.find('@');
  return at != std::string_view::npos && at > 0 && at + 1 < email.size() && email.find('@', at + 1) == std::string_view::npos &&
         email.find_first_of(" \t\r\n<>\"") == std::string_view::npos && email.size() <= 320;
}

std::optional<std::string> userIdForEmail(Backend& backend, std::string_view email) {
  const auto row = backend.store().selectOne("SELECT id FROM users WHERE email = ?", {normalizedEmail(email)});
  if (!row) return std::nullopt;
  return textOf(*row, "id");
}

// Returns an existing user's id and changes nothing, or creates the user together with its profile
// and seal-state rows.
std::string ensureUser(Backend& backend, std::string_view email) {
  const std::string address = normalizedEmail(email);
  if (auto existing = userIdForEmail(backend, address)) return *existing;
  const std::string id = uuidV4();
  const std::int64_t now = backend.clock().stamp();
  auto& store = backend.store();
  store.execute("INSERT INTO users (id, email, created_at, updated_at) VALUES (?, ?, ?, ?)", {id, address, now, now});
  // The navigation update expects its row to exist from the start.
  store.execute("INSERT INTO profiles (id, active_profile_section, nav_version, updated_at) VALUES (?, 'devices', 0, ?)",
                {id, now});
  store.execute("INSERT INTO account_seal_state (user_id) VALUES (?)", {id});
  return id;
}

Json userJson(Backend& backend, const std::string& userId) {
  const auto row = backend.store().selectOne("SELECT * FROM users WHERE id = ?", {userId});
  // An unknown id gives JSON null, not an exception.
  if (!row) return nullptr;
  // A damaged column is logged and read as no metadata.
  Json metadata = storedJson(textOf(*row, "app_metadata"));
  if (!metadata.is_object()) metadata = Json::object();
  // The peer-to-peer route is allowed unless the account's row turns it off.
  if (!metadata.contains("iroh_p3")) metadata["iroh_p3"] = true;
  // Set after the stored metadata is read, so these replace any provider values in the column.
  metadata["provider"] = "email";
  metadata["providers"] = Json::array({"email"});
  Json user = Json::object();
  user["id"] = userId;
  user["aud"] = "authenticated";
  user["role"] = "authenticated";
  user["email"] = textOf(*row, "email").value_or("");
  user["email_confirmed_at"] = formatTimestamp(integerOf(*row, "created_at").value_or(0));
  user["app_metadata"] = metadata;
  user["user_metadata"] = Json::object();
  user["created_at"] = formatTimestamp(integerOf(*row, "created_at").value_or(0));
  user["updated_at"] = formatTimestamp(integerOf(*row, "updated_at").value_or(0));
  if (auto at = integerOf(*row, "last_sign_in_at")) user["last_sign_in_at"] = formatTimestamp(*at);
  return user;
}

namespace {

constexpr std::int64_t kGuessWindowMicros = 10LL * 60 * 1000000;
constexpr std::int64_t kGuessLockMicros = 10LL * 60 * 1000000;

// The plain token leaves only through the return value; the row keeps its hash, which
// refreshSession looks up.
std::string newRefreshToken(Backend& backend, const std::string& sessionId) {
  const std::string token = randomToken();
  backend.store().execute("INSERT INTO refresh_tokens (token_hash, session_id, created_at) VALUES (?, ?, ?)",
                          {sha256Hex(token), sessionId, backend.clock().nowMicros()});
  return token;
}

}  // namespace

// The session row must already exist, and the caller has to pass the plain refresh token, since
// the store holds only its hash.
Json sessionJson(Backend& backend, const std::string& sessionId, const std::string& refreshToken) {
  const auto session = backend.store().selectOne("SELECT * FROM sessions WHERE id = ?", {sessionId});
  if (!session) throw AuthError(401, "session_not_found", "Session not found");
  const std::string userId = *textOf(*session, "user_id");
  const Json user = userJson(backend, userId);
  const std::int64_t nowSeconds = backend.clock().nowMicros() / 1000000;
  const std::int64_t expiresAt = nowSeconds + kAccessTokenSeconds;
  Json metadata = user["app_metadata"];
  Json claims = Json::object();
  claims["aud"] = "authenticated";
  claims["exp"] = expiresAt;
  claims["iat"] = nowSeconds;
  claims["sub"] = userId;
  claims["email"] = user["email"];
  claims["role"] = "authenticated";
  claims["app_metadata"] = metadata;
  claims["session_id"] = sessionId;
  // A refresh leaves amr_at alone, so the claim keeps telling when the user signed in; the
  // division turns microseconds into seconds.
  claims["amr"] = Json::array({Json{{"method", *textOf(*session, "amr_method")},
                                    {"timestamp", *integerOf(*session, "amr_at") / 1000000}}});
  Json result = Json::object();
  result["access_token"] = signJwt(claims, backend.config().jwtSecret);
  result["token_type"] = "bearer";
  result["expires_in"] = kAccessTokenSeconds;
  result["expires_at"] = expiresAt;
  result["refresh_token"] = refreshToken;
  result["user"] = user;
  return result;
}

Json createSession(Backend& backend, const std::string& userId, std::string_view amrMethod) {
  const std::string sessionId = uuidV4();
  const std::int64_t now = backend.clock().nowMicros();
  backend.store().execute(
      "INSERT INTO sessions (id, user_id, amr_method, amr_at, created_at, refreshed_at) VALUES (?, ?, ?, ?, ?, ?)",
      {sessionId, userId, std::string(amrMethod), now, now, now});
  // Written before sessionJson reads the user, so the answer already shows this sign-in.
  backend.store().execute("UPDATE users SET last_sign_in_at = ? WHERE id = ?", {now, userId});
  return sessionJson(backend, sessionId, newRefreshToken(backend, sessionId));
}

// False for an unknown session as well as a revoked one; age is not looked at here.
bool sessionIsLive(Backend& backend, const std::string& sessionId) {
  const auto row = backend.store().selectOne("SELECT revoked_at FROM sessions WHERE id = ?", {sessionId});
  return row && !integerOf(*row, "revoked_at");
}

namespace {

// Revokes the live sessions the condition selects and closes their channels
// once the revocation is committed.
void revokeWhere(Backend& backend, const std::string& userId, const std::string& condition,
                 const std::vector<SqlValue>& params, std::string_view reason) {
  // The user id fills the first placeholder, and params must follow the order of those in the
  // condition. The condition is joined into the SQL as text, so callers pass fixed fragments and
  // put values in params.
  std::vector<SqlValue> selectParams = {userId};
  selectParams.insert(selectParams.end(), params.begin(), params.end());
  std::vector<std::string> ended;
  for (const auto& row : backend.store().select(
           "SELECT id FROM sessions WHERE user_id = ? AND revoked_at IS NULL AND " + condition, selectParams)) {
    ended.push_back(*textOf(row, "id"));
  }
  // The ids are gathered before the updates, because a revoked row no longer matches the query and
  // the notice below needs them. Sessions revoked earlier are not selected and keep their first
  // time and reason.
  for (const std::string& id : ended) {
    backend.store().execute("UPDATE sessions SET revoked_at = ?, revoke_reason = ? WHERE id = ?",
                            {backend.clock().nowMicros(), std::string(reason), id});
  }
  backend.realtime().sessionsEnded(userId, std::move(ended));
}

}  // namespace

void revokeSession(Backend& backend, const std::string& sessionId, std::string_view reason) {
  const auto row = backend.store().selectOne("SELECT user_id FROM sessions WHERE id = ?", {sessionId});
  if (!row) return;
  revokeWhere(backend, *textOf(*row, "user_id"), "id = ?", {sessionId}, reason);
}

void revokeUserSessions(Backend& backend, const std::string& userId, std::string_view reason) {
  // The condition 1 is true for every row, so all the user's live sessions end.
  revokeWhere(backend, userId, "1", {}, reason);
}

void revokeOtherSessions(Backend& backend, const std::string& userId, const std::string& keptSessionId,
                         std::string_view reason) {
  revokeWhere(backend, userId, "id <> ?", {keptSessionId}, reason);
}

Json refreshSession(Backend& backend, std::string_view refreshToken) {
  auto& store = backend.store();
  const std::string tokenHash = sha256Hex(refreshToken);
  const auto row =
      store.selectOne("SELECT session_id, created_at, used_at FROM refresh_tokens WHERE token_hash = ?", {tokenHash});
  if (!row) throw AuthError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
  const std::string sessionId = *textOf(*row, "session_id");
  // Checked before expiry and liveness, so a spent token is reported as reused even when its
  // session has already ended.
  if (integerOf(*row, "used_at")) {
    // A spent token coming back means a second holder: neither keeps the
    // session. The revocation must outlive this failed request.
    revokeSession(backend, sessionId, "refresh_token_reused");
    backend.commitSoFar();
    throw AuthError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
  }
  const std::int64_t now = backend.clock().nowMicros();
  const std::int64_t lifetimeMicros = backend.config().refreshTokenLifetimeSeconds * 1000000;
  // The lifetime runs from this token's creation, not the session's, so each refresh starts it
  // anew. With a 60 second lifetime, a token made at 0 is refused from 60000000 on.
  if (!sessionIsLive(backend, sessionId) || *integerOf(*row, "created_at") + lifetimeMicros <= now) {
    throw AuthError(400, "session_expired", "Invalid Refresh Token: Session Expired");
  }
  // The spent row is kept, not deleted: used_at is what lets a second use be told from an unknown
  // token.
  store.execute("UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ?", {now, tokenHash});
  store.execute("UPDATE sessions SET refreshed_at = ? WHERE id = ?", {now, sessionId});
  return sessionJson(backend, sessionId, newRefreshToken(backend, sessionId));
}

void storeCode(Backend& backend, const std::string& userId, std::string_view purpose, std::string_view code,
               std::int64_t lifetimeMicros) {
  const std::int64_t now = backend.clock().nowMicros();
  // Retires the user's earlier codes for this purpose first, leaving only the new one live; codes
  // for other purposes stay usable.
  backend.store().execute(
      "UPDATE auth_codes SET consumed_at = ? WHERE user_id = ? AND purpose = ? AND consumed_at IS NULL",
      {now, userId, std::string(purpose)});
  backend.store().execute(
      "INSERT INTO auth_codes (purpose, user_id, code_hash, created_at, expires_at) VALUES (?, ?, ?, ?, ?)",
      {std::string(purpose), userId, sha256Hex(code), now, now + lifetimeMicros});
}

std::string issueCode(Backend& backend, const std::string& userId, std::string_view purpose, int digits,
                      std::int64_t lifetimeMicros) {
  const std::string code = randomDigits(digits);
  storeCode(backend, userId, purpose, code, lifetimeMicros);
  return code;
}

CodeCheck consumeCode(Backend& backend, const std::string& userId, std::string_view purpose, std::string_view code) {
  auto& store = backend.store();
  const std::int64_t now = backend.clock().nowMicros();
  const auto live = store.selectOne(
      "SELECT id, code_hash, expires_at, attempts FROM auth_codes WHERE user_id = ? AND purpose = ? AND "
      "consumed_at IS NULL ORDER BY id DESC LIMIT 1",
      {userId, std::string(purpose)});
  if (!live) return CodeCheck::noLiveCode;
  const std::int64_t id = *integerOf(*live, "id");
  if (*integerOf(*live, "expires_at") <= now) return CodeCheck::expired;
  // Tested before the comparison, so even the right code is refused once the limit is reached.
  // With a limit of 3, three wrong tries raise attempts from 0 to 3 and the fourth try gets
  // exhausted.
  if (*integerOf(*live, "attempts") >= kCodeAttemptLimit) return CodeCheck::exhausted;
  if (sameBytes(*textOf(*live, "code_hash"), sha256Hex(code))) {
    store.execute("UPDATE auth_codes SET consumed_at = ? WHERE id = ?", {now, id});
    return CodeCheck::accepted;
  }
  store.execute("UPDATE auth_codes SET attempts = attempts + 1 WHERE id = ?", {id});
  return CodeCheck::wrong;
}

// The argument is hashed again before the lookup, so it is matched like the plain code given to
// storeCode for 'magiclink'. The code alone finds the user, and nullopt covers unknown, used and
// expired alike.
std::optional<std::string> consumeTokenHash(Backend& backend, std::string_view tokenHash) {
  auto& store = backend.store();
  const std::int64_t now = backend.clock().nowMicros();
  const auto live = store.selectOne(
      "SELECT id, user_id FROM auth_codes WHERE purpose = 'magiclink' AND code_hash = ? AND consumed_at IS NULL AND "
      "expires_at > ?",
      {sha256Hex(tokenHash), now});
  if (!live) return std::nullopt;
  store.execute("UPDATE auth_codes SET consumed_at = ? WHERE id = ?", {now, *integerOf(*live, "id")});
  return textOf(*live, "user_id");
}

bool guessesLocked(Backend& backend, std::string_view subject, int limit) {
  const std::int64_t now = backend.clock().nowMicros();
  // Reaches back window plus lock, 20 minutes: the failure that completes a run may be nearly 10
  // minutes old, and the run's first nearly 10 minutes older.
  const auto rows = backend.store().select("SELECT at FROM guess_failures WHERE subject = ? AND at > ? ORDER BY at",
                                           {std::string(subject), now - kGuessWindowMicros - kGuessLockMicros});
  std::vector<std::int64_t> times;
  for (const auto& row : rows) times.push_back(*integerOf(row, "at"));
  // Each i ends a run of limit failures, and the rows must be in time order for the subtraction to
  // give its span. With limit 3 and failures at minutes 0, 4 and 8, i = 2 gives 8 - 0 < 10, so the
  // subject is locked until minute 18. The limit must be at least 1.
  for (std::size_t i = limit - 1; i < times.size(); ++i) {
    if (times[i] - times[i - (limit - 1)] < kGuessWindowMicros && now - times[i] < kGuessLockMicros) return true;
  }
  return false;
}

void countWrongGuess(Backend& backend, std::string_view subject) {
  const std::int64_t now = backend.clock().nowMicros();
  // Clears old rows of every subject, but only those guessesLocked would no longer read, so no
  // lock ends early.
  backend.store().execute("DELETE FROM guess_failures WHERE at <= ?", {now - kGuessWindowMicros - kGuessLockMicros});
  backend.store().execute("INSERT INTO guess_failures (subject, at) VALUES (?, ?)", {std::string(subject), now});
}

}  // namespace vessa::backend
