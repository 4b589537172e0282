/*
 * Signs users in, keeps their session fresh and sends database and function calls in their name.
 * Public methods pass a shared state object to free coroutines, which hold it across their awaits
 * and so do not depend on the client object. A new session is checked, stored, put into the state,
 * scheduled for refresh and then announced to the realtime channels and listeners. A generation
 * counter tells a refresh whether the session it started from is still the current one. Data calls
 * read the access token when they build their request and fall back to the publishable key when
 * signed out.
 */
#include "config/backend_client/supabase_client.h"

#include <glib.h>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <utility>
#include <vector>

#include "config/backend_client/supabase_http_client.h"
#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/memory/gobject_ptr.h"
#include "core/base/log.h"
#include "core/async/timer.h"
#include "domain/devices/device_envelope_crypto.h"

namespace vessa {

AuthApiError::AuthApiError(int status, std::string errorCode, std::string message)
    : AppError(std::move(message)), status_(status), errorCode_(std::move(errorCode)) {}

BackendApiError::BackendApiError(int status, std::string code, std::string message, std::optional<std::string> details,
                                 std::optional<std::string> hint, std::string errorCode)
    : AppError(std::move(message)),
      status_(status),
      code_(std::move(code)),
      details_(std::move(details)),
      hint_(std::move(hint)),
      errorCode_(std::move(errorCode)) {}

namespace {

constexpr char kLogArea[] = "backend auth";

// The parsed fields are copies taken from `json`, which is kept whole so that storing and reading
// back loses nothing the backend sent.
struct Session {
  std::string userId;
  std::string accessToken;
  std::string refreshToken;
  std::int64_t expiresAt = 0;
  // The account's address, when the backend told it.
  std::optional<std::string> email;
  Json appMetadata = Json::object();
  // As the backend sent it; what is persisted.
  Json json;
};

// Wall time, not a monotonic clock, because session expiry is an absolute time in seconds since
// the epoch.
std::int64_t wallSecondsNow() {
  return EventLoop::current().clock().wallMicrosSinceEpoch() / 1000000;
}

// A value that is not an object, a missing key and a value of another type give the same empty
// result, so callers can pass unchecked JSON.
std::optional<std::string> stringField(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// FormatError when the backend's answer is not a usable session.
Session sessionFrom(Json json) {
  // Serves both backend answers and stored text. It throws before anything is changed, so a bad
  // answer leaves the current session as it was.
  Session session;
  auto accessToken = stringField(json, "access_token");
  auto refreshToken = stringField(json, "refresh_token");
  const auto user = json.is_object() ? json.find("user") : json.end();
  std::optional<std::string> userId;
  if (user != json.end()) {
    userId = stringField(*user, "id");
    session.email = stringField(*user, "email");
    if (const auto metadata = user->find("app_metadata"); metadata != user->end() && metadata->is_object()) {
      session.appMetadata = *metadata;
    }
  }
  if (!accessToken || accessToken->empty() || !refreshToken || !userId) {
    throw FormatError("the backend's session lacks a token or the user");
  }
  std::int64_t expiresAt = 0;
  // An absolute expiry wins over a relative one. A relative one is turned into an absolute time
  // and written back: at second 1000, 3600 more gives 4600. Without that, reading the stored
  // session later would start the 3600 seconds afresh.
  if (const auto found = json.find("expires_at"); found != json.end() && found->is_number()) {
    expiresAt = found->get<std::int64_t>();
  } else if (const auto in = json.find("expires_in"); in != json.end() && in->is_number()) {
    expiresAt = wallSecondsNow() + in->get<std::int64_t>();
    json["expires_at"] = expiresAt;
  } else {
    throw FormatError("the backend's session has no expiry");
  }
  session.userId = std::move(*userId);
  session.accessToken = std::move(*accessToken);
  session.refreshToken = std::move(*refreshToken);
  session.expiresAt = expiresAt;
  // Moved last, since the lookups above still read from it.
  session.json = std::move(json);
  return session;
}

// The order of the keys is their priority: the first one that holds a string wins.
std::optional<std::string> firstString(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (auto found = stringField(object, key)) return found;
  }
  return std::nullopt;
}

// For text that may not be JSON at all, such as an error page from a proxy. The parser's error is
// dropped.
std::optional<Json> jsonOrNothing(const std::string& text) {
  try {
    return parseJson(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool isSuccess(int status) {
  return status >= 200 && status < 300;
}

// A body that is not JSON becomes null, so each lookup falls through to its default: a 502 with an
// HTML page gives the message "HTTP 502" and an empty code.
AuthApiError authErrorOf(const HttpResponse& response) {
  const Json body = jsonOrNothing(response.body).value_or(Json());
  std::string message = firstString(body, {"msg", "message", "error_description"})
                            .value_or("HTTP " + std::to_string(response.status));
  std::string errorCode = firstString(body, {"error_code", "code"}).value_or("");
  return AuthApiError(response.status, std::move(errorCode), std::move(message));
}

// Unlike the auth version, this one keeps a body without a "message" as the message: a 502 with
// the body "bad gateway" says just that. "HTTP 502" is used when the body is empty.
BackendApiError backendErrorOf(const HttpResponse& response) {
  const Json body = jsonOrNothing(response.body).value_or(Json());
  std::string message = stringField(body, "message").value_or(response.body.empty()
                                                                  ? "HTTP " + std::to_string(response.status)
                                                                  : response.body);
  return BackendApiError(response.status, stringField(body, "code").value_or(""), std::move(message),
                         stringField(body, "details"), stringField(body, "hint"),
                         stringField(body, "error_code").value_or(""));
}

// An answer without a body, such as a 204, becomes JSON null instead of a parse error. Other text
// that is not JSON still throws.
Json bodyJson(const std::string& text) {
  if (text.empty()) return Json();
  return parseJson(text);
}

// No reserved character is let through, so "a/b" becomes "a%2Fb" and a name stays one path
// segment. GLib allocates the result, and GlibString owns it.
std::string escapedSegment(const std::string& name) {
  return GlibString(g_uri_escape_string(name.c_str(), nullptr, false)).get();
}

// 32 bytes make 43 base64 characters before any padding, which is the shortest verifier PKCE
// allows.
std::string randomVerifier() { return base64UrlEncode(seal_crypto::randomBytes(32)); }

// Returns the 32 raw digest bytes, not hex: the PKCE challenge is the base64url form of the raw
// digest.
std::string sha256(const std::string& text) {
  const GChecksumPtr checksum(g_checksum_new(G_CHECKSUM_SHA256));
  g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  std::string digest(32, '\0');
  // In and out: the room available goes in, the number of bytes written comes out.
  gsize length = digest.size();
  g_checksum_get_digest(checksum.get(), reinterpret_cast<guint8*>(digest.data()), &length);
  return digest;
}

const char* scopeName(SignOutScope scope) {
  switch (scope) {
    case SignOutScope::global:
      return "global";
    case SignOutScope::others:
      return "others";
    case SignOutScope::local:
      // Leaves the switch for the return below, which also gives a value outside the enum a name.
      break;
  }
  return "local";
}

}  // namespace

namespace detail {

// Shared by the client and its running coroutines, so it can outlive the client. Code that resumes
// after an await must look at `session`, `generation` and `closed` again, since another task may
// have changed them meanwhile.
struct SupabaseClientState {
  SupabaseClientConfig config;
  std::shared_ptr<HttpClient> http;
  SupabaseAuthStorageOptions auth;
  std::optional<Session> session;
  // Moves on every change of the session, so a refresh that finishes after
  // a sign-in or sign-out leaves the newer state alone.
  std::uint64_t generation = 0;
  StreamController<AuthState> changes = StreamController<AuthState>::broadcast();
  Timer refreshTimer;
  // A refresh token is good for one use: concurrent refreshes share one call.
  std::optional<Future<void>> refreshing;
  // The client is gone; calls still running finish without effect.
  bool closed = false;
  std::unique_ptr<RealtimeClient> realtime;

  // Tells the realtime channels first and the listeners second, so a listener that joins a channel
  // does so with the new token. Nothing goes out once the client is closed.
  void emit(AuthChangeEvent event) {
    if (closed) return;
    // The session stays empty when nobody is signed in, which is how listeners tell the two cases
    // of the initial event apart.
    AuthState change{event, std::nullopt};
    if (session) {
      change.session = AuthSession{session->userId, session->accessToken, session->email, session->appMetadata};
    }
    // Joined channels get a refreshed token before its old one expires; after
    // a sign-out no channel joins with the old one.
    if (realtime) realtime->setAuth(session ? std::optional(session->accessToken) : std::nullopt);
    changes.add(std::move(change));
  }

  // `path` starts with "/", as the constructor strips trailing slashes from the project URL.
  // Without a bearer token the publishable key takes its place, which is how signed-out calls are
  // sent.
  HttpRequest request(std::string method, const std::string& path, std::optional<Json> body,
                      const std::optional<std::string>& bearer) const {
    HttpRequest built;
    built.method = std::move(method);
    built.url = config.projectUrl + path;
    built.headers = {{"apikey", config.publishableKey},
                     {"Authorization", "Bearer " + bearer.value_or(config.publishableKey)},
                     {"Accept", "application/json"}};
    // No body means neither a body nor a content type. A JSON null is still a body and is sent as
    // one.
    if (body) {
      built.headers.emplace_back("Content-Type", "application/json");
      built.body = toJsonText(*body);
    }
    return built;
  }

  std::optional<std::string> accessToken() const {
    if (!session) return std::nullopt;
    return session->accessToken;
  }
};

}  // namespace detail

namespace {

using State = detail::SupabaseClientState;

// Sends one request to the auth service. An answer outside 200 to 299 becomes an AuthApiError,
// while a failure to reach the backend passes through as another type; isRefusal depends on that
// difference.
Task<Json> authCall(std::shared_ptr<State> state, std::string method, std::string path, std::optional<Json> body,
                    std::optional<std::string> bearer) {
  HttpRequest request = state->request(std::move(method), path, std::move(body), bearer);
  const HttpResponse response = co_await state->http->send(std::move(request));
  if (!isSuccess(response.status)) throw authErrorOf(response);
  co_return bodyJson(response.body);
}

// Declared ahead because adoptSession and refreshInBackground use it. An empty delay means "work
// it out from the session's expiry".
void scheduleRefresh(const std::shared_ptr<State>& state, std::optional<Duration> delay = std::nullopt);

Task<void> removeStoredSecrets(std::shared_ptr<State> state) {
  if (state->auth.localStorage) co_await state->auth.localStorage->removePersistedSession();
  if (state->auth.pkceAsyncStorage) co_await state->auth.pkceAsyncStorage->removeItem(pkceVerifierKey);
}

enum class Persisting { required, bestEffort };

// Persists first: a new sign-in the keyring cannot keep is not taken on. A
// refreshed session is kept in memory anyway, since the old refresh token is
// spent and reusing it would end the session on the backend. A refresh
// passes the generation it started from: when the session changed while it
// was being stored (a sign-out), it is not taken on, and what it stored goes.
Task<AuthSession> adoptSession(std::shared_ptr<State> state, Json json, std::optional<AuthChangeEvent> event,
                               Persisting persisting = Persisting::required,
                               std::optional<std::uint64_t> startedAt = std::nullopt) {
  // Parsed before anything is stored, so an unusable answer does not overwrite the stored session.
  Session session = sessionFrom(std::move(json));
  if (state->auth.localStorage) {
    std::exception_ptr failure;
    try {
      co_await state->auth.localStorage->persistSession(toJsonText(session.json));
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    if (failure && persisting == Persisting::required) std::rethrow_exception(failure);
    if (failure) logFailure(kLogArea, "storing the refreshed session", failure);
  }
  // Copied out now, because `session` is moved into the state further down.
  AuthSession adopted{session.userId, session.accessToken, session.email, session.appMetadata};
  // The await above may have let a sign-out run: a refresh that began at generation 4 finds 5
  // here. The session it stored would sign the user in again at the next start, so it is removed,
  // provided nobody is signed in.
  if (startedAt && *startedAt != state->generation) {
    if (!state->session) {
      try {
        co_await removeStoredSecrets(state);
      } catch (const std::exception&) {
        logFailure(kLogArea, "removing a session refreshed during sign-out", std::current_exception());
      }
    }
    co_return adopted;
  }
  // Stored but not taken on: the next run can pick the session up.
  if (state->closed) co_return adopted;
  state->session = std::move(session);
  ++state->generation;
  // Comes after the session is set, because the delay is taken from its expiry.
  scheduleRefresh(state);
  if (event) state->emit(*event);
  co_return adopted;
}

// The backend no longer knows the session.
Task<void> dropRefusedSession(std::shared_ptr<State> state) {
  // Memory is cleared and the generation moved before the first await, so a task that runs
  // meanwhile already sees the signed-out state. A storage failure is logged and does not hold
  // back the event.
  state->session.reset();
  ++state->generation;
  state->refreshTimer.cancel();
  try {
    co_await removeStoredSecrets(state);
  } catch (const std::exception&) {
    logFailure(kLogArea, "removing the refused session", std::current_exception());
  }
  state->emit(AuthChangeEvent::signedOut);
}

// The backend answered and said no; anything else may go away on its own.
bool isRefusal(const std::exception_ptr& error) {
  // A 401 is a refusal. A 503, or an error of another type such as a lost connection, is not, and
  // leaves the session in place.
  const auto* refused = errorAs<AuthApiError>(error);
  return refused != nullptr && refused->status() >= 400 && refused->status() < 500;
}

// One refresh from request to adoption. The generation is noted before the first await and
// compared after it. Callers go through sharedRefresh, so that the refresh token is not sent twice
// at once.
Task<void> refreshOnce(std::shared_ptr<State> state, bool announce) {
  if (!state->session) throw StateError("no session to refresh");
  const std::uint64_t generation = state->generation;
  Json body{{"refresh_token", state->session->refreshToken}};
  std::exception_ptr failure;
  Json answer;
  try {
    answer = co_await authCall(state, "POST", "/auth/v1/token?grant_type=refresh_token", std::move(body),
                               std::nullopt);
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  // Handled outside the catch block, since C++ does not allow co_await inside a handler. A refusal
  // drops the session only if it is still the one that was refreshed; a session signed in
  // meanwhile is left alone. The error goes on to the caller either way.
  if (failure) {
    if (isRefusal(failure) && generation == state->generation) co_await dropRefusedSession(state);
    std::rethrow_exception(failure);
  }
  // The session was replaced or ended during the call, so this answer belongs to nobody and is
  // dropped before it reaches storage.
  if (generation != state->generation) co_return;
  const std::optional<AuthChangeEvent> event =
      announce ? std::optional(AuthChangeEvent::tokenRefreshed) : std::nullopt;
  co_await adoptSession(state, std::move(answer), event, Persisting::bestEffort, generation);
}

// When the timer and refreshSession overlap, a single request goes out and both get its result or
// its error. The first caller's `announce` holds for the shared run; that of a later one has no
// effect.
Future<void> sharedRefresh(const std::shared_ptr<State>& state, bool announce) {
  if (!state->refreshing || state->refreshing->isCompleted()) {
    state->refreshing = refreshOnce(state, announce).start();
  }
  return *state->refreshing;
}

// Failures that leave the session in place are tried again later; a refusal
// has already dropped it.
Task<void> refreshInBackground(std::shared_ptr<State> state) {
  std::exception_ptr failure;
  try {
    co_await sharedRefresh(state, true);
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  logFailure(kLogArea, "session refresh", failure);
  // The session is checked again, since a sign-out during the refresh leaves nothing to retry.
  if (!isRefusal(failure) && state->session) scheduleRefresh(state, SupabaseClient::kRefreshRetryDelay);
}

void scheduleRefresh(const std::shared_ptr<State>& state, std::optional<Duration> delay) {
  // Cancelled before the checks, so at most one refresh is pending and a call made without a
  // session also stops the old timer.
  state->refreshTimer.cancel();
  if (state->closed || !state->auth.autoRefreshToken || !state->session) return;
  if (!delay) {
    // With 3600 s left the timer fires after 3600 s less the margin. For a token that is past its
    // expiry, or closer to it than the margin, the difference is negative or zero and the refresh
    // starts at once.
    const std::int64_t left = state->session->expiresAt - wallSecondsNow();
    delay = std::max(Duration(0), Duration(seconds(left)) - SupabaseClient::kRefreshMargin);
  }
  // The state owns the timer, so a strong reference in the callback would keep the state alive
  // through its own member.
  std::weak_ptr<State> weak = state;
  state->refreshTimer = Timer::oneShot(*delay, [weak] {
    if (auto alive = weak.lock()) spawn(refreshInBackground(alive), "backend session refresh");
  });
}

Task<std::optional<Session>> readStoredSession(std::shared_ptr<State> state) {
  if (!state->auth.localStorage) co_return std::nullopt;
  // Despite its name this gives the whole stored session text. It stands outside the try, so a
  // locked keyring fails initialization and is not mistaken for a signed-out user.
  const std::optional<std::string> stored = co_await state->auth.localStorage->accessToken();
  if (!stored) co_return std::nullopt;
  try {
    co_return sessionFrom(parseJson(*stored));
  } catch (const std::exception&) {
    // Logs a fixed text in place of the exception, because the parser's message quotes its input,
    // which here holds tokens.
    logFailure(kLogArea, "reading the stored session", "it is not a session; signed out");
  }
  co_return std::nullopt;
}

// Restores the stored session and brings it up to date before the first event, so that listeners
// do not start with a token about to expire.
Task<void> initializeIn(std::shared_ptr<State> state) {
  std::optional<Session> stored = co_await readStoredSession(state);
  if (stored) {
    // Set before the refresh, which takes the refresh token from the state and throws when there
    // is no session.
    state->session = std::move(stored);
    ++state->generation;
    if (state->session->expiresAt - wallSecondsNow() <= std::chrono::duration_cast<seconds>(SupabaseClient::kRefreshMargin).count()) {
      std::exception_ptr failure;
      try {
        // Not announced: the event at the end carries the new token.
        co_await sharedRefresh(state, false);
      } catch (const std::exception&) {
        failure = std::current_exception();
      }
      if (failure) {
        logFailure(kLogArea, "refreshing the stored session", failure);
        // Offline at start: the old session stays in place and another try is scheduled. A refused
        // session has already been dropped.
        if (!isRefusal(failure) && state->session) scheduleRefresh(state, SupabaseClient::kRefreshRetryDelay);
      }
    } else {
      scheduleRefresh(state);
    }
  }
  // Sent with or without a session, so listeners learn that the start is over. After a refused
  // refresh it follows a signedOut event.
  state->emit(AuthChangeEvent::initialSession);
}

// Asks the backend to send a sign-in code. With PKCE, just the hash of the verifier goes out, and
// the verifier stays in storage.
Task<void> signInWithOtpIn(std::shared_ptr<State> state, std::string email, bool createUser) {
  Json body{{"email", std::move(email)}, {"create_user", createUser}};
  if (state->auth.authFlowType == AuthFlowType::pkce) {
    const std::string verifier = randomVerifier();
    // Stored before the request: if the keyring cannot keep the verifier, this throws and no code
    // is requested.
    if (state->auth.pkceAsyncStorage) co_await state->auth.pkceAsyncStorage->setItem(pkceVerifierKey, verifier);
    body["code_challenge"] = base64UrlEncode(sha256(verifier));
    body["code_challenge_method"] = "s256";
  }
  co_await authCall(state, "POST", "/auth/v1/otp", std::move(body), std::nullopt);
}

// Common end of both one-time code sign-ins, which differ in the request body alone.
Task<AuthSession> verifyIn(std::shared_ptr<State> state, Json body) {
  Json answer = co_await authCall(state, "POST", "/auth/v1/verify", std::move(body), std::nullopt);
  const AuthSession session = co_await adoptSession(state, std::move(answer), AuthChangeEvent::signedIn);
  // The verifier has served its sign-in; a keyring hiccup here must not undo it.
  if (state->auth.pkceAsyncStorage) {
    try {
      co_await state->auth.pkceAsyncStorage->removeItem(pkceVerifierKey);
    } catch (const std::exception&) {
      logFailure(kLogArea, "removing the sign-in code verifier", std::current_exception());
    }
  }
  co_return session;
}

Task<AuthSession> signInWithPasswordIn(std::shared_ptr<State> state, std::string email, std::string password) {
  Json body{{"email", std::move(email)}, {"password", std::move(password)}};
  Json answer = co_await authCall(state, "POST", "/auth/v1/token?grant_type=password", std::move(body), std::nullopt);
  // No generation is passed, so a sign-in is taken on whatever happened to the session while the
  // request ran. A keyring that cannot store it fails the sign-in.
  co_return co_await adoptSession(state, std::move(answer), AuthChangeEvent::signedIn);
}

Task<void> reauthenticateIn(std::shared_ptr<State> state) {
  auto token = state->accessToken();
  // Without this check the request would go out with the publishable key, which stands for no
  // user.
  if (!token) throw StateError("reauthentication needs a session");
  co_await authCall(state, "GET", "/auth/v1/reauthenticate", std::nullopt, std::move(token));
}

// Ends the session locally first and tells the backend afterwards, so signing out also works
// offline. The scope `others` leaves this client's session, storage and timer as they are and
// sends no event.
Task<void> signOutIn(std::shared_ptr<State> state, SignOutScope scope) {
  // Copied before the session is cleared, because the logout call at the end still needs it.
  const auto token = state->accessToken();
  std::exception_ptr storageFailure;
  if (scope != SignOutScope::others) {
    // Forgotten before the keyring is touched, so that a refresh answering
    // meanwhile cannot bring the session back.
    state->session.reset();
    ++state->generation;
    state->refreshTimer.cancel();
    try {
      co_await removeStoredSecrets(state);
    } catch (const std::exception&) {
      // Held back until the end, so that a keyring failure stops neither the event nor the call to
      // the backend.
      storageFailure = std::current_exception();
    }
    state->emit(AuthChangeEvent::signedOut);
  }
  if (token) {
    try {
      co_await authCall(state, "POST", std::string("/auth/v1/logout?scope=") + scopeName(scope), std::nullopt, token);
    } catch (const std::exception&) {
      logFailure(kLogArea, "telling the backend about the sign-out", std::current_exception());
    }
  }
  // The caller learns that secrets may still be stored, although this client is already signed
  // out.
  if (storageFailure) std::rethrow_exception(storageFailure);
}

Task<AuthSession> refreshSessionIn(std::shared_ptr<State> state) {
  co_await sharedRefresh(state, true);
  // A refresh overtaken by a sign-out ends without an error, so the session has to be checked
  // before it is read.
  if (!state->session) throw StateError("the session ended during the refresh");
  co_return AuthSession{state->session->userId, state->session->accessToken, state->session->email,
                           state->session->appMetadata};
}

Task<Json> rpcIn(std::shared_ptr<State> state, std::string function, Json params) {
  // A function without parameters is sent an empty object, not null.
  if (params.is_null()) params = Json::object();
  // The token is read here, before the await: a refresh during the call does not change a request
  // already under way.
  HttpRequest request = state->request("POST", "/rest/v1/rpc/" + escapedSegment(function), std::move(params),
                                       state->accessToken());
  const HttpResponse response = co_await state->http->send(std::move(request));
  if (!isSuccess(response.status)) throw backendErrorOf(response);
  co_return bodyJson(response.body);
}

// {"id", "name"} becomes "id,name".
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) text += (text.empty() ? "" : ",") + part;
  return text;
}

using QueryParameters = std::vector<std::pair<std::string, std::string>>;

// Names and values are escaped whole: a server value inside a filter can
// add no parameter of its own.
std::string queryText(const QueryParameters& parameters) {
  // {"select", "id,name"} and {"limit", "5"} become "?select=id%2Cname&limit=5". No parameters
  // give an empty string, without a "?".
  std::string query;
  for (const auto& [name, value] : parameters) {
    query += (query.empty() ? "?" : "&") + escapedSegment(name) + "=" + escapedSegment(value);
  }
  return query;
}

// An empty list asks for all columns.
std::string columnList(const std::vector<std::string>& columns) { return columns.empty() ? "*" : joined(columns); }

std::string tableQuery(const TableSelect& select) {
  QueryParameters parameters;
  parameters.emplace_back("select", columnList(select.columns));
  // Filters go into a list, not a map, so two on the same column, such as a lower and an upper
  // bound, both reach the backend.
  for (const auto& filter : select.filters) parameters.push_back(filter);
  if (!select.order.empty()) parameters.emplace_back("order", joined(select.order));
  if (select.limit) parameters.emplace_back("limit", std::to_string(*select.limit));
  return queryText(parameters);
}

// The parser's message quotes the text it stopped at: rows stay out of it.
Json rowsOf(const HttpResponse& response, const std::string& what) {
  std::optional<Json> rows = jsonOrNothing(response.body);
  // An empty list is a valid answer; an empty body or a single object is not. The error names the
  // operation and none of the data.
  if (!rows || !rows->is_array()) throw FormatError("the backend's answer to " + what + " is not a list");
  return std::move(*rows);
}

// Throws BackendApiError for a status outside 200 to 299 and FormatError when the answer is not a
// list. No matching rows give an empty list.
Task<Json> selectRowsIn(std::shared_ptr<State> state, TableSelect select) {
  HttpRequest request = state->request("GET", "/rest/v1/" + escapedSegment(select.table) + tableQuery(select),
                                       std::nullopt, state->accessToken());
  const HttpResponse response = co_await state->http->send(std::move(request));
  if (!isSuccess(response.status)) throw backendErrorOf(response);
  co_return rowsOf(response, "a read of " + select.table);
}

// A write that asks for the rows it wrote back.
Task<Json> writeRowsIn(std::shared_ptr<State> state, std::string method, std::string table, QueryParameters query,
                       Json body, std::string preferences) {
  HttpRequest request = state->request(std::move(method), "/rest/v1/" + escapedSegment(table) + queryText(query),
                                       std::move(body), state->accessToken());
  // The rows come back because `preferences` asks for them. Both callers include
  // "return=representation"; without it the backend may answer with an empty body, which rowsOf
  // rejects.
  request.headers.emplace_back("Prefer", std::move(preferences));
  const HttpResponse response = co_await state->http->send(std::move(request));
  if (!isSuccess(response.status)) throw backendErrorOf(response);
  co_return rowsOf(response, "a write of " + table);
}

// Changes the rows that match the filters and returns them as they are after the write. An empty
// list means that nothing matched, which is not an error.
Task<Json> updateRowsIn(std::shared_ptr<State> state, TableUpdate update) {
  if (!update.values.is_object()) throw ArgumentError("an update of " + update.table + " needs an object of values");
  // Without a filter the update would reach every row the user may write.
  if (update.filters.empty()) throw ArgumentError("an update of " + update.table + " needs a filter");
  QueryParameters query = update.filters;
  // On a write, "select" picks the columns of the returned rows, not the rows to change.
  query.emplace_back("select", columnList(update.returning));
  co_return co_await writeRowsIn(std::move(state), "PATCH", update.table, std::move(query), std::move(update.values),
                                 "return=representation");
}

Task<Json> upsertRowsIn(std::shared_ptr<State> state, TableUpsert upsert) {
  // One row may be given as a plain object; the answer is a list in either case.
  if (!upsert.rows.is_object() && !upsert.rows.is_array()) {
    throw ArgumentError("an upsert into " + upsert.table + " needs a row or a list of rows");
  }
  QueryParameters query;
  // Left out when empty; the backend then detects conflicts by the primary key.
  if (!upsert.onConflict.empty()) query.emplace_back("on_conflict", joined(upsert.onConflict));
  query.emplace_back("select", columnList(upsert.returning));
  // With duplicates ignored, existing rows are neither changed nor returned: of three rows with
  // one already there, two come back. Merging updates the existing row and returns all three.
  std::string preferences = upsert.ignoreDuplicates ? "resolution=ignore-duplicates,return=representation"
                                                    : "resolution=merge-duplicates,return=representation";
  co_return co_await writeRowsIn(std::move(state), "POST", upsert.table, std::move(query), std::move(upsert.rows),
                                 std::move(preferences));
}

// Differs from the data calls: an error status is not thrown but handed to the caller with the
// body, since a function chooses its own statuses.
Task<FunctionResponse> invokeFunctionIn(std::shared_ptr<State> state, std::string name, Json body) {
  HttpRequest request =
      state->request("POST", "/functions/v1/" + escapedSegment(name), std::move(body), state->accessToken());
  const HttpResponse response = co_await state->http->send(std::move(request));
  FunctionResponse result;
  result.status = response.status;
  // Text that is not JSON is passed on as a JSON string. An empty body leaves the field at its
  // default.
  if (!response.body.empty()) result.body = jsonOrNothing(response.body).value_or(Json(response.body));
  co_return result;
}

}  // namespace

SupabaseClient::SupabaseClient(SupabaseClientConfig config, std::shared_ptr<HttpClient> http,
                               SupabaseAuthStorageOptions auth)
    : state_(std::make_shared<detail::SupabaseClientState>()) {
  while (!config.projectUrl.empty() && config.projectUrl.back() == '/') config.projectUrl.pop_back();
  // Moved in after the slashes are stripped; the lines below read the cleaned URL from the state,
  // as `config` has been moved from.
  state_->config = std::move(config);
  state_->http = std::move(http);
  state_->auth = std::move(auth);
  RealtimeClient::Transport transport = state_->config.realtimeTransport;
  // The configuration may bring its own transport; the real socket is the default.
  if (!transport) transport = openSupabaseRealtimeSocket;
  state_->realtime = std::make_unique<RealtimeClient>(RealtimeClient::Config{
      RealtimeClient::socketUrlFor(state_->config.projectUrl, state_->config.publishableKey),
      {{"apikey", state_->config.publishableKey}}, std::move(transport)});
}

SupabaseClient::~SupabaseClient() {
  // Set first, so that coroutines still holding the state send no more events and schedule no more
  // refreshes. Realtime, timer and stream are ended here explicitly, because such a coroutine can
  // keep the state itself alive for a while.
  state_->closed = true;
  state_->realtime.reset();
  state_->refreshTimer.cancel();
  state_->changes.close();
}

// Returns a copy, which a later refresh does not update; ask again to get the current token.
std::optional<AuthSession> SupabaseClient::currentSession() const {
  if (!state_->session) return std::nullopt;
  return AuthSession{state_->session->userId, state_->session->accessToken, state_->session->email,
                     state_->session->appMetadata};
}

// The reference is valid while this client exists, since the destructor destroys the realtime
// client.
RealtimeClient& SupabaseClient::realtime() { return *state_->realtime; }

Stream<AuthState> SupabaseClient::authStateChanges() {
  return state_->changes.stream();
}

Task<Json> SupabaseClient::rpc(std::string function, Json params) {
  return rpcIn(state_, std::move(function), std::move(params));
}

Task<Json> SupabaseClient::selectRows(TableSelect select) {
  return selectRowsIn(state_, std::move(select));
}

Task<Json> SupabaseClient::updateRows(TableUpdate update) {
  return updateRowsIn(state_, std::move(update));
}

Task<Json> SupabaseClient::upsertRows(TableUpsert upsert) {
  return upsertRowsIn(state_, std::move(upsert));
}

// Until this has run, a stored session is not visible through currentSession and data calls go out
// with the publishable key.
Task<void> SupabaseClient::initialize() {
  return initializeIn(state_);
}

Task<void> SupabaseClient::signInWithOtp(std::string email, bool createUser) {
  return signInWithOtpIn(state_, std::move(email), createUser);
}

// For a code the user types in, which the backend checks together with the address it was sent to.
Task<AuthSession> SupabaseClient::verifyOtp(std::string email, std::string token) {
  Json body{{"type", "email"}, {"email", std::move(email)}, {"token", std::move(token)}};
  return verifyIn(state_, std::move(body));
}

// For a sign-in link: the hash identifies the sign-in by itself, so no email address is needed.
Task<AuthSession> SupabaseClient::verifyOtpTokenHash(std::string tokenHash) {
  Json body{{"type", "magiclink"}, {"token_hash", std::move(tokenHash)}};
  return verifyIn(state_, std::move(body));
}

Task<AuthSession> SupabaseClient::signInWithPassword(std::string email, std::string password) {
  return signInWithPasswordIn(state_, std::move(email), std::move(password));
}

Task<void> SupabaseClient::reauthenticate() {
  return reauthenticateIn(state_);
}

Task<void> SupabaseClient::signOut(SignOutScope scope) {
  return signOutIn(state_, scope);
}

Task<AuthSession> SupabaseClient::refreshSession() {
  return refreshSessionIn(state_);
}

Task<FunctionResponse> SupabaseClient::invokeFunction(std::string name, Json body) {
  return invokeFunctionIn(state_, std::move(name), std::move(body));
}

std::optional<std::string> SupabaseClient::refreshToken() const {
  if (!state_->session) return std::nullopt;
  return state_->session->refreshToken;
}

// Seconds since the epoch, the same value the refresh timer is set from.
std::optional<std::int64_t> SupabaseClient::expiresAt() const {
  if (!state_->session) return std::nullopt;
  return state_->session->expiresAt;
}

}  // namespace vessa
