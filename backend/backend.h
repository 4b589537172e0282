#pragma once

// The backend's request handling. Everything here runs on the store thread,
// one batch of requests at a time: one transaction per batch, committed
// before any of its answers goes out, and a savepoint per request.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/api.h"
#include "backend/backend_config.h"
#include "backend/backend_time.h"
#include "backend/speech_script.h"
#include "backend/store.h"

namespace vessa::backend {

class RealtimeNotices;
struct RealtimeEvent;

// Who is calling: taken from a verified access token of a live session.
struct Caller {
  std::string userId;
  std::string sessionId;
  std::string email;
  Json claims;
};

// Why a request's bearer token was refused. The REST routes answer each in
// the gateway's form; the auth routes translate it into theirs.
enum class CallerRefusal { anonymous, invalidToken, expiredToken, revokedSession };

class CallerRefusedError : public ApiError {
 public:
  explicit CallerRefusedError(CallerRefusal refusal);
  CallerRefusal refusal() const { return refusal_; }

 private:
  CallerRefusal refusal_;
};

class Backend {
 public:
  Backend(BackendConfig config, std::unique_ptr<BackendStore> store);
  // A reader beside `writer`, over a connection of its own to the same
  // store: it answers reads only, seeds nothing, and tells time by the
  // writer's clock, test offset included.
  static std::unique_ptr<Backend> readerOf(const Backend& writer, std::unique_ptr<BackendStore> store);
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Answers the requests in order and commits them together. An answer
  // with slowWork set means that request wrote nothing and must come back
  // with the work's result.
  std::vector<ApiResponse> handleBatch(const std::vector<ApiRequest>& requests);
  // What the batches committed so far tell the realtime channels, oldest
  // first; each event is handed out once.
  std::vector<RealtimeEvent> takeRealtimeEvents();

  BackendStore& store() { return *store_; }
  BackendClock& clock() { return *clock_; }
  // A reader answers reads only; see readerOf.
  bool isReader() const { return reader_; }
  const BackendConfig& config() const { return config_; }
  RealtimeNotices& realtime() { return *realtime_; }
  // What speech sessions opened from now on answer instead of recognising;
  // none outside tests.
  const std::optional<SpeechScript>& speechScript() const { return speechScript_; }
  void setSpeechScript(std::optional<SpeechScript> script) { speechScript_ = std::move(script); }

  // Commits what the request wrote so far, so that a failure answered next
  // (a wrong code's counted attempt) does not undo it.
  void commitSoFar();

  // The result of slow work (a password hash check, a network probe) for
  // the request being handled. The first time, it ends the request without
  // a trace (throws) so that the server can run `work` off the store thread
  // and hand the request in again, when this returns the result. `key` must
  // name everything the result depends on, so that a request coming back to
  // changed data does the work again instead of using a stale result.
  std::string offStore(const std::string& key, std::function<std::string()> work);
  // Whether the request being handled comes back with slow work's results;
  // in-memory counters count it on its first visit only.
  bool resumed() const;

  // The publishable key in the "apikey" header; 401 otherwise.
  void requireApiKey(const ApiRequest& request) const;
  // The API key, then a bearer token of ours, unexpired, of a session that
  // is still live; CallerRefusedError otherwise. A revoked session answers
  // "session_revoked", which the clients read as "signed out elsewhere".
  Caller requireCaller(const ApiRequest& request);
  // The same without the API key, for the services that are sent only the
  // bearer token (the relay).
  Caller requireBearer(const ApiRequest& request);
  // The caller a bearer token stands for, checked as requireCaller does.
  Caller callerOfToken(std::string_view token);

  // Database functions, called as POST /rest/v1/rpc/<name> by a signed-in
  // caller with a JSON object of named parameters; the answer is the
  // function's JSON value.
  using RpcHandler = std::function<Json(Backend&, const Caller&, const Json& params, const ApiRequest&)>;
  void addRpc(std::string name, RpcHandler handler);
  // The names of the functions served, in order: a hosted deployment's
  // migrations define the same ones.
  std::vector<std::string> rpcNames() const;
  // A route by method and exact path (below the proxy prefix).
  using RouteHandler = std::function<ApiResponse(Backend&, const ApiRequest&)>;
  void addRoute(std::string method, std::string path, RouteHandler handler);
  // Every path that starts with the prefix, any method.
  void addPrefixRoute(std::string prefix, RouteHandler handler);

 private:
  ApiResponse handleInBatch(const ApiRequest& request);
  ApiResponse dispatch(const ApiRequest& request);
  ApiResponse callRpc(const ApiRequest& request, std::string_view name);

  BackendConfig config_;
  std::unique_ptr<BackendStore> store_;
  Backend(BackendConfig config, std::unique_ptr<BackendStore> store, std::shared_ptr<BackendClock> clock, bool reader);

  std::shared_ptr<BackendClock> clock_;
  bool reader_ = false;
  std::unique_ptr<RealtimeNotices> realtime_;
  std::optional<SpeechScript> speechScript_;
  const ApiRequest* current_ = nullptr;
  std::map<std::string, RpcHandler, std::less<>> rpcs_;
  std::map<std::pair<std::string, std::string>, RouteHandler> routes_;
  std::vector<std::pair<std::string, RouteHandler>> prefixRoutes_;
};

// Each group of routes adds itself; backend.cpp calls them all.
void registerAuthRoutes(Backend& backend);
void registerRestRoutes(Backend& backend);
void registerDeviceRpcs(Backend& backend);
void registerSealRpcs(Backend& backend);
void registerSyncRpcs(Backend& backend);
void registerReportRpcs(Backend& backend);
void registerEdgeFunctions(Backend& backend);
void registerHostedEndpoints(Backend& backend);
void registerRelayRoutes(Backend& backend);
void registerTestRoutes(Backend& backend);
// Test routes answer loopback peers only: ApiError 403 otherwise.
void requireLoopback(const ApiRequest& request);

}  // namespace vessa::backend
