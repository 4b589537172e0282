/*
 * Takes batches of API requests, routes each to its handler and runs the whole batch in one store
 * transaction. Each request gets a savepoint inside it, so a failed one is undone alone while the
 * others stay. Realtime notices follow the same steps: kept or dropped with the request, released
 * once the batch commits. Slow work leaves a handler as an exception, and the handler later runs
 * again from its start with the result at hand. The constructor fills the route tables, and the
 * token checks here decide who the caller is.
 */
#include "backend/backend.h"

#include <sodium.h>

#include <chrono>

#include "backend/realtime_notices.h"
#include "backend/tokens.h"
#include "core/text/ascii_text.h"
#include "core/base/errors.h"
#include "core/base/log.h"

namespace vessa::backend {

namespace {

// Thrown by offStore through the handler, caught in handleInBatch. Not a
// std::exception, so that no handler's error translation takes it for one.
class SlowWorkNeeded {
 public:
  // Held by shared pointer, so copying the exception doesn't copy the work and the response can
  // keep it after the exception is gone.
  explicit SlowWorkNeeded(SlowWork work) : work_(std::make_shared<const SlowWork>(std::move(work))) {}
  std::shared_ptr<const SlowWork> work() const { return work_; }

 private:
  std::shared_ptr<const SlowWork> work_;
};

constexpr std::string_view kRpcPrefix = "/rest/v1/rpc/";

// Tables whose rows carry a write stamp.
constexpr const char* kStampedTables[] = {
    "profiles",    "navigation_project_states", "composer_drafts", "projects", "starred_sessions",
    "pinned_paths", "pinned_links", "browser_navigation_states", "new_session_defaults", "ideas",
    "app_releases", "devices"};

struct GatewayForm {
  const char* code;
  const char* message;
  // Only for the refusal the clients sign out on.
  std::optional<std::string> errorCode;
};

GatewayForm gatewayFormOf(CallerRefusal refusal) {
  switch (refusal) {
    case CallerRefusal::anonymous:
      return {"PGRST302", "Anonymous access is not allowed"};
    case CallerRefusal::expiredToken:
      return {"PGRST301", "JWT expired"};
    case CallerRefusal::revokedSession:
      return {"P0001", "session_revoked", "session_revoked"};
    case CallerRefusal::invalidToken:
      break;
  }
  return {"PGRST301", "Invalid JWT"};
}

}  // namespace

// Each call returns a temporary, but code and message point to string literals, which outlive it.
CallerRefusedError::CallerRefusedError(CallerRefusal refusal)
    : ApiError(401, gatewayFormOf(refusal).code, gatewayFormOf(refusal).message, std::nullopt, std::nullopt,
               gatewayFormOf(refusal).errorCode),
      refusal_(refusal) {}

Backend::Backend(BackendConfig config, std::unique_ptr<BackendStore> store)
    : Backend(std::move(config), std::move(store), std::make_shared<BackendClock>(), false) {}

// The reader gets its own store and a copy of the configuration but shares the writer's clock, so
// both tell time from one source.
std::unique_ptr<Backend> Backend::readerOf(const Backend& writer, std::unique_ptr<BackendStore> store) {
  return std::unique_ptr<Backend>(new Backend(writer.config_, std::move(store), writer.clock_, true));
}

Backend::Backend(BackendConfig config, std::unique_ptr<BackendStore> store, std::shared_ptr<BackendClock> clock,
                 bool reader)
    : config_(std::move(config)),
      store_(std::move(store)),
      clock_(std::move(clock)),
      reader_(reader),
      realtime_(std::make_unique<RealtimeNotices>()) {
  // Password hashes, probe signatures and pairing all use libsodium.
  if (sodium_init() < 0) throw PlatformError("sodium_init_failed", "libsodium could not be initialised");
  // Tells the clock the newest stamp already stored, before registerAuthRoutes can seed accounts
  // and ask for new ones. MAX over an empty table gives a row with NULL, which integerOf turns
  // into no value. A reader skips this because its clock is the writer's.
  for (const char* table : kStampedTables) {
    if (reader_) break;
    const auto row = store_->selectOne(std::string("SELECT MAX(updated_at) AS stamp FROM ") + table);
    if (row) {
      if (auto stamp = integerOf(*row, "stamp")) clock_->noteStamp(*stamp);
    }
  }
  registerAuthRoutes(*this);
  registerRestRoutes(*this);
  registerDeviceRpcs(*this);
  registerSealRpcs(*this);
  registerSyncRpcs(*this);
  registerReportRpcs(*this);
  registerEdgeFunctions(*this);
  registerHostedEndpoints(*this);
  registerRelayRoutes(*this);
  if (config_.testMode) registerTestRoutes(*this);
}

Backend::~Backend() = default;

// Registering a name twice replaces the earlier handler without notice; addRoute does the same for
// a method and path.
void Backend::addRpc(std::string name, RpcHandler handler) { rpcs_[std::move(name)] = std::move(handler); }

std::vector<std::string> Backend::rpcNames() const {
  std::vector<std::string> names;
  for (const auto& [name, handler] : rpcs_) names.push_back(name);
  return names;
}

void Backend::addRoute(std::string method, std::string path, RouteHandler handler) {
  routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

void Backend::addPrefixRoute(std::string prefix, RouteHandler handler) {
  // Order matters: dispatch takes the first prefix that fits, so a longer prefix has to be
  // registered before a shorter one that covers it.
  prefixRoutes_.emplace_back(std::move(prefix), std::move(handler));
}

// Releasing the savepoint folds the writes so far into the batch's transaction, where this
// request's later failure can't undo them. They reach the disk only with the batch's commit. The
// new savepoint is required, since handleInBatch releases or rolls back one at the end.
void Backend::commitSoFar() {
  store_->releaseSavepoint();
  realtime_->keepRequest();
  store_->savepoint();
}

// Returns the result filed under the key, or throws to have the work done first. The handler must
// build the same key on its second run, or it asks again. Writes before this call are rolled back
// and repeated, so it must not follow a commitSoFar, whose writes would be made twice.
std::string Backend::offStore(const std::string& key, std::function<std::string()> work) {
  if (current_ != nullptr) {
    if (const auto found = current_->slowResults.find(key); found != current_->slowResults.end()) return found->second;
  }
  throw SlowWorkNeeded(SlowWork{key, std::move(work)});
}

bool Backend::resumed() const { return current_ != nullptr && !current_->slowResults.empty(); }

void Backend::requireApiKey(const ApiRequest& request) const {
  const auto key = request.header("apikey");
  if (!key || !sameBytes(*key, config_.publishableKey)) {
    throw ApiError(401, "PGRST000", "Invalid API key", std::nullopt, "Double check the publishable key.");
  }
}

Caller Backend::requireCaller(const ApiRequest& request) {
  requireApiKey(request);
  return requireBearer(request);
}

Caller Backend::requireBearer(const ApiRequest& request) {
  const auto authorization = request.header("authorization");
  constexpr std::string_view kBearer = "Bearer ";
  // "Bearer " alone, seven characters with no token after it, counts as anonymous rather than as
  // an invalid token.
  if (!authorization || authorization->size() <= kBearer.size() ||
      !equalsIgnoringAsciiCase(std::string_view(*authorization).substr(0, kBearer.size()), kBearer)) {
    throw CallerRefusedError(CallerRefusal::anonymous);
  }
  return callerOfToken(std::string_view(*authorization).substr(kBearer.size()));
}

// The signature is checked first, so no claim is read from a token that fails it. Expiry comes
// next, then the required claims, and the session row last, so only a well-formed, current token
// costs a query.
Caller Backend::callerOfToken(std::string_view token) {
  const auto claims = verifyJwt(token, config_.jwtSecret);
  if (!claims) throw CallerRefusedError(CallerRefusal::invalidToken);
  const auto textClaim = [&](const char* key) -> std::string {
    const auto found = claims->find(key);
    return found != claims->end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  const auto exp = claims->find("exp");
  // exp is in seconds and the clock in microseconds: exp 1000 becomes 1,000,000,000, and the token
  // is refused from that very microsecond on. A missing or non-numeric exp is reported as expired.
  if (exp == claims->end() || !exp->is_number() || exp->get<double>() * 1000000 <= clock_->nowMicros()) {
    throw CallerRefusedError(CallerRefusal::expiredToken);
  }
  Caller caller{textClaim("sub"), textClaim("session_id"), textClaim("email"), *claims};
  if (caller.userId.empty() || caller.sessionId.empty() || textClaim("role") != "authenticated") {
    throw CallerRefusedError(CallerRefusal::invalidToken);
  }
  const auto session = store_->selectOne("SELECT user_id, revoked_at FROM sessions WHERE id = ?", {caller.sessionId});
  // Any stored revoked_at, even 0, ends the session, since the test is for a value being present.
  // The user check keeps a token from borrowing another account's session.
  if (!session || textOf(*session, "user_id") != caller.userId || integerOf(*session, "revoked_at")) {
    throw CallerRefusedError(CallerRefusal::revokedSession);
  }
  return caller;
}

// The name and method are checked before the caller, so an unknown function answers 404 even
// without a token.
ApiResponse Backend::callRpc(const ApiRequest& request, std::string_view name) {
  const auto found = rpcs_.find(name);
  if (found == rpcs_.end()) {
    throw ApiError(404, "PGRST202", "Could not find the function public." + std::string(name) + " in the schema cache");
  }
  if (request.method != "POST") throw ApiError(405, "PGRST101", "Only POST calls a function");
  const Caller caller = requireCaller(request);
  const Json params = request.jsonBody();
  if (!params.is_object()) throw ApiError(400, "PGRST102", "Function arguments must be a JSON object");
  return ApiResponse::json(200, found->second(*this, caller, params, request));
}

ApiResponse Backend::dispatch(const ApiRequest& request) {
  // The RPC prefix wins over both tables, so a route registered beneath it is never reached. Exact
  // paths come before prefixes.
  if (request.path.starts_with(kRpcPrefix)) return callRpc(request, std::string_view(request.path).substr(kRpcPrefix.size()));
  if (const auto found = routes_.find({request.method, request.path}); found != routes_.end()) {
    return found->second(*this, request);
  }
  for (const auto& [prefix, handler] : prefixRoutes_) {
    if (request.path.starts_with(prefix)) return handler(*this, request);
  }
  throw ApiError(404, "PGRST125", "Invalid path specified in request URL");
}

ApiResponse Backend::handleInBatch(const ApiRequest& request) {
  current_ = &request;
  // Clears current_ on every way out, including a throw from the savepoint calls, so offStore
  // can't read a request that is gone.
  struct Forget {
    const ApiRequest*& current;
    ~Forget() { current = nullptr; }
  } forget{current_};
  store_->savepoint();
  store_->setDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(config_.requestTimeLimitMillis));
  ApiResponse response;
  try {
    response = dispatch(request);
  } catch (const SlowWorkNeeded& needed) {
    response.slowWork = needed.work();
  } catch (const ApiError& error) {
    response = error.response();
  } catch (const AuthError& error) {
    response = error.response();
  } catch (const std::exception& error) {
    logFailure("backend", request.method + " " + request.path, error.what());
    response = ApiError(500, "XX000", "Internal server error").response();
  }
  // Lifted before the savepoint is closed, so a request that used up its time can still be rolled
  // back.
  store_->setDeadline(std::nullopt);
  // A failure answered as a status still undoes what the request wrote. A
  // savepoint that cannot be released or undone throws: the transaction is
  // in doubt, which fails the batch and not just this request.
  if (response.slowWork == nullptr && response.status < 400) {
    store_->releaseSavepoint();
    realtime_->keepRequest();
  } else {
    store_->rollbackToSavepoint();
    realtime_->dropRequest();
  }
  return response;
}

// Answers come back in request order, one for each request.
std::vector<ApiResponse> Backend::handleBatch(const std::vector<ApiRequest>& requests) {
  std::vector<ApiResponse> responses;
  responses.reserve(requests.size());
  try {
    store_->begin();
    for (const ApiRequest& request : requests) responses.push_back(handleInBatch(request));
    // One sync to disk for the whole batch; no answer leaves before it.
    store_->commit();
    // Must follow the commit: listeners would otherwise hear of rows that a failed commit takes
    // away.
    realtime_->committed();
    return responses;
  } catch (const std::exception& error) {
    current_ = nullptr;
    realtime_->rolledBack();
    store_->rollback();
    if (requests.size() == 1) {
      logFailure("backend", requests.front().method + " " + requests.front().path, error.what());
      return {ApiError(500, "XX000", "Internal server error").response()};
    }
  }
  // Nothing of the batch was acknowledged: each request again on its own, so
  // that one that breaks the transaction (a full disk) fails alone.
  logLine("backend: a batch of " + std::to_string(requests.size()) + " requests failed; answering them one by one");
  responses.clear();
  // The recursion ends one level down, because a batch of one that fails returns its 500 above
  // instead of reaching this line. Handlers run a second time here, which is sound for the store
  // since the first run was rolled back.
  for (const ApiRequest& request : requests) responses.push_back(handleBatch({request}).front());
  return responses;
}

// Hands over events of committed batches only, so call it after handleBatch has returned.
std::vector<RealtimeEvent> Backend::takeRealtimeEvents() { return realtime_->takeCommitted(); }

}  // namespace vessa::backend
